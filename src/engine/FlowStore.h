#pragma once

#include <cstddef>
#include <memory>
#include <string>

class Flow;

// The flows of one flows directory, by id. A flow id is the name of the flow's directory under the
// flows directory, and this is the one place that knows what a valid id is, where a flow's files
// lie and how a flow is loaded (with the node types of its own nodes directory). A small value: it
// names a directory and touches nothing until asked.
class FlowStore
{
public:
    static constexpr const char* kFlowFileName = "flow.json";
    // Where the engine keeps a flow's execution records, in the flow's directory.
    static constexpr const char* kRecordsDirectoryName = "records";
    // Why a node, script or plugin may not write a file IsEngineOwnedFile names.
    static constexpr const char* kEngineOwnedFileMessage =
        "The flow's flow.json and records are kept by the flow engine";
    // The longest file name a directory can hold.
    static constexpr size_t kMaxIdBytes = 255;

    explicit FlowStore(std::string flowsDirectory) : m_FlowsDirectory(std::move(flowsDirectory)) {}

    // Any id that names a flow: exactly one plain path element (not empty, no "/" or NUL, not "."
    // or "..", at most kMaxIdBytes), so it can never reach outside the flows directory.
    static bool IsValidId(const std::string& id);
    // An id for a flow the user creates, saves as or imports: lower-case ASCII letters, digits,
    // '-' and '_' only (which also makes it a valid id).
    static bool IsValidNewId(const std::string& id);
    // flow.json in the directory.
    static std::string FileIn(const std::string& directory);
    // Whether path names a file the engine keeps in a flow's directory: its flow.json (and
    // flowFile, the file the flow was loaded from, when given), the records directory and all
    // below it. Nothing but the engine writes them: a node, script or plugin that did would break
    // the flow's next run. The links of the path's parent are resolved ("d/flow.json" is the
    // flow's file when d leads back to the flow's directory); its last component stays as named,
    // since a write replaces a link there. A path that cannot be resolved counts as owned.
    static bool IsEngineOwnedFile(const std::string& flowDirectory, const std::string& flowFile,
                                  const std::string& path);

    const std::string& Directory() const { return m_FlowsDirectory; }
    // <flows>/<id>, and flow.json in it. The id is not checked: callers check it first.
    std::string DirectoryOf(const std::string& id) const;
    std::string FileOf(const std::string& id) const;
    // Whether the flow's flow.json is there (a symbolic link counts, even a broken one).
    bool Exists(const std::string& id) const;
    // The flow of a valid id, with its directory set and its own node types loaded; null when the
    // id is not valid (no file is touched) or flow.json cannot be read (logged). The flow is the
    // caller's own. While the file stays as it was last read or saved by a run (the same inode,
    // size and modification time to the nanosecond), it is a copy of the flow kept then, and the
    // file is not read again.
    std::shared_ptr<Flow> Load(const std::string& id) const;
    // The same for a flow.json anywhere; its node types come from the nodes directory beside it.
    static std::shared_ptr<Flow> LoadFile(const std::string& file);
    // Called when a run has saved the flow into its file (flow.file, flow.fileStamp as the save
    // left them): the next load of that file takes a copy of it, if it is what loading the file
    // would give.
    static void Remember(const Flow& saved);

private:
    std::string m_FlowsDirectory;
};
