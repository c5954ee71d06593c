#pragma once

#include "nodes/openai/OpenAIRequestNodeType.h"

// The conversation nodes: they create, change, read, export and import a chat conversation kept
// as its export text in the run's session state (see LoadConversation). None makes a request.

class CreateConversationNodeType : public BuiltinNode<CreateConversationNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

class AddUserMessageNodeType : public BuiltinNode<AddUserMessageNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

class SetSystemMessageNodeType : public BuiltinNode<SetSystemMessageNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// Appends the assistant message of a chat-completion reply (a "Response" output) to the
// conversation.
class UpdateConversationNodeType : public BuiltinNode<UpdateConversationNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

class GetLastResponseNodeType : public BuiltinNode<GetLastResponseNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

class ExportConversationNodeType : public BuiltinNode<ExportConversationNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

class ImportConversationNodeType : public BuiltinNode<ImportConversationNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// The conversation id as every node that takes one checks and cleans it; false with the text.
bool ReadConversationId(const std::string& raw, const char* field, std::string& id, std::string& error);
