/*
 * Describes the image nodes and turns their inputs into requests. Each Prepare checks its inputs
 * at once and then stores callbacks in the request: an optional check for files, the send call,
 * and the read step that fills the outputs. The callbacks run after Prepare has returned, so they
 * own copies of what they need, and the file nodes pass resolved paths from the check to the send
 * through shared pointers. FirstImage reads the reply for all of them.
 */
#include "nodes/openai/OpenAIImageNodeTypes.h"

#include <filesystem>
#include <optional>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/openai/OpenAIValidation.h"

using json = nlohmann::json;

namespace
{
constexpr size_t kMaxPrompt = 1048576;
const std::vector<int32_t> kImageColor{200, 100, 150};

// Gives the image nodes the same category, color and execution pins, so a definition below
// supplies only its type, name and data pins.
NodeDefinition ImageDefinition(const char* type, const char* name, std::vector<PinDefinition> inputs,
                               std::vector<PinDefinition> outputs)
{
    return {.type = type,
            .name = name,
            .category = "OpenAI/Images",
            .inputs = std::move(inputs),
            .outputs = std::move(outputs),
            .executionInputs = {{"Execute", "exec"}},
            .executionOutputs = {{"Success", "exec"}, {"Failed", "exec"}},
            .color = kImageColor};
}

// The first image of a reply: "url", "b64_json" and, when asked for, "revised_prompt".
OpenAIRequestNodeType::Outputs FirstImage(const json& reply, const std::string& text, bool revisedPrompt)
{
    // These stay empty unless the reply supplies them, so a reply with no data array, or an empty
    // one, still yields a full set of outputs with the raw text in Response. Only the front
    // element is read: with three images in data, the second and third are found in Response
    // alone.
    std::string url;
    std::string b64;
    std::string revised;
    if (reply.is_object())
    {
        const auto data = reply.find("data");
        if (data != reply.end() && data->is_array() && !data->empty() && data->front().is_object())
        {
            const json& first = data->front();
            if (first.contains("url"))
                url = first.at("url").get<std::string>();
            if (first.contains("b64_json"))
                b64 = first.at("b64_json").get<std::string>();
            if (revisedPrompt && first.contains("revised_prompt"))
                revised = first.at("revised_prompt").get<std::string>();
        }
    }
    OpenAIRequestNodeType::Outputs outputs{{"Response", text}, {"ImageUrl", url}, {"ImageB64", b64}};
    if (revisedPrompt)
        outputs.emplace_back("RevisedPrompt", revised);
    return outputs;
}

// An image file of the flow, resolved and checked against the image cap.
bool CheckImageFile(const std::string& path, const std::string& base, std::string& resolved, std::string& error)
{
    // The order matters, as the size check works on the path that ValidateFilePath has just
    // written to resolved. A failure of the first check skips the second, so error describes the
    // path and not the size.
    return ValidateFilePath(path, base, resolved, error) &&
           ValidateFileSize(resolved, GetMaxSizeForKind("image"), error);
}
} // namespace

NodeDefinition GenerateImageNodeType::Definition()
{
    return ImageDefinition(
        "OpenAI_GenerateImage", "Generate Image",
        {{"Prompt", "string"}, {"N", "integer"}, {"Size", "string"}, {"ResponseFormat", "string"}, {"User", "string"}},
        {{"Response", "string"},
         {"ImageUrl", "string"},
         {"ImageB64", "string"},
         {"RevisedPrompt", "string"},
         {"ErrorMessage", "string"}});
}

NodeDefinition GenerateImageAsyncNodeType::Definition()
{
    // The reply's outputs follow the two that announce the request, so it can be read once in.
    return ImageDefinition("OpenAI_GenerateImageAsync", "Generate Image (Async)", {{"Prompt", "string"}},
                           {{"FutureResponseId", "string"},
                            {"ErrorMessage", "string"},
                            {"Response", "string"},
                            {"ImageUrl", "string"},
                            {"ImageB64", "string"},
                            {"RevisedPrompt", "string"}});
}

// Serves both the plain and the async node; the two differ here only in whether they declare a
// FutureResponseId output.
bool GenerateImageRequestNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request,
                                           std::string& error)
{
    std::string prompt = context.GetInput("Prompt", "");
    if (prompt.empty())
    {
        error = "Prompt is empty";
        return false;
    }
    // The limit applies to the prompt as entered, before SanitizeString changes it.
    if (!ValidateStringLength(prompt, kMaxPrompt, "Prompt", error, true))
        return false;
    prompt = SanitizeString(prompt, true, true);
    // The prompt is captured by value because the local variable is gone by the time the request
    // is sent.
    request.send = [prompt](aiclient::OpenAIClient& client) { return client.images.create(prompt); };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        outputs = FirstImage(reply.json, reply.text, true);
        return true;
    };
    // Only the async definition has this pin. The id is set after the prompt checks, so a rejected
    // prompt announces nothing, and before the request is sent, so it is available ahead of the
    // reply.
    if (HasOutput("FutureResponseId"))
    {
        const std::string futureId = GenerateConversationId();
        context.SetOutput("FutureResponseId", futureId);
        Logger::Instance().LogFlow(LogLevelInfo, "Async image generation requested: " + futureId);
    }
    return true;
}

NodeDefinition CreateImageEditNodeType::Definition()
{
    return ImageDefinition(
        "OpenAI_CreateImageEdit", "Create Image Edit",
        {{"ImagePath", "string"},
         {"Prompt", "string"},
         {"MaskPath", "string"},
         {"N", "integer"},
         {"Size", "string"},
         {"ResponseFormat", "string"},
         {"User", "string"}},
        {{"Response", "string"}, {"ImageUrl", "string"}, {"ImageB64", "string"}, {"ErrorMessage", "string"}});
}

// Only the presence of the inputs and the prompt's length are checked here; a bad path is reported
// later, by checkAfterClient.
bool CreateImageEditNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    const std::string imagePath = context.GetInput("ImagePath", "");
    std::string prompt = context.GetInput("Prompt", "");
    const std::string maskPath = context.GetInput("MaskPath", "");
    if (imagePath.empty() || prompt.empty())
    {
        error = "ImagePath and Prompt are required";
        return false;
    }
    if (!ValidateStringLength(prompt, kMaxPrompt, "Prompt", error, true))
        return false;
    prompt = SanitizeString(prompt, true, true);

    // The paths are checked once the key is known, as the client is built first.
    auto image = std::make_shared<std::string>();
    // Shared pointers let two separate callbacks use one value: checkAfterClient fills it and send
    // reads it. With plain captures each callback would have its own copy, and send would see an
    // empty path. The mask stays without a value when MaskPath is empty.
    auto mask = std::make_shared<std::optional<std::filesystem::path>>();
    const std::string base = FileBase(context);
    // Must succeed before send runs. The image is checked first, so when both files are bad the
    // failure names the image. The mask goes through the same path and size checks as the image
    // and is assigned only once it has passed them.
    request.checkAfterClient = [=](std::string& failure) {
        if (!CheckImageFile(imagePath, base, *image, failure))
            return false;
        if (maskPath.empty())
            return true;
        std::string resolvedMask;
        if (!CheckImageFile(maskPath, base, resolvedMask, failure))
            return false;
        *mask = std::filesystem::path(resolvedMask);
        return true;
    };
    // The pointers are read when the call is made, not when the callback is created, which is why
    // the resolved paths are visible here.
    request.send = [=](aiclient::OpenAIClient& client) {
        return client.images.create_edit(std::filesystem::path(*image), prompt, *mask);
    };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        outputs = FirstImage(reply.json, reply.text, false);
        return true;
    };
    return true;
}

NodeDefinition CreateImageVariationNodeType::Definition()
{
    return ImageDefinition(
        "OpenAI_CreateImageVariation", "Create Image Variation",
        {{"ImagePath", "string"},
         {"N", "integer"},
         {"Size", "string"},
         {"ResponseFormat", "string"},
         {"User", "string"}},
        {{"Response", "string"}, {"ImageUrl", "string"}, {"ImageB64", "string"}, {"ErrorMessage", "string"}});
}

// Works as the image edit does, but without a prompt or a mask, so the path is the only input that
// can stop it here.
bool CreateImageVariationNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request,
                                           std::string& error)
{
    const std::string imagePath = context.GetInput("ImagePath", "");
    if (imagePath.empty())
    {
        error = "ImagePath is required";
        return false;
    }
    auto image = std::make_shared<std::string>();
    const std::string base = FileBase(context);
    // Writes the resolved path through the shared pointer; until this has succeeded, the string
    // that send reads is empty.
    request.checkAfterClient = [=](std::string& failure) { return CheckImageFile(imagePath, base, *image, failure); };
    request.send = [=](aiclient::OpenAIClient& client) {
        return client.images.create_variation(std::filesystem::path(*image));
    };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        outputs = FirstImage(reply.json, reply.text, false);
        return true;
    };
    return true;
}
