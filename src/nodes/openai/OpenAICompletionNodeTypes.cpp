/*
 * Turns a model name and a prompt into one text completion request and picks the first completion
 * out of the reply. Prepare checks and cleans both inputs, then leaves two callbacks in the
 * request: one sends, the other converts the reply into output values. Neither shares state with
 * the other, since everything the reader needs comes from the reply. The plain and async nodes use
 * the same Prepare and differ in their pins and in the mode given to the base class.
 */
#include "nodes/openai/OpenAICompletionNodeTypes.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/openai/OpenAIValidation.h"

using json = nlohmann::json;

namespace
{
// Equal to 1024 * 1024; it is checked against the prompt as entered, before cleaning.
constexpr size_t kMaxPrompt = 1048576;

// The read callback in Prepare fills these four by name, so the names here and there have to stay
// the same.
const std::vector<PinDefinition> kCompletionOutputs{
    {"Response", "string"}, {"Text", "string"}, {"FinishReason", "string"}, {"Usage", "string"}};

NodeDefinition CompletionDefinition(const char* type, const char* name, std::vector<PinDefinition> inputs,
                                    std::vector<PinDefinition> outputs)
{
    return {.type = type,
            .name = name,
            .category = "OpenAI/Completions",
            .inputs = std::move(inputs),
            .outputs = std::move(outputs),
            .executionInputs = {{"Execute", "exec"}},
            .executionOutputs = {{"Success", "exec"}, {"Failed", "exec"}},
            .color = {200, 150, 100}};
}
} // namespace

NodeDefinition CompletionNodeType::Definition()
{
    // Works on a copy, because the async node appends the same constant list to its own outputs.
    std::vector<PinDefinition> outputs = kCompletionOutputs;
    outputs.push_back({"ErrorMessage", "string"});
    return CompletionDefinition("OpenAI_Completion", "Create Completion",
                                {{"Model", "string"},
                                 {"Prompt", "string"},
                                 {"Suffix", "string"},
                                 {"MaxTokens", "integer"},
                                 {"Temperature", "float"},
                                 {"TopP", "float"},
                                 {"N", "integer"},
                                 {"Stream", "boolean"},
                                 {"Logprobs", "integer"},
                                 {"Echo", "boolean"},
                                 {"Stop", "string"},
                                 {"PresencePenalty", "float"},
                                 {"FrequencyPenalty", "float"},
                                 {"BestOf", "integer"},
                                 {"LogitBias", "string"},
                                 {"User", "string"}},
                                std::move(outputs));
}

NodeDefinition CompletionAsyncNodeType::Definition()
{
    // The reply's outputs follow the two that announce the request, so it can be read once in.
    std::vector<PinDefinition> outputs{{"FutureResponseId", "string"}, {"ErrorMessage", "string"}};
    // The result is six outputs: the id and the error first, then the four reply values in their
    // shared order.
    outputs.insert(outputs.end(), kCompletionOutputs.begin(), kCompletionOutputs.end());
    return CompletionDefinition("OpenAI_CompletionAsync", "Create Completion (Async)",
                                {{"Model", "string"}, {"Prompt", "string"}}, std::move(outputs));
}

// Returns false with the reason in error before any callback is set, so a refused model or prompt
// leaves the request as it was passed in.
bool CompletionRequestNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    std::string model = context.GetInput("Model", "text-davinci-003");
    std::string prompt = context.GetInput("Prompt", "");
    if (!ValidateStringLength(model, 128, "Model", error, false))
        return false;
    model = SanitizeString(model, false, false);
    if (!ValidateStringLength(prompt, kMaxPrompt, "Prompt", error, true))
        return false;
    prompt = SanitizeString(prompt, true, true);

    // Captures copies, because the callback can run after Prepare has returned and its locals are
    // gone.
    request.send = [model, prompt](aiclient::OpenAIClient& client) {
        return client.completions.create(model, {.prompt = prompt});
    };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        // These defaults are what the outputs hold when the reply lacks a part: empty text, empty
        // finish reason and an empty usage object. For {"choices":[{"text":"Hi"}]} the text is
        // "Hi" and the other two keep their defaults.
        std::string text;
        std::string finishReason;
        json usage = json::object();
        if (reply.json.is_object())
        {
            // The tests run from left to right, so front() is reached only for an array with at
            // least one element.
            const auto choices = reply.json.find("choices");
            if (choices != reply.json.end() && choices->is_array() && !choices->empty() && choices->front().is_object())
            {
                // Further choices are not output separately; they remain readable in "Response",
                // which carries the reply text.
                const json& first = choices->front();
                if (first.contains("text"))
                    text = first.at("text").get<std::string>();
                if (first.contains("finish_reason"))
                    finishReason = first.at("finish_reason").get<std::string>();
            }
            const auto found = reply.json.find("usage");
            if (found != reply.json.end())
                usage = *found;
        }
        outputs = {
            {"Response", reply.text}, {"Text", text}, {"FinishReason", finishReason}, {"Usage", CompactJson(usage)}};
        return true;
    };

    // Tells the async node from the plain one by its pin. Both inputs have passed their checks by
    // now, so an id is not given out for a request refused here.
    if (HasOutput("FutureResponseId"))
    {
        const std::string futureId = GenerateConversationId();
        context.SetOutput("FutureResponseId", futureId);
        Logger::Instance().LogFlow(LogLevelInfo, "Async completion requested: " + futureId);
    }
    return true;
}
