#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "openai_client/OpenAIException.h"

namespace aiclient
{
// The API's own account of a failure, from the value of an {"error": ...} member: an object with
// "message", "type" and "code", or a bare text. Values of another kind are taken as their JSON text,
// so a malformed error never turns into the JSON library's exception.
struct ApiErrorText
{
    std::string message;
    std::string type;
    std::string code;
};
ApiErrorText ReadApiError(const nlohmann::json& error);

// The exception the API error stands for: OpenAIRateLimited for a 429 that is not an exhausted quota,
// OpenAIException (E_APIERROR) otherwise.
[[noreturn]] void ThrowApiError(const nlohmann::json& error, exception::ErrorDetails details, const char* location);

// The usual reason phrase of a status, for answers that carry none (HTTP/2); empty when unknown.
const char* StandardReasonPhrase(int32_t status);
} // namespace aiclient
