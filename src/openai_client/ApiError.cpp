/*
 * Turns the "error" value of an API reply into plain strings and then into a thrown exception.
 * ReadApiError passes each member it finds through AsText, so a value of any JSON kind ends up as
 * text; ThrowApiError copies the type and code into the caller's details and picks the exception
 * class from them and the status. The reason-phrase lookup stands apart and shares nothing with
 * the other two.
 */
#include "openai_client/ApiError.h"

namespace aiclient
{
using nlohmann::json;

namespace
{
std::string AsText(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    // Numbers, objects and the like become one line of JSON, so a code of 404 reads "404". The
    // replace handler swaps invalid UTF-8 for a replacement character where the default handler
    // would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}
} // namespace

ApiErrorText ReadApiError(const json& error)
{
    ApiErrorText text;
    if (!error.is_object())
    {
        text.message = AsText(error);
        return text;
    }
    const auto message = error.find("message");
    // An error object without a message still says what failed: its whole text is the message.
    text.message = message != error.end() && !message->is_null() ? AsText(*message) : AsText(error);
    if (const auto type = error.find("type"); type != error.end())
        text.type = AsText(*type);
    if (const auto code = error.find("code"); code != error.end())
        text.code = AsText(*code);
    return text;
}

void ThrowApiError(const json& error, exception::ErrorDetails details, const char* location)
{
    ApiErrorText text = ReadApiError(error);
    details.type = std::move(text.type);
    details.code = std::move(text.code);
    // Either member may carry the quota marker. A 429 with code "insufficient_quota" therefore
    // ends in the OpenAIException below, while one with another code and type raises
    // OpenAIRateLimited.
    const bool quotaExhausted = details.code == "insufficient_quota" || details.type == "insufficient_quota";
    if (details.status_code == 429 && !quotaExhausted)
        throw exception::OpenAIRateLimited(text.message.empty() ? "Rate limited" : text.message, exception::E_RATELIMIT,
                                           location, std::move(details));
    throw exception::OpenAIException(text.message, exception::E_APIERROR, location, std::move(details));
}

const char* StandardReasonPhrase(int32_t status)
{
    switch (status)
    {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}
} // namespace aiclient
