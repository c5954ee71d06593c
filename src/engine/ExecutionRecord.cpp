#include "engine/ExecutionRecord.h"

#include <sys/random.h>

#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "core/UtcTime.h"
#include "engine/Flow.h"
#include "engine/SecretMask.h"
#include "engine/SessionState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string_view>

using json = nlohmann::json;

namespace
{

// Appends a JSON string as nlohmann's dump(..., ensure_ascii = false, replace) writes it. Plain
// printable ASCII (nearly every value) is copied as it is; anything else goes through nlohmann so
// escapes and the replacement of invalid UTF-8 stay exactly its own.
void AppendString(std::string& out, const std::string& text)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
    });
    if (plain)
    {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
    }
    else
    {
        out.append(json(text).dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

// A double as nlohmann's dump writes it: the same shortest round-trip digits, "null" when not finite.
void AppendNumber(std::string& out, double value)
{
    if (!std::isfinite(value))
    {
        out.append("null");
        return;
    }
    char digits[64];
    char* end = nlohmann::detail::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, end);
}

void AppendInteger(std::string& out, long long value)
{
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end);
}

// The state member sits one level deep in the document: its own dump gets four more spaces after
// every line break (a break never occurs inside a dumped string, where it is escaped).
void AppendIndented(std::string& out, std::string_view text)
{
    size_t start = 0;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start))
    {
        out.append(text.substr(start, at + 1 - start));
        out.append(4, ' ');
        start = at + 1;
    }
    out.append(text.substr(start));
}

} // namespace

ExecutionRecord::ExecutionRecord() : m_Snapshot(std::make_unique<SessionState>()) {}

ExecutionRecord::~ExecutionRecord() = default;

void ExecutionRecord::Begin(const std::string& flowName, const std::string& baseDirectory)
{
    m_FlowName = flowName;
    m_BaseDirectory = baseDirectory;
    m_Timestamp = CurrentTimestamp();
    m_Log.clear();
    std::filesystem::path directory = std::filesystem::path(baseDirectory) / "records" / NewRecordId();
    m_RecordDirectory = directory.string();
    std::filesystem::create_directories(directory);
}

void ExecutionRecord::AddLogEntry(int nodeId, bool success, double durationSeconds, const std::string& errorMessage)
{
    m_Log.push_back(ExecutionLogEntry{nodeId, success, std::time(nullptr), durationSeconds, errorMessage});
}

void ExecutionRecord::SnapshotState(const SessionState& state)
{
    if (&state == m_Snapshot.get())
        return;
    *m_Snapshot = state;
}

bool ExecutionRecord::WriteStateFile()
{
    return WriteStateFile(SecretMask());
}

bool ExecutionRecord::WriteStateFile(const SecretMask& runSecrets)
{
    if (m_RecordDirectory.empty())
        return true;
    std::filesystem::path file = std::filesystem::path(m_RecordDirectory) / "state.json";
    // The document is streamed as text in the layout of nlohmann's dump(4) with sorted keys; a
    // tree of millions of log entries would cost gigabytes and most of the run's time. The text
    // goes to the file in blocks, so the whole record is never held twice.
    constexpr size_t kBlock = 1 << 20;
    AtomicFileWriter writer;
    std::string reason;
    std::string text;
    const auto fail = [&](const std::string& why) {
        Logger::Instance().Error("Failed to write execution record " + file.string() + ": " + why);
        return false;
    };
    if (!writer.Open(file, &reason))
        return fail(reason);
    try
    {
        // A secret is hidden under its own key and wherever its text reached another key.
        SecretMask secrets = SecretMask::FromState(*m_Snapshot);
        secrets.Merge(runSecrets);
        json state = m_Snapshot->ToJson();
        secrets.RedactJson(state);
        // Error texts and outputs are outside text; invalid bytes must not lose the record.
        const std::string stateText = state.dump(4, ' ', false, json::error_handler_t::replace);

        text.reserve(kBlock + 4096);
        text.append("{\n    \"executionLog\": ");
        if (m_Log.empty())
            text.append("[]");
        else
        {
            text.append("[\n");
            // Entries of one second share their text.
            std::time_t cachedTime = 0;
            std::string cachedStamp;
            bool first = true;
            for (const ExecutionLogEntry& entry : m_Log)
            {
                if (cachedStamp.empty() || entry.time != cachedTime)
                {
                    cachedTime = entry.time;
                    cachedStamp.clear();
                    AppendString(cachedStamp, FormatTimestamp(entry.time));
                }
                text.append(first ? "        {\n" : ",\n        {\n");
                first = false;
                text.append("            \"duration\": ");
                AppendNumber(text, entry.durationSeconds);
                if (!entry.errorMessage.empty())
                {
                    text.append(",\n            \"errorMessage\": ");
                    AppendString(text, secrets.Empty() ? entry.errorMessage : secrets.Redact(entry.errorMessage));
                }
                text.append(",\n            \"nodeId\": ");
                AppendInteger(text, entry.nodeId);
                text.append(entry.success ? ",\n            \"success\": true" : ",\n            \"success\": false");
                text.append(",\n            \"timestamp\": ");
                text.append(cachedStamp);
                text.append("\n        }");
                if (text.size() >= kBlock)
                {
                    if (!writer.Write(text, &reason))
                        return fail(reason);
                    text.clear();
                }
            }
            text.append("\n    ]");
        }
        text.append(",\n    \"flowName\": ");
        AppendString(text, m_FlowName);
        text.append(",\n    \"state\": ");
        AppendIndented(text, stateText);
        text.append(",\n    \"timestamp\": ");
        AppendString(text, m_Timestamp);
        text.append("\n}");
    }
    catch (const json::exception& e)
    {
        return fail(e.what());
    }
    if (!writer.Write(text, &reason) || !writer.Commit(&reason))
        return fail(reason);
    return true;
}

std::string ExecutionRecord::NewRecordId()
{
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id = FormatUtcTime(std::time(nullptr), "%Y%m%d%H%M%S");
    const size_t length = id.size();
    id += '_';
    // Bytes of 252 and above are drawn again so that every character is equally likely.
    while (id.size() < length + 6)
    {
        // The kernel's generator: starting OpenSSL for five characters would dominate a short run.
        unsigned char bytes[16];
        if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)))
            throw std::runtime_error("Failed to draw random bytes for a record id");
        for (unsigned char byte : bytes)
        {
            if (byte < 252 && id.size() < length + 6)
                id += kAlphabet[byte % 36];
        }
    }
    return id;
}

std::string ExecutionRecord::CurrentTimestamp()
{
    return Flow::CurrentUtcTimestamp();
}

std::string ExecutionRecord::FormatTimestamp(std::time_t time)
{
    return FormatUtcTime(time, "%Y-%m-%dT%H:%M:%SZ");
}

bool ExecutionRecord::IsSecretKey(const std::string& key)
{
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* part : {"api_key", "token", "secret", "password"})
    {
        if (lower.find(part) != std::string::npos)
            return true;
    }
    return false;
}
