#pragma once

#include "nodes/openai/OpenAIRequestNodeType.h"

// Image generation from a prompt, and edits and variations of an image file of the flow. Each
// outputs the first image of the reply and the whole reply.
class GenerateImageRequestNodeType : public OpenAIRequestNodeType
{
public:
    using OpenAIRequestNodeType::OpenAIRequestNodeType;

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
};

class GenerateImageNodeType : public BuiltinNode<GenerateImageNodeType, GenerateImageRequestNodeType>
{
public:
    static NodeDefinition Definition();
};

class GenerateImageAsyncNodeType : public BuiltinNode<GenerateImageAsyncNodeType, GenerateImageRequestNodeType>
{
public:
    GenerateImageAsyncNodeType() : BuiltinNode(Mode::Background) {}
    static NodeDefinition Definition();
};

class CreateImageEditNodeType : public BuiltinNode<CreateImageEditNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
    bool UsesFiles() const override { return true; }
};

class CreateImageVariationNodeType : public BuiltinNode<CreateImageVariationNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
    bool UsesFiles() const override { return true; }
};
