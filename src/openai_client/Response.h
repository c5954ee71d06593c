#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "openai_client/Export.h"

namespace aiclient
{
// The outcome of one request. Constructing it from a transfer also judges it: a body that begins
// with "{" must parse, and a status outside 200..299 raises (OpenAIRateLimited for 429,
// OpenAIException otherwise), so every Response a request returns is a success.
class AICLIENT_API Response
{
public:
    Response() = default;
    Response(const std::string& url, std::string&& content, std::string&& status_line, std::string&& reason,
             int32_t status_code, double elapsed);
    Response(const Response&) = default;
    Response(Response&& other) noexcept;
    Response& operator=(const Response&) = default;
    Response& operator=(Response&& other) noexcept;

    int32_t status_code = 0;
    double elapsed = 0.0;
    std::string status_line;
    std::string content;
    std::string url;
    // Empty when the status line has none, as over HTTP/2.
    std::string reason;
    // The body parsed when it is a JSON object; null for anything else (arrays, text, audio).
    nlohmann::json json_body;

private:
    void CheckResponse() const;
};

// Writes the parsed body indented by four spaces, or "null" when there is none (or it is empty).
AICLIENT_API std::ostream& operator<<(std::ostream& out, const Response& response);
} // namespace aiclient
