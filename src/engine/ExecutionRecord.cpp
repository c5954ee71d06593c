#include "engine/ExecutionRecord.h"

#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/SessionState.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <stdexcept>

using json = nlohmann::json;

namespace
{

const char kRedacted[] = "[REDACTED]";

// Secrets can sit at any depth of a JSON value (a proxy configuration with a password, say).
void RedactSecrets(json& value)
{
    if (value.is_object())
    {
        for (auto& [key, member] : value.items())
        {
            if (ExecutionRecord::IsSecretKey(key))
                member = kRedacted;
            else
                RedactSecrets(member);
        }
    }
    else if (value.is_array())
    {
        for (json& element : value)
            RedactSecrets(element);
    }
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
    m_Log.push_back(ExecutionLogEntry{nodeId, CurrentTimestamp(), success, durationSeconds, errorMessage});
}

void ExecutionRecord::SnapshotState(const SessionState& state)
{
    if (&state == m_Snapshot.get())
        return;
    *m_Snapshot = state;
}

bool ExecutionRecord::WriteStateFile()
{
    if (m_RecordDirectory.empty())
        return true;
    std::filesystem::path file = std::filesystem::path(m_RecordDirectory) / "state.json";
    std::string text;
    try
    {
        json state = m_Snapshot->ToJson();
        RedactSecrets(state);
        json log = json::array();
        for (const ExecutionLogEntry& entry : m_Log)
        {
            json item{{"nodeId", entry.nodeId},
                      {"timestamp", entry.timestamp},
                      {"success", entry.success},
                      {"duration", entry.durationSeconds}};
            if (!entry.errorMessage.empty())
                item["errorMessage"] = entry.errorMessage;
            log.push_back(std::move(item));
        }
        json document{{"timestamp", m_Timestamp},
                      {"flowName", m_FlowName},
                      {"state", std::move(state)},
                      {"executionLog", std::move(log)}};
        // Error texts and outputs are outside text; invalid bytes must not lose the record.
        text = document.dump(4, ' ', false, json::error_handler_t::replace);
    }
    catch (const json::exception& e)
    {
        Logger::Instance().Error("Failed to write execution record " + file.string() + ": " + e.what());
        return false;
    }
    std::string reason;
    if (!WriteFileAtomically(file, text, &reason))
    {
        Logger::Instance().Error("Failed to write execution record " + file.string() + ": " + reason);
        return false;
    }
    return true;
}

std::string ExecutionRecord::NewRecordId()
{
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    size_t length = std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &utc);
    std::string id(stamp, length);
    id += '_';
    // Bytes of 252 and above are drawn again so that every character is equally likely.
    while (id.size() < length + 6)
    {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof(bytes)) != 1)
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
