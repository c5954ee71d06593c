#pragma once

#include <cstdint>
#include <string>

enum class OpenAIRequestType : int32_t
{
    SendMessage = 0,
    RefreshModels = 1,
};

// One unit of work for the assistant's worker: a chat turn, or a reload of the model list (whose
// texts are empty).
struct OpenAIRequest
{
    OpenAIRequestType type = OpenAIRequestType::SendMessage;
    std::string conversationId;
    std::string message;
};
