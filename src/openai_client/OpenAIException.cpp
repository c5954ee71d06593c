/*
 * Turns an error kind into text and defines the shared body of the two error types. The template's
 * members are defined here and instantiated at the end for both, so another error type needs its
 * own instantiation line.
 */
#include "openai_client/OpenAIException.h"

namespace aiclient::exception
{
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

// what_text is declared last, so it is built from finished members; this-> picks the strings over
// the string_view parameters of the same names.
template <class Derived>
ClientError<Derived>::ClientError(std::string_view message, ErrorKind kind, std::string_view location,
                                  ErrorDetails details)
    : kind(kind),
      message(message),
      location(location),
      status_code(details.status_code),
      type(std::move(details.type)),
      code(std::move(details.code)),
      retry_after(details.retry_after),
      what_text(this->location + ": " + this->message + " (" + KindName(kind) + ")")
{
}

// Rebuilds what_text from the public fields, so a copy's what() shows a message changed since
// construction.
template <class Derived>
ClientError<Derived>::ClientError(const ClientError& other)
    : ClientError(other.message, other.kind, other.location, other.Details())
{
}

template <class Derived>
ClientError<Derived>::~ClientError() = default;

template <class Derived>
const char* ClientError<Derived>::what() const noexcept
{
    return what_text.c_str();
}

template class ClientError<OpenAIException>;
template class ClientError<OpenAIRateLimited>;
} // namespace aiclient::exception
