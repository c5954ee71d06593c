#pragma once

#include "nodes/openai/OpenAIRequestNodeType.h"

// Sends a stored conversation to the chat completions endpoint, appends the reply to it and stores
// it again. The background variant hands out an id at once and delivers the same outputs later.
class ChatCompletionRequestNodeType : public OpenAIRequestNodeType
{
public:
    using OpenAIRequestNodeType::OpenAIRequestNodeType;

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
};

class ChatCompletionNodeType : public BuiltinNode<ChatCompletionNodeType, ChatCompletionRequestNodeType>
{
public:
    static NodeDefinition Definition();
};

class ChatCompletionAsyncNodeType : public BuiltinNode<ChatCompletionAsyncNodeType, ChatCompletionRequestNodeType>
{
public:
    ChatCompletionAsyncNodeType() : BuiltinNode(Mode::Background) {}
    static NodeDefinition Definition();
};
