#include "assistant/ConversationStore.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/TabStateFile.h"
#include "core/AtomicFile.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/RegularFile.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kFileExtension = ".json";
constexpr char kIdCharacters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// The longest file name a directory holds, less ".json".
constexpr size_t kMaxIdBytes = 255 - 5;
// Far beyond any chat; a file larger than this is not read.
constexpr size_t kMaxConversationFileBytes = 256u * 1024 * 1024;

// The first JSON value of a conversation file, read whole (a FIFO or device is refused, not waited
// on) and parsed from memory; text after the value is not read.
nlohmann::json ReadConversationValue(const fs::path& path)
{
    std::string content;
    std::string reason;
    if (!ReadRegularFile(path, kMaxConversationFileBytes, content, &reason))
        throw std::runtime_error(reason);
    return ParseFirstJsonValueWithinNesting(content);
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

ConversationData ConversationFromJson(nlohmann::json value)
{
    if (!value.is_object())
        throw std::runtime_error("the file does not hold a JSON object");
    ConversationData conversation;
    conversation.id = TakeConversationText(value, "id", "");
    conversation.title = TakeConversationText(value, "title", "Untitled");
    conversation.systemMessage = TakeConversationText(value, "systemMessage", "");
    conversation.isActive = value.value("isActive", true);
    const auto messages = value.find("messages");
    if (messages != value.end() && messages->is_array())
    {
        conversation.messages.reserve(messages->size());
        for (nlohmann::json& element : *messages)
        {
            if (!element.is_object())
                throw std::runtime_error("a message is not a JSON object");
            ConversationMessage message;
            message.role = TakeConversationText(element, "role", "");
            message.content = TakeConversationText(element, "content", "");
            message.timestamp = TakeConversationText(element, "timestamp", "");
            conversation.messages.push_back(std::move(message));
        }
    }
    return conversation;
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

std::string ConversationStore::ToJsonText(const ConversationData& conversation)
{
    nlohmann::json messages = nlohmann::json::array();
    for (const ConversationMessage& message : conversation.messages)
        messages.push_back({{"content", message.content}, {"role", message.role}, {"timestamp", message.timestamp}});
    const nlohmann::json value = {{"id", conversation.id},
                                  {"isActive", conversation.isActive},
                                  {"messages", std::move(messages)},
                                  {"systemMessage", conversation.systemMessage},
                                  {"title", conversation.title}};
    // Text that is not UTF-8 is saved with replacement characters rather than losing the file.
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ConversationStore::Save(const fs::path& directory, const ConversationData& conversation, std::string* error)
{
    if (!IsValidConversationId(conversation.id))
    {
        if (error)
            *error = "invalid conversation id";
        return false;
    }
    fs::create_directories(directory);
    return WriteFileAtomically(directory / (conversation.id + ".json"), ToJsonText(conversation), error);
}

void ConversationStore::LoadAll(const fs::path& directory, std::map<std::string, ConversationData>& table)
{
    if (!fs::exists(directory))
    {
        fs::create_directories(directory);
        return;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().extension().string() == ".json")
            files.push_back(entry.path());

    // Files are independent: a large store is parsed on a few threads, then taken into the table in
    // listing order, so the later file of an id still wins and the warnings keep their order.
    struct LoadedFile
    {
        ConversationData conversation;
        std::string error;
    };
    std::vector<LoadedFile> loaded(files.size());
    auto parseEvery = [&files, &loaded](size_t first, size_t step) {
        for (size_t i = first; i < files.size(); i += step)
        {
            try
            {
                loaded[i].conversation = ConversationFromJson(ReadConversationValue(files[i]));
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
