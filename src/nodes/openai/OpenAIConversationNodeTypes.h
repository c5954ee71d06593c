#pragma once

#include <functional>
#include <string>
#include <utility>

#include "nodes/openai/OpenAIRequestNodeType.h"

// The conversation nodes: they create, change, read, export and import a chat conversation kept
// as its export text in the run's session state (see LoadConversation). None makes a request.

class CreateConversationNodeType : public BuiltinNode<CreateConversationNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// The nodes that change a conversation ("ConversationId" in, "Success" and "ErrorMessage" out)
// share one body: the id checked, the type's own inputs read, the conversation loaded, changed
// and stored back; every failure reported through Fail.
class ConversationChangeNodeType : public OpenAINodeType
{
public:
    using OpenAINodeType::OpenAINodeType;
    bool Execute(const NodeExecutionContext& context) override;

protected:
    // Changes the conversation; false with the failure text.
    using Change = std::function<bool(aiclient::Conversation& conversation, std::string& error)>;
    // Reads and checks the type's own inputs into the change to make; false with the failure text.
    virtual bool Prepare(const NodeExecutionContext& context, Change& change, std::string& error) = 0;
};

class AddUserMessageNodeType : public BuiltinNode<AddUserMessageNodeType, ConversationChangeNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, Change& change, std::string& error) override;
};

class SetSystemMessageNodeType : public BuiltinNode<SetSystemMessageNodeType, ConversationChangeNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, Change& change, std::string& error) override;
};

// Appends the assistant message of a chat-completion reply (a "Response" output) to the
// conversation.
class UpdateConversationNodeType : public BuiltinNode<UpdateConversationNodeType, ConversationChangeNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, Change& change, std::string& error) override;
};

// The nodes that read a conversation ("ConversationId" in) share one body: the conversation found
// and the type's outputs written from it. On a failure every output is written empty ("false" for a
// boolean), "Failed" chosen and the failure reported; an exception's text is logged as well, as
// "Error <action>: <what>".
class ConversationReadNodeType : public OpenAINodeType
{
public:
    ConversationReadNodeType(NodeDefinition definition, const char* action)
        : OpenAINodeType(std::move(definition)), m_Action(action)
    {
    }
    bool Execute(const NodeExecutionContext& context) override;

protected:
    // The outputs' values, in the order they are written.
    virtual Outputs Read(const aiclient::Conversation& conversation) const = 0;

private:
    const char* m_Action;
};

class GetLastResponseNodeType : public BuiltinNode<GetLastResponseNodeType, ConversationReadNodeType>
{
public:
    GetLastResponseNodeType() : BuiltinNode("getting last response") {}
    static NodeDefinition Definition();

protected:
    Outputs Read(const aiclient::Conversation& conversation) const override;
};

class ExportConversationNodeType : public BuiltinNode<ExportConversationNodeType, ConversationReadNodeType>
{
public:
    ExportConversationNodeType() : BuiltinNode("exporting conversation") {}
    static NodeDefinition Definition();

protected:
    Outputs Read(const aiclient::Conversation& conversation) const override;
};

class ImportConversationNodeType : public BuiltinNode<ImportConversationNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// The conversation id as every node that takes one checks and cleans it; false with the text.
bool ReadConversationId(const std::string& raw, const char* field, std::string& id, std::string& error);
