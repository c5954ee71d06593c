#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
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

// What an answer of the API said about a failure, besides its message.
struct ErrorDetails
{
    // The HTTP status of the answer; 0 when none arrived (a transport failure).
    int32_t status_code = 0;
    // The API error's "type" and "code" (a code that is not a string as its JSON text); empty when
    // the answer had none.
    std::string type;
    std::string code;
    // How long the server asked the caller to wait before trying again (Retry-After).
    std::optional<std::chrono::milliseconds> retry_after;
};

// What both error types carry. location names the operation that raised the error, for example
// "aiclient::Response::CheckResponse()"; what() is location + ": " + message + " (" + KindName + ")".
// A template, so that the two types share no base but the standard exception class.
template <class Derived>
class AICLIENT_API ClientError : public std::exception
{
public:
    ClientError(std::string_view message, ErrorKind kind, std::string_view location, ErrorDetails details = {});
    ClientError(const ClientError& other);
    ~ClientError() override;

    const char* what() const noexcept override;

    ErrorKind kind;
    std::string message;
    std::string location;
    int32_t status_code;
    std::string type;
    std::string code;
    std::optional<std::chrono::milliseconds> retry_after;

    ErrorDetails Details() const { return ErrorDetails{status_code, type, code, retry_after}; }

private:
    std::string what_text;
};

// How the message of a request whose reply body passed the request's cap while it arrived begins;
// the cap in bytes follows.
inline constexpr std::string_view kBodyOverLimit = "Response body exceeds the limit of ";

// Every failure of the client except rate limiting.
class AICLIENT_API OpenAIException : public ClientError<OpenAIException>
{
public:
    using ClientError<OpenAIException>::ClientError;

    // Whether the transfer stopped because the reply passed its cap (SetMaxResponseSize,
    // SetMaxDownloadSize): callers with a cap of their own name it in their own words.
    bool BodyOverLimit() const { return message.compare(0, kBodyOverLimit.size(), kBodyOverLimit) == 0; }
};

// An answer with status 429 that asks the caller to slow down (a 429 for an exhausted quota,
// "insufficient_quota", is an OpenAIException: waiting does not help). Deliberately not an OpenAIException: callers that wait and retry catch
// it by its own type, and a handler for OpenAIException does not swallow it.
class AICLIENT_API OpenAIRateLimited : public ClientError<OpenAIRateLimited>
{
public:
    using ClientError<OpenAIRateLimited>::ClientError;
};

extern template class ClientError<OpenAIException>;
extern template class ClientError<OpenAIRateLimited>;
} // namespace aiclient::exception
