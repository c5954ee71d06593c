#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "assistant/ConversationData.h"
#include "core/FileIdentity.h"

// What a conversation's file held when this process last wrote or read it, so that the next save
// can add what was added at the file's end instead of writing it whole.
struct ConversationFileState
{
    FileIdentity file;    // the file as it was left
    std::string header;   // its first line
    size_t messages = 0;  // how many messages it holds
    std::string lastLine; // the line of the last of them
};

// The conversation files of the sessions directory: one file per conversation, named by its id and
// ".json". A file is a header line, a JSON object with "format": "lines" and the conversation's
// "id", "isActive", "systemMessage" and "title", then one line per message, a JSON object of its
// "content", "role" and "timestamp", each line ended by a line break. A reply or a message sent adds
// a line at the end; anything else replaces the file atomically. A line that a kill cut short (no
// line break after it) is left out when the file is read. Files of the earlier form, one indented
// JSON object with a "messages" array, are still read; the next save writes them in lines.
// The caller serialises access (the assistant holds its own lock around these).
class ConversationStore
{
public:
    static constexpr const char* kFileExtension = ".json";

    // "conv_" and 12 characters from [0-9a-z]; a fresh generator per call.
    static std::string GenerateConversationId();
    // An id becomes a file name, so one read from a file must be one plain path element that
    // leaves room for ".json" in a file name, and never the name of the tab-state file.
    static bool IsValidConversationId(const std::string& id);

    // The whole file's text.
    static std::string ToFileText(const ConversationData& conversation);
    // Writes the conversation's file, creating the directory; false (with the reason) when the id
    // is not valid or the write failed, leaving any earlier file whole. With a state that tells
    // what the file holds, and the file still as it was left, only the messages added since are
    // written, at its end; otherwise the file is replaced atomically. The state is updated. With a
    // state, the messages before the last one saved are taken as unchanged (the assistant only
    // adds messages); a caller that changes one saves without a state.
    static bool Save(const std::filesystem::path& directory, const ConversationData& conversation,
                     std::string* error = nullptr, ConversationFileState* state = nullptr);
    // Reads every "*.json" file of the directory into the table, keyed by the id inside each file;
    // files without an id (tabs.json) are passed over, unreadable ones are logged and skipped.
    // A missing directory is created and nothing is read. States, when given, receive what each
    // conversation's own file holds (none for a file of the earlier form or another name).
    static void LoadAll(const std::filesystem::path& directory, std::map<std::string, ConversationData>& table,
                        std::map<std::string, ConversationFileState>* states = nullptr);
    // Removes the conversation's file when it exists.
    static void Remove(const std::filesystem::path& directory, const std::string& id);
};
