/*
 * Creates, edits, reads and moves chat conversations held in the session state under an id. Create
 * and Import generate a free id, store a conversation under it and output it; the other nodes need
 * such an id as input. The changing nodes run one shared sequence of load, change and store, into
 * which a type plugs its change as a callback. The reading nodes run another, which loads a
 * constant conversation and writes what the type's Read returns. Failures and exceptions end in
 * the node's failure path instead of leaving Execute.
 */
#include "nodes/openai/OpenAIConversationNodeTypes.h"

#include <exception>
#include <memory>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "nodes/openai/OpenAINodeHelpers.h"
#include "nodes/openai/OpenAIValidation.h"

using json = nlohmann::json;

namespace
{
const std::vector<int32_t> kConversationColor{150, 100, 200};
// Equal to 1024 * 1024, the limit for a single user or system message.
constexpr size_t kMaxMessage = 1048576;
// Ten times the message limit, 10 * 1024 * 1024, because it bounds whole JSON texts: a complete
// reply or an exported conversation.
constexpr size_t kMaxDocument = 10485760;

// Builds the definition with a "Success" exit and adds "Failed" on request. Create and Export pass
// false, so a flow has no "Failed" pin to connect on those two nodes.
NodeDefinition ConversationDefinition(const char* type, const char* name, std::vector<PinDefinition> inputs,
                                      std::vector<PinDefinition> outputs, bool hasFailed)
{
    NodeDefinition definition{.type = type,
                              .name = name,
                              .category = "OpenAI/Conversation",
                              .inputs = std::move(inputs),
                              .outputs = std::move(outputs),
                              .executionInputs = {{"Execute", "exec"}},
                              .executionOutputs = {{"Success", "exec"}},
                              .color = kConversationColor};
    if (hasFailed)
        definition.executionOutputs.push_back({"Failed", "exec"});
    return definition;
}

void LogError(const std::string& line) { Logger::Instance().LogFlow(LogLevelError, line); }
} // namespace

bool ConversationChangeNodeType::Execute(const NodeExecutionContext& context)
{
    // Comes before anything else because the steps below read inputs and use the session state
    // through the context.
    if (!HasContext(context))
        return Fail(context, "Invalid context");
    try
    {
        std::string id;
        std::string error;
        if (!ReadConversationId(context.GetInput("ConversationId", ""), "ConversationId", id, error))
            return Fail(context, error);
        // Starts empty and must be set by a Prepare that returns true; calling an empty
        // std::function throws, which would end in the general handler below. Preparing before
        // loading means bad inputs are refused without touching the session.
        Change change;
        if (!Prepare(context, change, error))
            return Fail(context, error);
        std::shared_ptr<aiclient::Conversation> conversation = LoadConversation(context.sessionState, id, error);
        if (!conversation)
            return Fail(context, error);
        // A refused change returns before the store, so a conversation that may be half changed is
        // not written back.
        if (!change(*conversation, error))
            return Fail(context, error);
        // Ownership moves into the store, so the conversation must not be used after this line.
        if (!StoreConversation(context.sessionState, id, std::move(conversation), error))
            return Fail(context, error);
        return Succeed(context, {{"Success", "true"}});
    }
    catch (const nlohmann::json::parse_error& e)
    {
        // This handler has to stand before the general one: parse_error derives from
        // std::exception and would otherwise be caught there and lose its "Invalid JSON" wording.
        return Fail(context, std::string("Invalid JSON: ") + e.what());
    }
    catch (const std::exception& e)
    {
        return Fail(context, std::string("Error: ") + e.what());
    }
}

bool ConversationReadNodeType::Execute(const NodeExecutionContext& context)
{
    // Shared exit for failures, including the one where the context itself was found invalid.
    const auto failed = [&](const std::string& message) {
        // The pointers are tested again because this also runs after HasContext has refused the
        // context. Blanking the outputs keeps values of an earlier execution from being taken for
        // this one's.
        if (context.node && context.sessionState)
            for (const PinDefinition& output : GetDefinition().outputs)
                context.SetOutput(output.name, output.type == "boolean" ? "false" : "");
        ChooseResult(context, false);
        ReportFailure(context, message);
        return false;
    };
    if (!HasContext(context))
        return failed("Invalid context");
    try
    {
        std::string id;
        std::string error;
        if (!ReadConversationId(context.GetInput("ConversationId", ""), "ConversationId", id, error))
            return failed(error);
        // Held as constant, so a reading node cannot alter the conversation, and there is nothing
        // to store back afterwards.
        const std::shared_ptr<const aiclient::Conversation> conversation =
            ReadConversation(context.sessionState, id, error);
        if (!conversation)
            return failed(error);
        // Read builds its whole list before the loop starts. If it throws, no output has been
        // written yet, and the handler below blanks them.
        for (const auto& [pin, value] : Read(*conversation))
            context.SetOutput(pin, value);
        ChooseResult(context, true);
        return true;
    }
    catch (const std::exception& e)
    {
        // With the action "exporting conversation" this gives "Error exporting conversation: "
        // followed by the exception's text.
        const std::string message = std::string("Error ") + m_Action + ": " + e.what();
        LogError(message);
        return failed(message);
    }
}

bool ReadConversationId(const std::string& raw, const char* field, std::string& id, std::string& error)
{
    // Handled apart so that a missing id gives the same text whatever the pin is called; the field
    // name is used in the length check alone.
    if (raw.empty())
    {
        error = "Conversation ID is empty";
        return false;
    }
    if (!ValidateStringLength(raw, 256, field, error, false))
        return false;
    // The caller's id is assigned only on success. Nodes must look up and store under this cleaned
    // form, not the raw input, or the two could name different entries.
    id = SanitizeString(raw, false, false);
    return true;
}

NodeDefinition CreateConversationNodeType::Definition()
{
    return ConversationDefinition("OpenAI_CreateConversation", "Create Conversation", {{"SystemData", "string"}},
                                  {{"ConversationId", "string"}}, false);
}

bool CreateConversationNodeType::Execute(const NodeExecutionContext& context)
{
    // The node has no "ErrorMessage" output: its failure goes to the log and the error slot only.
    const auto failed = [&](const std::string& message) {
        LogError(message);
        ChooseResult(context, false);
        ReportFailure(context, message);
        return false;
    };
    if (!HasContext(context))
        return false;
    try
    {
        std::string systemData = context.GetInput("SystemData", "");
        std::string error;
        // System data is optional: empty input skips both the checks and the later SetSystemData
        // call, and the conversation is created without it.
        if (!systemData.empty())
        {
            if (!ValidateStringLength(systemData, kMaxMessage, "SystemData", error, true))
                return failed("SystemData validation failed: " + error);
            systemData = SanitizeString(systemData, true, true);
        }
        // An empty id means that none could be generated, with the reason in error. It is tested
        // together with the store below, where the short circuit prevents storing under an empty
        // key.
        const std::string id = GenerateFreeConversationId(*context.sessionState, error);
        auto conversation = std::make_shared<aiclient::Conversation>();
        if (!systemData.empty())
            conversation->SetSystemData(systemData);
        if (id.empty() || !StoreConversation(context.sessionState, id, std::move(conversation), error))
            return failed("Failed to store conversation: " + error);
        // Output after the store has succeeded, so a flow does not receive an id with no
        // conversation behind it.
        context.SetOutput("ConversationId", id);
        ChooseResult(context, true);
        return true;
    }
    catch (const std::exception& e)
    {
        return failed(std::string("Error creating conversation: ") + e.what());
    }
}

NodeDefinition AddUserMessageNodeType::Definition()
{
    return ConversationDefinition("OpenAI_AddUserMessage", "Add User Message",
                                  {{"ConversationId", "string"}, {"Message", "string"}, {"Name", "string"}},
                                  {{"Success", "boolean"}, {"ErrorMessage", "string"}}, true);
}

bool AddUserMessageNodeType::Prepare(const NodeExecutionContext& context, Change& change, std::string& error)
{
    std::string message = context.GetInput("Message", "");
    std::string name = context.GetInput("Name", "");
    // The message is required while the name is optional; an empty name is accepted and skips its
    // checks.
    if (message.empty())
    {
        error = "Message is empty";
        return false;
    }
    if (!ValidateStringLength(message, kMaxMessage, "Message", error, true))
        return false;
    message = SanitizeString(message, true, true);
    if (!name.empty())
    {
        if (!ValidateStringLength(name, 256, "Name", error, false))
            return false;
        name = SanitizeString(name, false, false);
    }
    // The cleaned texts are copied into the callback, which runs after this method has returned. A
    // message without a name takes the overload without one, so no empty name is handed over.
    change = [message, name](aiclient::Conversation& conversation, std::string&) {
        if (!name.empty())
            conversation.AddUserData(message, name);
        else
            conversation.AddUserData(message);
        return true;
    };
    return true;
}

NodeDefinition SetSystemMessageNodeType::Definition()
{
    return ConversationDefinition("OpenAI_SetSystemMessage", "Set System Message",
                                  {{"ConversationId", "string"}, {"SystemMessage", "string"}},
                                  {{"Success", "boolean"}, {"ErrorMessage", "string"}}, true);
}

bool SetSystemMessageNodeType::Prepare(const NodeExecutionContext& context, Change& change, std::string& error)
{
    std::string systemMessage = context.GetInput("SystemMessage", "");
    // There is no separate test for empty text as in Add User Message; whether it passes is up to
    // this check.
    if (!ValidateStringLength(systemMessage, kMaxMessage, "SystemMessage", error, true))
        return false;
    systemMessage = SanitizeString(systemMessage, true, true);
    change = [systemMessage](aiclient::Conversation& conversation, std::string&) {
        conversation.SetSystemData(systemMessage);
        return true;
    };
    return true;
}

NodeDefinition UpdateConversationNodeType::Definition()
{
    return ConversationDefinition("OpenAI_UpdateConversation", "Update Conversation",
                                  {{"ConversationId", "string"}, {"Response", "string"}},
                                  {{"Success", "boolean"}, {"ErrorMessage", "string"}}, true);
}

bool UpdateConversationNodeType::Prepare(const NodeExecutionContext& context, Change& change, std::string& error)
{
    const std::string response = context.GetInput("Response", "");
    if (response.empty())
    {
        error = "Response is empty";
        return false;
    }
    // Uses the document limit, because the input is a whole reply and not just the message inside
    // it. The text is handed on as entered, without cleaning, for Update to interpret.
    if (!ValidateStringLength(response, kMaxDocument, "Response", error, false))
        return false;
    change = [response](aiclient::Conversation& conversation, std::string& failure) {
        // A reply without an assistant message changes nothing; saying so beats a silent success.
        if (conversation.Update(response))
            return true;
        // This text reaches the "ErrorMessage" output through Execute, which then skips the store.
        failure = "Response holds no assistant message";
        return false;
    };
    return true;
}

NodeDefinition GetLastResponseNodeType::Definition()
{
    return ConversationDefinition("OpenAI_GetLastResponse", "Get Last Response", {{"ConversationId", "string"}},
                                  {{"LastResponse", "string"},
                                   {"IsFunctionCall", "boolean"},
                                   {"FunctionCallName", "string"},
                                   {"FunctionCallArguments", "string"}},
                                  true);
}

OpenAINodeType::Outputs GetLastResponseNodeType::Read(const aiclient::Conversation& conversation) const
{
    // Asked once, and it decides three outputs. For an ordinary text reply the flag is "false" and
    // the name and arguments are empty, without calling their getters.
    const bool functionCall = conversation.LastResponseIsFunctionCall();
    return {{"LastResponse", conversation.GetLastResponse()},
            {"IsFunctionCall", functionCall ? "true" : "false"},
            {"FunctionCallName", functionCall ? conversation.GetLastFunctionCallName() : ""},
            {"FunctionCallArguments", functionCall ? conversation.GetLastFunctionCallArguments() : ""}};
}

NodeDefinition ExportConversationNodeType::Definition()
{
    return ConversationDefinition("OpenAI_ExportConversation", "Export Conversation", {{"ConversationId", "string"}},
                                  {{"ExportedJson", "string"}}, false);
}

OpenAINodeType::Outputs ExportConversationNodeType::Read(const aiclient::Conversation& conversation) const
{
    return {{"ExportedJson", conversation.Export()}};
}

NodeDefinition ImportConversationNodeType::Definition()
{
    return ConversationDefinition("OpenAI_ImportConversation", "Import Conversation", {{"ConversationJson", "string"}},
                                  {{"ConversationId", "string"}, {"Success", "boolean"}, {"ErrorMessage", "string"}},
                                  true);
}

bool ImportConversationNodeType::Execute(const NodeExecutionContext& context)
{
    // Adds to Fail the clearing of "ConversationId", so a failed import does not leave the id of
    // an earlier one in the output. The guard covers the call made for an invalid context.
    const auto failed = [&](const std::string& message) {
        if (context.node && context.sessionState)
            context.SetOutput("ConversationId", "");
        return Fail(context, message);
    };
    if (!HasContext(context))
        return failed("Invalid context");
    try
    {
        const std::string text = context.GetInput("ConversationJson", "");
        std::string error;
        if (text.empty())
            return failed("Conversation JSON is empty");
        if (!ValidateStringLength(text, kMaxDocument, "ConversationJson", error, false))
            return failed(error);
        auto conversation = std::make_shared<aiclient::Conversation>();
        // Importing comes before the id is generated, so text that is refused takes no id and
        // stores nothing.
        if (!conversation->Import(text))
            return failed("Failed to import conversation from JSON");
        const std::string id = GenerateFreeConversationId(*context.sessionState, error);
        // One exit serves both failures: error holds the generator's reason when the id is empty,
        // otherwise the store's.
        if (id.empty() || !StoreConversation(context.sessionState, id, std::move(conversation), error))
            return failed(error);
        return Succeed(context, {{"ConversationId", id}, {"Success", "true"}});
    }
    catch (const std::exception& e)
    {
        return failed(std::string("Error: ") + e.what());
    }
}
