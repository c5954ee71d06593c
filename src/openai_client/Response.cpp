/*
 * Turns a finished transfer into a Response, or into an exception when the answer cannot count as
 * a success. The constructor takes over the strings, uses IsJsonType to decide whether the body is
 * JSON, and repairs and parses it. CheckResponse then judges the status, looking in the parsed
 * body for the API's own error, so the parse has to come first. Moving a Response or writing it to
 * a stream judges nothing again.
 */
#include "openai_client/Response.h"

#include <utility>

#include "core/JsonNesting.h"
#include "openai_client/ApiError.h"
#include "openai_client/OpenAIException.h"
#include "openai_client/Utf8Repair.h"

namespace aiclient
{
using exception::OpenAIException;
using exception::OpenAIRateLimited;

namespace
{
// application/json and the "+json" types; parameters such as "; charset=utf-8" are ignored.
bool IsJsonType(std::string_view type)
{
    // With no ';' in the type, find gives npos and substr keeps the whole text. "application/json
    // ; charset=utf-8" is cut to "application/json " and the loop below drops the space.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    auto endsWith = [&](std::string_view suffix) {
        // A type shorter than the suffix must leave here, or the unsigned subtraction in the index
        // below would wrap around.
        if (type.size() < suffix.size())
            return false;
        for (size_t i = 0; i < suffix.size(); ++i)
        {
            const char c = type[type.size() - suffix.size() + i];
            // Only the type's letter is lower-cased, so suffixes must be given in lower case:
            // "Application/JSON" matches "/json".
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != suffix[i])
                return false;
        }
        return true;
    };
    return endsWith("/json") || endsWith("+json");
}
} // namespace

Response::Response(const std::string& url, std::string&& content, std::string&& status_line, std::string&& reason,
                   int32_t status_code, double elapsed, std::string content_type,
                   std::optional<std::chrono::milliseconds> retry_after)
    : status_code(status_code),
      elapsed(elapsed),
      status_line(std::move(status_line)),
      content(std::move(content)),
      url(url),
      reason(std::move(reason)),
      content_type(std::move(content_type)),
      retry_after(retry_after)
{
    // The content type says what the body is: audio that happens to begin with "{" stays audio.
    // Without one, a body that begins with "{" is taken for JSON.
    const bool json = this->content_type.empty() ? (!this->content.empty() && this->content.front() == '{')
                                                 : IsJsonType(this->content_type) && !this->content.empty();
    // A malformed object is reported whatever the status: nothing of it could be read.
    if (json)
    {
        try
        {
            // The repair comes first because the parser rejects strings holding malformed UTF-8;
            // content itself keeps the bytes as they arrived. A valid array or scalar parses
            // without error but leaves json_body null.
            nlohmann::json parsed = ParseJsonWithinNesting(WithReplacementCharacters(this->content));
            if (parsed.is_object())
                json_body = std::move(parsed);
        }
        catch (const std::exception& error)
        {
            throw OpenAIException(error.what(), exception::E_FAILURETOPARSE,
                                  "aiclient::Response::Response(std::string&&, std::string&&, ...)",
                                  exception::ErrorDetails{status_code, {}, {}, this->retry_after});
        }
    }
    // Must stay last, since it reads the members filled above. When it throws, construction fails
    // and the caller gets no Response.
    CheckResponse();
}

Response::Response(Response&& other) noexcept
    : status_code(other.status_code),
      elapsed(other.elapsed),
      status_line(std::move(other.status_line)),
      content(std::move(other.content)),
      url(std::move(other.url)),
      reason(std::move(other.reason)),
      content_type(std::move(other.content_type)),
      retry_after(other.retry_after),
      json_body(std::move(other.json_body))
{
    // The source ends with a null body, as a default-constructed Response has, so printing it
    // writes "null".
    other.json_body = nullptr;
}

Response& Response::operator=(Response&& other) noexcept
{
    // Without this test, assigning a Response to itself would reach the last step and clear its
    // own body.
    if (this != &other)
    {
        status_code = other.status_code;
        elapsed = other.elapsed;
        status_line = std::move(other.status_line);
        content = std::move(other.content);
        url = std::move(other.url);
        reason = std::move(other.reason);
        content_type = std::move(other.content_type);
        retry_after = other.retry_after;
        json_body = std::move(other.json_body);
        other.json_body = nullptr;
    }
    return *this;
}

void Response::CheckResponse() const
{
    static constexpr const char* kLocation = "aiclient::Response::CheckResponse()";
    const exception::ErrorDetails details{status_code, {}, {}, retry_after};
    // Zero is no HTTP status: it stands for a transfer that brought no answer, so it is sorted out
    // before the ranges.
    if (status_code == 0)
        throw OpenAIException("A connection error occurred", exception::E_CONNECTIONERROR, kLocation, details);
    if (status_code >= 200 && status_code <= 299)
        return;
    // The body's own error goes ahead of the 429 and reason phrase cases below, which serve
    // answers that carry none.
    if (json_body.is_object() && json_body.contains("error"))
        ThrowApiError(json_body.at("error"), details, kLocation);
    if (status_code == 429)
        throw OpenAIRateLimited(reason.empty() ? "Rate limited" : reason, exception::E_RATELIMIT, kLocation, details);
    // Over HTTP/2 there is no reason phrase: the status's usual one stands in.
    std::string message = reason.empty() ? StandardReasonPhrase(status_code) : reason;
    // Reached when neither the server nor the table has a phrase; a 599 without one would read
    // "HTTP status 599".
    if (message.empty())
        message = "HTTP status " + std::to_string(status_code);
    throw OpenAIException(message, exception::E_BADREQUEST, kLocation, details);
}

std::ostream& operator<<(std::ostream& out, const Response& response)
{
    if (response.json_body.empty())
        return out << "null";
    // json_body is public and may be filled with unrepaired text; the replace handler keeps dump
    // from throwing on malformed UTF-8.
    return out << response.json_body.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}
} // namespace aiclient
