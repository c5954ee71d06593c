#include "engine/ExecutionRecord.h"

#include <algorithm>

#include <sys/random.h>
#include <sys/stat.h>

#include "core/AtomicFile.h"
#include "core/JsonWriter.h"
#include "core/Logger.h"
#include "core/UtcTime.h"
#include "engine/Flow.h"
#include "engine/FlowStore.h"
#include "engine/SecretMask.h"
#include "engine/SessionState.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <stdexcept>

using json = nlohmann::json;

namespace
{
std::filesystem::path StateFilePath(const std::string& recordDirectory)
{
    return std::filesystem::path(recordDirectory) / "state.json";
}

void LogStateFileFailure(const std::filesystem::path& file, const std::string& why)
{
    Logger::Instance().Error("Failed to write execution record " + file.string() + ": " + why);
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
    m_RecordDirectory = CreateRecordDirectory(
        (std::filesystem::path(baseDirectory) / FlowStore::kRecordsDirectoryName).string(), NewRecordId);
}

std::string ExecutionRecord::CreateRecordDirectory(const std::string& recordsDirectory,
                                                   const std::function<std::string()>& drawId)
{
    std::filesystem::create_directories(recordsDirectory);
    // Runs in the same second draw from the same time prefix: a directory that exists belongs to
    // another run, so only one that this call created is used.
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        const std::filesystem::path directory = std::filesystem::path(recordsDirectory) / drawId();
        if (::mkdir(directory.c_str(), 0777) == 0)
            return directory.string();
        if (errno != EEXIST)
            throw std::filesystem::filesystem_error("Cannot create the record directory", directory,
                                                    std::error_code(errno, std::generic_category()));
    }
    throw std::filesystem::filesystem_error("Cannot find a free record id", recordsDirectory,
                                            std::make_error_code(std::errc::file_exists));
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

bool ExecutionRecord::WriteStateFile() { return WriteStateFile(SecretMask()); }

bool ExecutionRecord::WriteStateFile(const SecretMask& runSecrets)
{
    return StartStateFile(runSecrets) && FinishStateFile();
}

bool ExecutionRecord::StartStateFile(const SecretMask& runSecrets)
{
    m_StateWriter.reset();
    m_StateWritten = m_RecordDirectory.empty();
    if (m_StateWritten)
        return true;
    const std::filesystem::path file = StateFilePath(m_RecordDirectory);
    // The document is streamed as text in the layout of nlohmann's dump(4) with sorted keys; a
    // tree of millions of log entries would cost gigabytes and most of the run's time. The text
    // goes to the file in blocks, so the whole record is never held twice.
    constexpr size_t kBlock = 1 << 20;
    auto writer = std::make_unique<AtomicFileWriter>();
    std::string reason;
    std::string text;
    const auto fail = [&](const std::string& why) {
        LogStateFileFailure(file, why);
        return false;
    };
    if (!writer->Open(file, &reason))
        return fail(reason);
    try
    {
        // A secret is hidden under its own key and wherever its text reached another key.
        SecretMask secrets = SecretMask::FromState(*m_Snapshot);
        secrets.Merge(runSecrets);
        json state = m_Snapshot->ToJson();
        secrets.RedactJson(state);

        // Room for one block, or for the whole record when it is smaller: a block's worth for a
        // short run would be a large mapping made and unmapped for a few hundred bytes.
        text.reserve(std::min(kBlock, m_Log.size() * 128) + 4096);
        // Error texts and outputs are outside text; the writer replaces invalid bytes, so they
        // cannot lose the record.
        JsonWriter w(text, 4);
        w.BeginObject();
        w.Key("executionLog");
        w.BeginArray();
        // Entries of one second share their text.
        std::time_t cachedTime = 0;
        std::string cachedStamp;
        for (const ExecutionLogEntry& entry : m_Log)
        {
            if (cachedStamp.empty() || entry.time != cachedTime)
            {
                cachedTime = entry.time;
                cachedStamp = FormatTimestamp(entry.time);
            }
            w.BeginObject();
            w.Key("duration");
            w.Double(entry.durationSeconds);
            if (!entry.errorMessage.empty())
            {
                w.Key("errorMessage");
                w.String(secrets.Redact(entry.errorMessage));
            }
            w.Key("nodeId");
            w.Int(entry.nodeId);
            w.Key("success");
            w.Bool(entry.success);
            w.Key("timestamp");
            w.String(cachedStamp);
            w.EndObject();
            // What the writer still holds follows in the next block.
            if (text.size() >= kBlock)
            {
                if (!writer->Write(text, &reason))
                    return fail(reason);
                text.clear();
            }
        }
        w.EndArray();
        w.Key("flowName");
        w.String(m_FlowName);
        w.Key("state");
        w.Value(state);
        w.Key("timestamp");
        w.String(m_Timestamp);
        w.EndObject();
        w.Flush();
    }
    catch (const json::exception& e)
    {
        return fail(e.what());
    }
    if (!writer->Write(text, &reason))
        return fail(reason);
    writer->StartFlush();
    m_StateWriter = std::move(writer);
    return true;
}

bool ExecutionRecord::FinishStateFile()
{
    if (!m_StateWriter)
        return m_StateWritten;
    std::string reason;
    m_StateWritten = m_StateWriter->Commit(&reason);
    if (!m_StateWritten)
        LogStateFileFailure(StateFilePath(m_RecordDirectory), reason);
    m_StateWriter.reset();
    return m_StateWritten;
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

std::string ExecutionRecord::CurrentTimestamp() { return Flow::CurrentUtcTimestamp(); }

std::string ExecutionRecord::FormatTimestamp(std::time_t time) { return FormatUtcTime(time, "%Y-%m-%dT%H:%M:%SZ"); }
