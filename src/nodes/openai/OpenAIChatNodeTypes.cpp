/*
 * Validates a model name and a conversation id, then builds the callbacks that carry one chat
 * completion through load, send, store and output. Prepare sends nothing itself: it fills the
 * OpenAIRequest with lambdas that share one conversation slot. The check after the client fills
 * that slot, the send step uses it and appends the reply, the storing step writes it back, and the
 * read step takes the last message from it. The slot must therefore be filled before the other
 * steps run. The plain and async nodes differ in their pins and mode and share this Prepare.
 */
#include "nodes/openai/OpenAIChatNodeTypes.h"

#include <memory>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "nodes/openai/OpenAIConversationNodeTypes.h"
#include "nodes/openai/OpenAIValidation.h"

using json = nlohmann::json;

namespace
{
// Both chat nodes take these pins. Prepare looks up "Model" and "Conversation" by name, so a
// rename here must be made there too.
std::vector<PinDefinition> ChatInputs()
{
    return {{"Model", "string"},
            {"Conversation", "string"},
            {"Temperature", "float"},
            {"TopP", "float"},
            {"N", "integer"},
            {"Stream", "boolean"},
            {"Stop", "string"},
            {"MaxTokens", "integer"},
            {"PresencePenalty", "float"},
            {"FrequencyPenalty", "float"},
            {"LogitBias", "string"},
            {"User", "string"}};
}

const std::vector<PinDefinition> kChatReplyOutputs{
    {"Response", "string"}, {"Message", "string"}, {"FinishReason", "string"}, {"Usage", "string"}};

NodeDefinition ChatDefinition(const char* type, const char* name, std::vector<PinDefinition> outputs)
{
    return {.type = type,
            .name = name,
            .category = "OpenAI/Chat",
            .inputs = ChatInputs(),
            .outputs = std::move(outputs),
            .executionInputs = {{"Execute", "exec"}},
            .executionOutputs = {{"Success", "exec"}, {"Failed", "exec"}},
            .color = {150, 100, 200}};
}
} // namespace

NodeDefinition ChatCompletionNodeType::Definition()
{
    // Copied because the shared list is constant and the async node builds on it as well;
    // "ErrorMessage" then comes last, as the fifth output.
    std::vector<PinDefinition> outputs = kChatReplyOutputs;
    outputs.push_back({"ErrorMessage", "string"});
    return ChatDefinition("OpenAI_ChatCompletion", "Create Chat Completion", std::move(outputs));
}

NodeDefinition ChatCompletionAsyncNodeType::Definition()
{
    // The reply's outputs follow the Part's two, so the reply can be read once it is in.
    std::vector<PinDefinition> outputs{{"FutureResponseId", "string"}, {"ErrorMessage", "string"}};
    outputs.insert(outputs.end(), kChatReplyOutputs.begin(), kChatReplyOutputs.end());
    return ChatDefinition("OpenAI_ChatCompletionAsync", "Create Chat Completion (Async)", std::move(outputs));
}

bool ChatCompletionRequestNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request,
                                            std::string& error)
{
    std::string model = context.GetInput("Model", "gpt-3.5-turbo");
    const std::string rawId = context.GetInput("Conversation", "");
    if (!ValidateStringLength(model, 128, "Model", error, false))
        return false;
    model = SanitizeString(model, false, false);
    std::string id;
    if (!ReadConversationId(rawId, "Conversation", id, error))
        return false;

    // The outer pointer exists now, the inner one stays null until the check below loads the
    // conversation. The lambdas copy the outer pointer, so what one of them stores the others see.
    auto conversation = std::make_shared<std::shared_ptr<aiclient::Conversation>>();
    SessionState* state = context.sessionState;
    // The session pointer is captured raw, so the session must still exist when this check runs. A
    // null conversation stops the request with the loader's text in failure.
    request.checkAfterClient = [conversation, state, id](std::string& failure) {
        *conversation = LoadConversation(state, id, failure);
        return *conversation != nullptr;
    };
    request.send = [conversation, model](aiclient::OpenAIClient& client) {
        // The request goes out with the conversation as loaded, and the reply is appended
        // afterwards. Both the stored conversation and the "Message" output rely on that update.
        aiclient::Response response = client.chat_completion.create(model, **conversation);
        (*conversation)->Update(response);
        return response;
    };
    request.afterRequest = [conversation, id](SessionState& session) {
        // A failed store is logged as a warning and goes no further, so the reply that was already
        // received can still be output.
        std::string failure;
        if (!StoreConversation(&session, id, *conversation, failure))
            Logger::Instance().LogFlow(LogLevelWarn, "Failed to store conversation: " + failure);
    };
    request.read = [conversation](const Reply& reply, Outputs& outputs, std::string&) {
        std::string finishReason;
        json usage = json::object();
        if (reply.json.is_object())
        {
            // The empty test must precede front(), which is undefined on an empty array. A reply
            // without choices leaves the finish reason empty, and one without usage leaves an
            // empty object.
            const auto choices = reply.json.find("choices");
            if (choices != reply.json.end() && choices->is_array() && !choices->empty() &&
                choices->front().is_object() && choices->front().contains("finish_reason"))
                finishReason = choices->front().at("finish_reason").get<std::string>();
            const auto found = reply.json.find("usage");
            if (found != reply.json.end())
                usage = *found;
        }
        outputs = {{"Response", reply.text},
                   {"Message", (*conversation)->GetLastResponse()},
                   {"FinishReason", finishReason},
                   {"Usage", CompactJson(usage)}};
        return true;
    };

    // Having this pin marks the async node. The id is handed out after the input checks, so a
    // refused model or id yields none, but before the conversation is loaded.
    if (HasOutput("FutureResponseId"))
    {
        const std::string futureId = GenerateConversationId();
        context.SetOutput("FutureResponseId", futureId);
        Logger::Instance().LogFlow(LogLevelInfo, "Async chat completion requested: " + futureId);
    }
    return true;
}
