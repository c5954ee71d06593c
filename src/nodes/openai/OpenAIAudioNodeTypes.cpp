/*
 * Makes speech from text, copies it to a chosen file, and turns audio files into text. The Prepare
 * methods check the inputs and fill an OpenAIRequest with lambdas that do the sending and reading
 * later. Create Speech stores the reply's audio in a directory under the cache and passes on only
 * a file name as "AudioData"; Save Speech to File looks that name up in the same directory. Within
 * a run the kept file is removed at the end, so saving has to happen in the run that made the
 * speech. Transcription and translation share one Prepare and differ there only in the client
 * call.
 */
#include "nodes/openai/OpenAIAudioNodeTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "core/AtomicFile.h"
#include "core/RegularFile.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowStore.h"
#include "engine/NodeExecutionContext.h"
#include "engine/PathSandbox.h"
#include "nodes/openai/OpenAIValidation.h"

namespace fs = std::filesystem;

namespace
{
const std::vector<int32_t> kAudioColor{150, 200, 100};
constexpr size_t kMaxSpeechInput = 1048576;

// Gives the audio nodes the same category, execution pins and color, so a definition below names
// only its type and data pins.
NodeDefinition AudioDefinition(const char* type, const char* name, std::vector<PinDefinition> inputs,
                               std::vector<PinDefinition> outputs)
{
    return {.type = type,
            .name = name,
            .category = "OpenAI/Audio",
            .inputs = std::move(inputs),
            .outputs = std::move(outputs),
            .executionInputs = {{"Execute", "exec"}},
            .executionOutputs = {{"Success", "exec"}, {"Failed", "exec"}},
            .color = kAudioColor};
}

// Joins two draws of the random device into 64 bits and prints them as 16 digits, padded with
// zeros: 255 would give "00000000000000ff". The buffer's 17th character is the terminator.
std::string RandomHex()
{
    std::random_device device;
    const uint64_t value = (static_cast<uint64_t>(device()) << 32) | device();
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// What may stay in the speech directory from runs that could not remove their own files (a killed
// process, nodes run outside a run): older files go first, and none outlives a day.
constexpr uint64_t kMaxKeptSpeechBytes = 4 * 26214400ull;
constexpr auto kMaxSpeechAge = std::chrono::hours(24);

// Removes what the speech directory holds beyond the bounds, except the file just kept.
void BoundSpeechDirectory(const fs::path& directory, const fs::path& keep)
{
    struct Kept
    {
        fs::path path;
        fs::file_time_type written;
        uint64_t size;
    };
    std::vector<Kept> files;
    // The filesystem calls here report through error codes instead of throwing, so trouble while
    // tidying does not fail speech that is already stored.
    std::error_code error;
    // Taken from the file clock, since the age below is a difference to last_write_time and both
    // must come from one clock.
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    {
        // Separate from the loop's own error, so that one unreadable entry is skipped and does not
        // end the walk.
        std::error_code entryError;
        // Paths are compared as written, without resolving links; keep must therefore be built
        // from the same directory value as the iterator, as the caller does.
        if (it->path() == keep || !it->is_regular_file(entryError))
            continue;
        const fs::file_time_type written = it->last_write_time(entryError);
        const uint64_t size = it->file_size(entryError);
        if (entryError)
            continue;
        if (now - written > kMaxSpeechAge)
            fs::remove(it->path(), entryError);
        else
            files.push_back({it->path(), written, size});
    }
    // Newest first, so the byte budget goes to the most recent files.
    std::sort(files.begin(), files.end(), [](const Kept& a, const Kept& b) { return a.written > b.written; });
    const uintmax_t keptSize = fs::file_size(keep, error);
    // The new file counts towards the budget though it is not in the list. On an error file_size
    // returns the largest uintmax_t, which must not enter the sum, hence the 0.
    uint64_t total = error ? 0 : keptSize;
    for (const Kept& file : files)
    {
        // A removed file stays in the total, so once the bound is passed all older files go too.
        // The bound is 104857600: with 20000000 kept and others of 50000000, 40000000 and 1000000,
        // the totals are 70000000, 110000000 and 111000000, and the last two files are removed.
        total += file.size;
        if (total > kMaxKeptSpeechBytes)
            fs::remove(file.path, error);
    }
}

std::string SpeechSizeText(uint64_t size)
{
    return "Audio data size (" + std::to_string(size) + " bytes) exceeds maximum allowed size (" +
           std::to_string(GetMaxSizeForKind("speech")) + " bytes)";
}
} // namespace

// Both the writing and the lookup take the directory from here, which keeps them in agreement.
std::string SpeechDirectory(const std::string& cacheDirectory)
{
    return (fs::path(cacheDirectory) / "openai_speech").string();
}

// Sets path to the file that "AudioData" names. A name such as ".." holds no separator and passes
// the first test, so the sandbox and regular-file checks are needed as well.
bool ResolveSpeechFile(const std::string& audioData, const std::string& cacheDirectory, std::string& path)
{
    // One plain file name inside the speech directory, links resolved: nothing else of the disk
    // can be copied through this input.
    if (audioData.empty() || audioData.find('/') != std::string::npos || audioData.find('\\') != std::string::npos)
        return false;
    // The sandbox's reason is dropped; the caller reports a single message for every refusal.
    std::string error;
    return ResolveSandboxedPath(audioData, SpeechDirectory(cacheDirectory), path, error) && fs::is_regular_file(path);
}

// "AudioData" carries the name of a kept file, not the audio bytes.
NodeDefinition CreateSpeechNodeType::Definition()
{
    return AudioDefinition(
        "OpenAI_CreateSpeech", "Create Speech",
        {{"Model", "string"},
         {"Voice", "string"},
         {"Input", "string"},
         {"ResponseFormat", "string"},
         {"Speed", "float"}},
        {{"Response", "string"}, {"AudioData", "string"}, {"AudioSize", "integer"}, {"ErrorMessage", "string"}});
}

// Sends nothing itself: it validates and cleans the inputs, picks the file name, and leaves the
// rest to the request's lambdas. Each length is checked on the text as given, before
// SanitizeString changes it.
bool CreateSpeechNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    std::string model = context.GetInput("Model", "tts-1");
    std::string voice = context.GetInput("Voice", "alloy");
    std::string input = context.GetInput("Input", "");
    if (input.empty())
    {
        error = "Input text is required";
        return false;
    }
    if (!ValidateStringLength(model, 128, "Model", error, false))
        return false;
    model = SanitizeString(model, false, false);
    if (!ValidateStringLength(voice, 64, "Voice", error, false))
        return false;
    voice = SanitizeString(voice, false, false);
    if (!ValidateStringLength(input, kMaxSpeechInput, "Input", error, true))
        return false;
    input = SanitizeString(input, true, true);

    const std::string directory = SpeechDirectory(*context.cacheDir);
    // The node id separates nodes and the random part separates repeated executions, so one result
    // does not overwrite another: node 7 gives "speech_7_", 16 digits and ".audio".
    const std::string fileName = "speech_" + std::to_string(context.node->id) + "_" + RandomHex() + ".audio";
    // The file serves the nodes after this one in the same run; it goes when the run ends.
    if (context.executor)
        context.executor->AtRunEnd([path = fs::path(directory) / fileName] {
            // Registered before the file exists, so this also runs after a failed request, when
            // there is nothing to remove.
            std::error_code ignored;
            fs::remove(path, ignored);
        });
    request.readJson = false;
    // The audio arrives as the reply's body: its cap is the speech size, not the reply text's.
    request.replyCap = GetMaxSizeForKind("speech");
    // Says "more than" because a reply cut off at the cap has no known full size; SpeechSizeText
    // serves the case where the size is known.
    request.overCapError = "Audio data size (more than " + std::to_string(request.replyCap) +
                           " bytes) exceeds maximum allowed size (" + std::to_string(request.replyCap) + " bytes)";
    // Captures copies, since the locals of Prepare are gone by the time the lambda runs.
    request.send = [=](aiclient::OpenAIClient& client) { return client.audio.speech(model, voice, input); };
    request.read = [=](const Reply& reply, Outputs& outputs, std::string& failure) {
        const std::string& audio = reply.response.content;
        if (audio.size() > GetMaxSizeForKind("speech"))
        {
            failure = SpeechSizeText(audio.size());
            return false;
        }
        fs::create_directories(directory);
        std::string reason;
        // Written atomically, so a reader of this name does not find half a file.
        if (!WriteFileAtomically(fs::path(directory) / fileName, audio, &reason))
        {
            failure = "Failed to keep the audio data: " + reason;
            return false;
        }
        // Runs after the write so that the new file's size is part of the total.
        BoundSpeechDirectory(directory, fs::path(directory) / fileName);
        // Passes on the bare name, because ResolveSpeechFile refuses anything with a path
        // separator.
        outputs = {{"Response", CompactJson(reply.response.json_body)},
                   {"AudioData", fileName},
                   {"AudioSize", std::to_string(audio.size())}};
        return true;
    };
    return true;
}

NodeDefinition SaveSpeechToFileNodeType::Definition()
{
    return AudioDefinition("OpenAI_SaveSpeechToFile", "Save Speech to File",
                           {{"AudioData", "string"}, {"FilePath", "string"}},
                           {{"Success", "boolean"}, {"SavedPath", "string"}, {"ErrorMessage", "string"}});
}

bool SaveSpeechToFileNodeType::Execute(const NodeExecutionContext& context)
{
    if (!HasContext(context, true))
        return Fail(context, "Invalid context");
    const std::string audioData = context.GetInput("AudioData", "");
    const std::string filePath = context.GetInput("FilePath", "");
    if (audioData.empty() || filePath.empty())
        return Fail(context, "AudioData and FilePath are required");
    try
    {
        std::string source;
        if (!ResolveSpeechFile(audioData, *context.cacheDir, source))
            return Fail(context, "AudioData does not name speech made by Create Speech: " + audioData);
        // Tested before reading, so an oversized file is refused with its exact size and without
        // loading it; the read below is capped again in case the file has grown since.
        const uint64_t size = fs::file_size(source);
        if (size > GetMaxSizeForKind("speech"))
            return Fail(context, SpeechSizeText(size));

        const std::string base = FileBase(context);
        std::string resolved;
        std::string error;
        if (!ValidateFilePath(filePath, base, resolved, error))
            return Fail(context, error);
        // Speech over flow.json or a record would break the flow's next run.
        if (IsEngineOwnedTarget(context, resolved))
            return Fail(context, FlowStore::kEngineOwnedFileMessage);
        std::string checked;
        if (!ResolveSandboxedPathForWriting(filePath, base, checked, error))
            return Fail(context, "Path escapes allowed directory (symlink or canonical path check failed)");
        // Asked again because the directories now exist, and the path may lead elsewhere than it
        // did before.
        if (IsEngineOwnedTarget(context, resolved))
            return Fail(context, FlowStore::kEngineOwnedFileMessage);

        std::string audio;
        // The audio is read in full before the target is touched, so an unreadable source leaves
        // an existing target as it was.
        if (!ReadRegularFile(source, GetMaxSizeForKind("speech"), audio, &error))
            return Fail(context, "Failed to read audio data: " + error);
        if (fs::is_directory(resolved))
            return Fail(context, "Failed to open file for writing: " + resolved);
        if (!WriteFileAtomically(resolved, audio, &error))
            return Fail(context, "Failed to write audio data to file: " + error);
        return Succeed(context, {{"Success", "true"}, {"SavedPath", resolved}});
    }
    catch (const std::exception& e)
    {
        return Fail(context, std::string("Error: ") + e.what());
    }
}

NodeDefinition CreateTranscriptionNodeType::Definition()
{
    return AudioDefinition("OpenAI_CreateTranscription", "Create Transcription",
                           {{"AudioPath", "string"},
                            {"Model", "string"},
                            {"Prompt", "string"},
                            {"ResponseFormat", "string"},
                            {"Temperature", "float"},
                            {"Language", "string"}},
                           {{"Response", "string"}, {"Text", "string"}, {"ErrorMessage", "string"}});
}

NodeDefinition CreateTranslationNodeType::Definition()
{
    return AudioDefinition("OpenAI_CreateTranslation", "Create Translation",
                           {{"AudioPath", "string"},
                            {"Model", "string"},
                            {"Prompt", "string"},
                            {"ResponseFormat", "string"},
                            {"Temperature", "float"}},
                           {{"Response", "string"}, {"Text", "string"}, {"ErrorMessage", "string"}});
}

// Serves both transcription and translation; m_Endpoint decides which client call is made.
bool AudioUploadNodeType::Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error)
{
    const std::string audioPath = context.GetInput("AudioPath", "");
    std::string model = context.GetInput("Model", "whisper-1");
    if (audioPath.empty())
    {
        error = "AudioPath is required";
        return false;
    }
    if (!ValidateStringLength(model, 128, "Model", error, false))
        return false;
    model = SanitizeString(model, false, false);

    // Shared because checkAfterClient fills in the path and send reads it. With a plain string
    // each lambda would hold its own copy, and send would not see the result.
    auto resolved = std::make_shared<std::string>();
    const std::string base = FileBase(context);
    // Must run before send, which uses the path it resolves. The size is checked only if the path
    // was accepted, so failure names the first problem.
    request.checkAfterClient = [=](std::string& failure) {
        return ValidateFilePath(audioPath, base, *resolved, failure) &&
               ValidateFileSize(*resolved, GetMaxSizeForKind("audio"), failure);
    };
    // A local copy lets the lambda capture the value instead of this.
    const Endpoint endpoint = m_Endpoint;
    request.send = [=](aiclient::OpenAIClient& client) {
        return endpoint == Endpoint::Transcription ? client.audio.transcribe(fs::path(*resolved), model)
                                                   : client.audio.translate(fs::path(*resolved), model);
    };
    request.read = [](const Reply& reply, Outputs& outputs, std::string&) {
        // Stays empty when the reply is not a JSON object or has no "text"; the node then still
        // succeeds, and "Response" holds the whole reply.
        std::string text;
        if (reply.json.is_object() && reply.json.contains("text"))
            text = reply.json.at("text").get<std::string>();
        outputs = {{"Response", reply.text}, {"Text", text}};
        return true;
    };
    return true;
}
