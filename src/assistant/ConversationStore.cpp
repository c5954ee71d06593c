#include "assistant/ConversationStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assistant/TabStateFile.h"
#include "core/AtomicFile.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/RegularFile.h"

namespace fs = std::filesystem;

namespace
{
constexpr char kIdCharacters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// The longest file name a directory holds, less ".json".
constexpr size_t kMaxIdBytes = 255 - 5;
// Far beyond any chat; a file larger than this is not read.
constexpr size_t kMaxConversationFileBytes = 256u * 1024 * 1024;

// The value of the "format" member that marks a file written in lines.
constexpr const char* kLinesFormat = "lines";

std::string WriteLine(const nlohmann::json& value)
{
    // Text that is not UTF-8 is saved with replacement characters rather than losing the file.
    std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    return line;
}

std::string HeaderLine(const ConversationData& conversation)
{
    return WriteLine({{"format", kLinesFormat},
                      {"id", conversation.id},
                      {"isActive", conversation.isActive},
                      {"systemMessage", conversation.systemMessage},
                      {"title", conversation.title}});
}

std::string MessageLine(const ConversationMessage& message)
{
    return WriteLine({{"content", message.content}, {"role", message.role}, {"timestamp", message.timestamp}});
}

// The member's text, moved out of the value; the fallback when the member is missing.
std::string TakeConversationText(nlohmann::json& object, const char* key, const char* fallback)
{
    const auto member = object.find(key);
    if (member == object.end())
        return fallback;
    if (!member->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" must be a string, but is " + member->type_name());
    return std::move(member->get_ref<std::string&>());
}

// Throws `failure` unless the value is an object.
void RequireObject(const nlohmann::json& value, const char* failure)
{
    if (!value.is_object())
        throw std::runtime_error(failure);
}

ConversationMessage MessageFromJson(nlohmann::json& element)
{
    RequireObject(element, "a message is not a JSON object");
    return {.role = TakeConversationText(element, "role", ""),
            .content = TakeConversationText(element, "content", ""),
            .timestamp = TakeConversationText(element, "timestamp", "")};
}

// The members every form shares; the value must be an object.
ConversationData HeaderFromJson(nlohmann::json& value)
{
    RequireObject(value, "the file does not hold a JSON object");
    return {.id = TakeConversationText(value, "id", ""),
            .title = TakeConversationText(value, "title", "Untitled"),
            .systemMessage = TakeConversationText(value, "systemMessage", ""),
            .isActive = value.value("isActive", true)};
}

// The earlier form: one JSON object with the messages in it; text after it is not read.
ConversationData ConversationFromObject(std::string_view content)
{
    nlohmann::json value = ParseFirstJsonValueWithinNesting(content);
    ConversationData conversation = HeaderFromJson(value);
    const auto messages = value.find("messages");
    if (messages != value.end() && messages->is_array())
    {
        conversation.messages.reserve(messages->size());
        for (nlohmann::json& element : *messages)
            conversation.messages.push_back(MessageFromJson(element));
    }
    return conversation;
}

// The header when the file's first line is one of the line form; nothing for the earlier form.
std::optional<nlohmann::json> LinesHeader(std::string_view content)
{
    const size_t end = content.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    nlohmann::json header;
    if (!TryParseJsonWithinNesting(content.substr(0, end), header) || !header.is_object())
        return std::nullopt;
    const auto format = header.find("format");
    if (format == header.end() || *format != kLinesFormat)
        return std::nullopt;
    return header;
}

// The line form. Every line ended by a line break must be whole; what follows the last line break
// is a record a kill cut short, and is left out (torn tells that there was one).
ConversationData ConversationFromLines(std::string_view content, nlohmann::json header, bool& torn,
                                       std::string& lastLine)
{
    ConversationData conversation = HeaderFromJson(header);
    size_t start = content.find('\n') + 1;
    while (start < content.size())
    {
        const size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
        {
            torn = true;
            break;
        }
        const std::string_view line = content.substr(start, end - start);
        if (!line.empty())
        {
            nlohmann::json element = ParseJsonWithinNesting(line);
            conversation.messages.push_back(MessageFromJson(element));
            lastLine.assign(line.data(), line.size() + 1);
        }
        start = end + 1;
    }
    return conversation;
}

// A conversation file read whole (a FIFO or device is refused, not waited on) and parsed from
// memory. state receives what the file holds when it is in the line form and whole.
ConversationData ReadConversationFile(const fs::path& path, ConversationFileState& state, bool& stateKnown)
{
    std::string content;
    std::string reason;
    FileIdentity identity;
    if (!ReadRegularFile(path, kMaxConversationFileBytes, content, &reason, nullptr, nullptr, &identity))
        throw std::runtime_error(reason);
    std::optional<nlohmann::json> header = LinesHeader(content);
    if (!header)
        return ConversationFromObject(content);
    bool torn = false;
    std::string lastLine;
    ConversationData conversation = ConversationFromLines(content, std::move(*header), torn, lastLine);
    // A file with a cut record is written whole at the next save, which drops the cut bytes.
    stateKnown = !torn && identity.Known();
    if (stateKnown)
        state = {identity, HeaderLine(conversation), conversation.messages.size(), std::move(lastLine)};
    return conversation;
}

bool Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// Adds the lines of the messages added since the state at the end of the file, when the file is
// still as the state left it. False without an error when the file has to be written whole;
// with one when a write failed (what was written of it is then a cut record, left out on reading).
bool AppendMessages(const fs::path& file, const ConversationData& conversation, ConversationFileState& state,
                    std::string* error)
{
    if (!state.file.Known() || conversation.messages.size() < state.messages ||
        HeaderLine(conversation) != state.header ||
        (state.messages > 0 && MessageLine(conversation.messages[state.messages - 1]) != state.lastLine))
        return false;
    if (conversation.messages.size() == state.messages)
        return FileIdentity::OfPath(file) == state.file;

    std::string lines;
    for (size_t i = state.messages; i < conversation.messages.size(); ++i)
        lines += MessageLine(conversation.messages[i]);

    // No link is followed and nothing but a regular file is written: anything else is replaced.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !(FileIdentity::Of(status) == state.file))
    {
        ::close(fd);
        return false;
    }
    const char* data = lines.data();
    size_t left = lines.size();
    while (left > 0)
    {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const std::string reason = std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            state = {};
            return Fail(error, "cannot write " + file.string() + ": " + reason);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // As durable as a file replaced whole.
    if (::fdatasync(fd) != 0)
    {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        state = {};
        return Fail(error, "cannot flush " + file.string() + ": " + reason);
    }
    state.file = FileIdentity::OfDescriptor(fd);
    ::close(fd);
    state.messages = conversation.messages.size();
    state.lastLine = MessageLine(conversation.messages.back());
    return true;
}
} // namespace

std::string ConversationStore::GenerateConversationId()
{
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> pick(0, 35);
    std::string id = "conv_";
    for (int i = 0; i < 12; ++i)
        id += kIdCharacters[pick(generator)];
    return id;
}

bool ConversationStore::IsValidConversationId(const std::string& id)
{
    if (id.empty() || id.size() > kMaxIdBytes || id == "." || id == "..")
        return false;
    // The tab-state file lives beside the conversation files: no conversation may take its name.
    if (id + kFileExtension == TabStateFile::kFileName)
        return false;
    return id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

std::string ConversationStore::ToFileText(const ConversationData& conversation)
{
    std::string text = HeaderLine(conversation);
    for (const ConversationMessage& message : conversation.messages)
        text += MessageLine(message);
    return text;
}

bool ConversationStore::Save(const fs::path& directory, const ConversationData& conversation, std::string* error,
                             ConversationFileState* state)
{
    if (!IsValidConversationId(conversation.id))
        return Fail(error, "invalid conversation id");
    const fs::path file = directory / (conversation.id + kFileExtension);
    if (state)
    {
        std::string appendError;
        if (AppendMessages(file, conversation, *state, &appendError))
            return true;
        if (!appendError.empty())
            return Fail(error, appendError);
        *state = {};
    }
    fs::create_directories(directory);
    const std::string text = ToFileText(conversation);
    FileIdentity written;
    if (!WriteFileAtomically(file, text, error, &written))
        return false;
    if (state && written.Known() && !conversation.messages.empty())
        *state = {written, HeaderLine(conversation), conversation.messages.size(),
                  MessageLine(conversation.messages.back())};
    else if (state && written.Known())
        *state = {written, HeaderLine(conversation), 0, ""};
    return true;
}

void ConversationStore::LoadAll(const fs::path& directory, std::map<std::string, ConversationData>& table,
                                std::map<std::string, ConversationFileState>* states)
{
    if (!fs::exists(directory))
    {
        fs::create_directories(directory);
        return;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().extension().string() == kFileExtension)
            files.push_back(entry.path());

    // Files are independent: a large store is parsed on a few threads, then taken into the table in
    // listing order, so the later file of an id still wins and the warnings keep their order.
    struct LoadedFile
    {
        ConversationData conversation;
        ConversationFileState state;
        bool stateKnown = false;
        std::string error;
    };
    std::vector<LoadedFile> loaded(files.size());
    auto parseEvery = [&files, &loaded](size_t first, size_t step) {
        for (size_t i = first; i < files.size(); i += step)
        {
            try
            {
                loaded[i].conversation = ReadConversationFile(files[i], loaded[i].state, loaded[i].stateKnown);
            }
            catch (const std::exception& error)
            {
                loaded[i].error = error.what();
            }
        }
    };
    constexpr size_t kFilesPerThread = 64;
    const size_t threads = std::clamp<size_t>(files.size() / kFilesPerThread, 1,
                                              std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4));
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(parseEvery, t, threads);
    parseEvery(0, threads);
    for (std::thread& helper : helpers)
        helper.join();

    for (size_t i = 0; i < files.size(); ++i)
    {
        ConversationData& conversation = loaded[i].conversation;
        std::string& error = loaded[i].error;
        if (error.empty() && !conversation.id.empty() && !IsValidConversationId(conversation.id))
            error = "invalid conversation id";
        if (!error.empty())
        {
            Logger::Instance().Warn("Failed to load conversation from " + files[i].string() + ": " + error);
            continue;
        }
        if (conversation.id.empty())
            continue;
        const std::string id = conversation.id;
        if (states)
        {
            // Only the file the conversation's saves write is added to.
            if (loaded[i].stateKnown && files[i].filename() == id + kFileExtension)
                (*states)[id] = std::move(loaded[i].state);
            else
                states->erase(id);
        }
        table[id] = std::move(conversation);
    }
}

void ConversationStore::Remove(const fs::path& directory, const std::string& id)
{
    if (!IsValidConversationId(id))
        return;
    const fs::path file = directory / (id + ".json");
    if (fs::exists(file))
        fs::remove(file);
}
