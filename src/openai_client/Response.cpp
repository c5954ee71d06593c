#include "openai_client/Response.h"

#include <utility>

#include "core/JsonNesting.h"
#include "openai_client/OpenAIException.h"

namespace aiclient
{
using exception::OpenAIException;
using exception::OpenAIRateLimited;

Response::Response(const std::string& url, std::string&& content, std::string&& status_line, std::string&& reason,
                   int32_t status_code, double elapsed)
    : status_code(status_code),
      elapsed(elapsed),
      status_line(std::move(status_line)),
      content(std::move(content)),
      url(url),
      reason(std::move(reason))
{
    // A malformed object is reported whatever the status: nothing of it could be read.
    if (!this->content.empty() && this->content.front() == '{')
    {
        try
        {
            json_body = ParseJsonWithinNesting(this->content);
        }
        catch (const std::exception& error)
        {
            throw OpenAIException(error.what(), exception::E_FAILURETOPARSE,
                                  "aiclient::Response::Response(std::string&&, std::string&&, ...)");
        }
    }
    CheckResponse();
}

Response::Response(Response&& other) noexcept
    : status_code(other.status_code),
      elapsed(other.elapsed),
      status_line(std::move(other.status_line)),
      content(std::move(other.content)),
      url(std::move(other.url)),
      reason(std::move(other.reason)),
      json_body(std::move(other.json_body))
{
    other.json_body = nullptr;
}

Response& Response::operator=(Response&& other) noexcept
{
    if (this != &other)
    {
        status_code = other.status_code;
        elapsed = other.elapsed;
        status_line = std::move(other.status_line);
        content = std::move(other.content);
        url = std::move(other.url);
        reason = std::move(other.reason);
        json_body = std::move(other.json_body);
        other.json_body = nullptr;
    }
    return *this;
}

void Response::CheckResponse() const
{
    static constexpr const char* kLocation = "aiclient::Response::CheckResponse()";
    if (status_code == 429)
        throw OpenAIRateLimited(reason.empty() ? "Rate limited" : reason, exception::E_RATELIMIT, kLocation);
    if (status_code == 0)
        throw OpenAIException("A connection error occurred", exception::E_CONNECTIONERROR, kLocation);
    if (status_code >= 200 && status_code <= 299)
        return;
    if (json_body.is_object() && json_body.contains("error"))
    {
        const nlohmann::json& error = json_body.at("error");
        // An error object without a message still says what failed: its whole text is the message.
        if (error.is_object() && !error.contains("message"))
            throw OpenAIException(error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                  exception::E_APIERROR, kLocation);
        throw OpenAIException(error.at("message").get<std::string>(), exception::E_APIERROR, kLocation);
    }
    throw OpenAIException(reason.empty() ? "An unknown error occurred" : reason, exception::E_BADREQUEST, kLocation);
}

std::ostream& operator<<(std::ostream& out, const Response& response)
{
    if (response.json_body.empty())
        return out << "null";
    return out << response.json_body.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}
} // namespace aiclient
