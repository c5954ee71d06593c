#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "openai_client/Export.h"

namespace aiclient
{
// The outcome of one request. Constructing it from a transfer also judges it: a JSON body (by its
// content type; without one, a body that begins with "{") must parse, and a status outside 200..299
// raises (OpenAIRateLimited for 429, OpenAIException otherwise) with the status, the API's message,
// type and code and the server's Retry-After, so every Response a request returns is a success.
class AICLIENT_API Response
{
public:
    Response() = default;
    Response(const std::string& url, std::string&& content, std::string&& status_line, std::string&& reason,
             int32_t status_code, double elapsed, std::string content_type = {},
             std::optional<std::chrono::milliseconds> retry_after = std::nullopt);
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
    // The Content-Type header; empty when the answer had none.
    std::string content_type;
    // The Retry-After header (or retry-after-ms) as a wait; none when the answer had neither.
    std::optional<std::chrono::milliseconds> retry_after;
    // The body parsed when it is a JSON object (bytes that are not UTF-8 read as U+FFFD); null for
    // anything else (arrays, text, audio).
    nlohmann::json json_body;

private:
    void CheckResponse() const;
};

// Writes the parsed body indented by four spaces, or "null" when there is none (or it is empty).
AICLIENT_API std::ostream& operator<<(std::ostream& out, const Response& response);
} // namespace aiclient
