#pragma once

#include "nodes/openai/OpenAIRequestNodeType.h"

// Sends one prompt to the text completions endpoint and outputs the first completion. The
// background variant hands out an id at once and delivers the same outputs later.
class CompletionRequestNodeType : public OpenAIRequestNodeType
{
public:
    using OpenAIRequestNodeType::OpenAIRequestNodeType;

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
};

class CompletionNodeType : public BuiltinNode<CompletionNodeType, CompletionRequestNodeType>
{
public:
    static NodeDefinition Definition();
};

class CompletionAsyncNodeType : public BuiltinNode<CompletionAsyncNodeType, CompletionRequestNodeType>
{
public:
    CompletionAsyncNodeType() : BuiltinNode(Mode::Background) {}
    static NodeDefinition Definition();
};
