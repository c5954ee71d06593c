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

// What both error types carry. location names the operation that raised the error, for example
// "aiclient::Response::CheckResponse()"; what() is location + ": " + message + " (" + KindName + ")".
// A template, so that the two types share no base but the standard exception class.
template <class Derived>
class AICLIENT_API ClientError : public std::exception
{
public:
    ClientError(std::string_view message, ErrorKind kind, std::string_view location);
    ClientError(const ClientError& other);
    ~ClientError() override;

    const char* what() const noexcept override;

    ErrorKind kind;
    std::string message;
    std::string location;

private:
    std::string what_text;
};

// Every failure of the client except rate limiting.
class AICLIENT_API OpenAIException : public ClientError<OpenAIException>
{
public:
    using ClientError<OpenAIException>::ClientError;
};

// An answer with status 429. Deliberately not an OpenAIException: callers that wait and retry catch
// it by its own type, and a handler for OpenAIException does not swallow it.
class AICLIENT_API OpenAIRateLimited : public ClientError<OpenAIRateLimited>
{
public:
    using ClientError<OpenAIRateLimited>::ClientError;
};

extern template class ClientError<OpenAIException>;
extern template class ClientError<OpenAIRateLimited>;
} // namespace aiclient::exception
