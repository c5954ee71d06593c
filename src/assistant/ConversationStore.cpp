#include "assistant/ConversationStore.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/AtomicFile.h"
#include "core/Logger.h"

namespace fs = std::filesystem;

namespace
{
constexpr char kIdCharacters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// The longest file name a directory holds, less ".json".
constexpr size_t kMaxIdBytes = 255 - 5;

ConversationData ConversationFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        throw std::runtime_error("the file does not hold a JSON object");
    ConversationData conversation;
    conversation.id = value.value("id", std::string());
    conversation.title = value.value("title", std::string("Untitled"));
    conversation.systemMessage = value.value("systemMessage", std::string());
    conversation.isActive = value.value("isActive", true);
    const auto messages = value.find("messages");
    if (messages != value.end() && messages->is_array())
    {
        for (const nlohmann::json& element : *messages)
        {
            if (!element.is_object())
                throw std::runtime_error("a message is not a JSON object");
            conversation.messages.push_back({element.value("role", std::string()),
                                             element.value("content", std::string()),
                                             element.value("timestamp", std::string())});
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
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    {
        if (!entry.is_regular_file() || entry.path().extension().string() != ".json")
            continue;
        try
        {
            std::ifstream in(entry.path());
            nlohmann::json value;
            // One value from the start; what follows it is not read.
            in >> value;
            ConversationData conversation = ConversationFromJson(value);
            if (conversation.id.empty())
                continue;
            if (!IsValidConversationId(conversation.id))
                throw std::runtime_error("invalid conversation id");
            const std::string id = conversation.id;
            table[id] = std::move(conversation);
        }
        catch (const std::exception& error)
        {
            Logger::Instance().Warn("Failed to load conversation from " + entry.path().string() + ": " + error.what());
        }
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
