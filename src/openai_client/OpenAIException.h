#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "openai_client/Export.h"

namespace aiclient::exception
{
// What went wrong; its name text (KindName) ends every error's what() text.
enum ErrorKind : uint8_t
{
    E_FAILURETOPARSE = 0x00,
    E_BADREQUEST = 0x01,
    E_APIERROR = 0x02,
    E_RATELIMIT = 0x03,
    E_CONNECTIONERROR = 0x04,
    E_FILEERROR = 0x05,
    E_CURLERROR = 0x06,
};

// "E_RATELIMIT:0x03" and so on; "E_UNKNOWN" for a value outside the list.
AICLIENT_API const char* KindName(ErrorKind kind);

// Every failure of the client except rate limiting. location names the operation that raised it,
// for example "aiclient::Response::CheckResponse()".
class AICLIENT_API OpenAIException : public std::exception
{
public:
    OpenAIException(std::string_view message, ErrorKind kind, std::string_view location);
    OpenAIException(const OpenAIException& other);
    ~OpenAIException() override;

    // location + ": " + message + " (" + KindName(kind) + ")"
    const char* what() const noexcept override;

    ErrorKind kind;
    std::string message;
    std::string location;

private:
    std::string what_text;
};

// An answer with status 429. Deliberately not an OpenAIException: callers that wait and retry catch
// it by its own type, and a handler for OpenAIException does not swallow it.
class AICLIENT_API OpenAIRateLimited : public std::exception
{
public:
    OpenAIRateLimited(std::string_view message, ErrorKind kind, std::string_view location);
    OpenAIRateLimited(const OpenAIRateLimited& other);
    ~OpenAIRateLimited() override;

    const char* what() const noexcept override;

    ErrorKind kind;
    std::string message;
    std::string location;

private:
    std::string what_text;
};
} // namespace aiclient::exception
