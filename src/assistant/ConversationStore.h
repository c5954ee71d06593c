#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "assistant/ConversationData.h"

// The conversation files of the sessions directory: one JSON file per conversation, named by its
// id and ".json". The caller serialises access (the assistant holds its own lock around these).
class ConversationStore
{
public:
    // "conv_" and 12 characters from [0-9a-z]; a fresh generator per call.
    static std::string GenerateConversationId();
    // An id becomes a file name, so one read from a file must be one plain path element that
    // leaves room for ".json" in a file name, and never the name of the tab-state file.
    static bool IsValidConversationId(const std::string& id);

    // Indented by four, members in key order, no line break at the end.
    static std::string ToJsonText(const ConversationData& conversation);
    // Writes the conversation's file atomically, creating the directory; false (with the reason)
    // when the id is not valid or the write failed, leaving any earlier file as it was.
    static bool Save(const std::filesystem::path& directory, const ConversationData& conversation,
                     std::string* error = nullptr);
    // Reads every "*.json" file of the directory into the table, keyed by the id inside each file;
    // files without an id (tabs.json) are passed over, unreadable ones are logged and skipped.
    // A missing directory is created and nothing is read.
    static void LoadAll(const std::filesystem::path& directory, std::map<std::string, ConversationData>& table);
    // Removes the conversation's file when it exists.
    static void Remove(const std::filesystem::path& directory, const std::string& id);
};
