#include "openai_client/OpenAIException.h"

namespace aiclient::exception
{
namespace
{
std::string WhatText(const std::string& location, const std::string& message, ErrorKind kind)
{
    return location + ": " + message + " (" + KindName(kind) + ")";
}
} // namespace

const char* KindName(ErrorKind kind)
{
    switch (kind)
    {
    case E_FAILURETOPARSE:
        return "E_FAILURETOPARSE:0x00";
    case E_BADREQUEST:
        return "E_BADREQUEST:0x01";
    case E_APIERROR:
        return "E_APIERROR:0x02";
    case E_RATELIMIT:
        return "E_RATELIMIT:0x03";
    case E_CONNECTIONERROR:
        return "E_CONNECTIONERROR:0x04";
    case E_FILEERROR:
        return "E_FILEERROR:0x05";
    case E_CURLERROR:
        return "E_CURLERROR:0x06";
    }
    return "E_UNKNOWN";
}

OpenAIException::OpenAIException(std::string_view message, ErrorKind kind, std::string_view location)
    : kind(kind), message(message), location(location), what_text(WhatText(this->location, this->message, kind))
{
}

OpenAIException::OpenAIException(const OpenAIException& other)
    : OpenAIException(other.message, other.kind, other.location)
{
}

OpenAIException::~OpenAIException() = default;

const char* OpenAIException::what() const noexcept
{
    return what_text.c_str();
}

OpenAIRateLimited::OpenAIRateLimited(std::string_view message, ErrorKind kind, std::string_view location)
    : kind(kind), message(message), location(location), what_text(WhatText(this->location, this->message, kind))
{
}

OpenAIRateLimited::OpenAIRateLimited(const OpenAIRateLimited& other)
    : OpenAIRateLimited(other.message, other.kind, other.location)
{
}

OpenAIRateLimited::~OpenAIRateLimited() = default;

const char* OpenAIRateLimited::what() const noexcept
{
    return what_text.c_str();
}
} // namespace aiclient::exception
