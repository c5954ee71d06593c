#pragma once

#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class AtomicFileWriter;
class SecretMask;
class SessionState;

// A run of a million loop iterations holds millions of entries, so an entry stays small: the
// time is kept as a number (formatted only when the record is written), and the log grows in
// blocks instead of being copied into ever larger arrays.
struct ExecutionLogEntry
{
    int nodeId = 0;
    bool success = false;
    std::time_t time = 0; // UTC seconds when the entry was added
    double durationSeconds = 0.0;
    std::string errorMessage;
};

// The log of one run, written as <flow directory>/records/<record id>/state.json when the run ends.
// The executor keeps one record and begins it again for every outermost run.
class ExecutionRecord
{
public:
    ExecutionRecord();
    ~ExecutionRecord();
    ExecutionRecord(const ExecutionRecord&) = delete;
    ExecutionRecord& operator=(const ExecutionRecord&) = delete;

    // Starts a new record under baseDirectory/records. Throws std::filesystem::filesystem_error
    // when the record directory cannot be created.
    void Begin(const std::string& flowName, const std::string& baseDirectory);
    void AddLogEntry(int nodeId, bool success, double durationSeconds, const std::string& errorMessage);
    // Keeps a deep copy of the state as it stands at the end of the run.
    void SnapshotState(const SessionState& state);
    // Writes state.json atomically, with the secrets of the snapshot redacted. Returns false (and
    // logs) when it could not be written; a run that has not begun writes nothing and returns true.
    bool WriteStateFile();
    // The same, redacting as well the secrets the run met outside its state (its environment).
    bool WriteStateFile(const SecretMask& runSecrets);
    // WriteStateFile in two steps, so the caller can write another file while this one is flushed:
    // the first writes the content and starts its flush (false, logged, when it could not be
    // written), the second waits for the flush and puts the file in place (false, logged, when it
    // failed; true when nothing was begun or written). Asking the second again gives its answer.
    bool StartStateFile(const SecretMask& runSecrets);
    bool FinishStateFile();

    const std::string& GetFlowName() const { return m_FlowName; }
    const std::string& GetRecordDirectory() const { return m_RecordDirectory; }
    const std::string& GetTimestamp() const { return m_Timestamp; }
    const std::deque<ExecutionLogEntry>& GetLog() const { return m_Log; }
    const SessionState& GetSnapshot() const { return *m_Snapshot; }

    // "%Y%m%d%H%M%S" in UTC, "_" and five random characters from 0-9a-z.
    static std::string NewRecordId();
    // Creates a directory of a new id inside recordsDirectory (made when missing) and returns its
    // path. The directory is created exclusively: an id whose directory exists is drawn again.
    // Throws std::filesystem::filesystem_error when no directory could be created.
    static std::string CreateRecordDirectory(const std::string& recordsDirectory,
                                             const std::function<std::string()>& drawId);
    static std::string CurrentTimestamp();
    // "%Y-%m-%dT%H:%M:%SZ" in UTC, as CurrentTimestamp().
    static std::string FormatTimestamp(std::time_t time);

private:
    std::string m_FlowName;
    std::string m_BaseDirectory;
    std::string m_RecordDirectory;
    std::string m_Timestamp;
    std::deque<ExecutionLogEntry> m_Log;
    std::unique_ptr<SessionState> m_Snapshot;
    // The state file between StartStateFile and FinishStateFile.
    std::unique_ptr<AtomicFileWriter> m_StateWriter;
    bool m_StateWritten = true;
};
