#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/FileIdentity.h"
#include "engine/FlowInstanceTag.h"

class FlowNodeTypes;

// A node placed in a flow. Properties hold the node's settings and, after a run, its outputs.
struct FlowNode
{
    int32_t id = 0;
    std::string type;
    float x = 0.0f;
    float y = 0.0f;
    std::map<std::string, std::string> properties; // std::map keeps byte-wise key order
};

// A connection between two pins. Execution links name their pins "exec_out_..." / "exec_in_...".
struct FlowLink
{
    int32_t id = 0;
    int32_t fromNode = 0;
    std::string fromPin;
    int32_t toNode = 0;
    std::string toPin;
};

struct FlowMetadata
{
    std::string created;
    std::string modified;
};

struct FlowViewport
{
    float panX = 0.0f;
    float panY = 0.0f;
    float zoom = 1.0f;
};

struct ExecutionHistoryEntry
{
    std::string timestamp;
    std::string triggerType;
    int32_t triggerNodeId = 0;
    bool success = false;
    int32_t nodeCount = 0;
    std::string errorMessage;

    bool operator==(const ExecutionHistoryEntry&) const = default;
};

// What a flow knows of the file it last read or wrote: that file's identity and a fingerprint of
// the flow as it was then. A run's save uses both to tell that neither the file nor the flow has
// changed since, so it can write the flow without reading the file back.
struct FlowFileStamp
{
    FileIdentity file;
    uint64_t content = 0;
};

// Serialises a run of a flow with changes made to it from other threads: a run holds it for its
// whole length (FlowExecutor's shared-ownership entry points), and the editor while it changes,
// renames or saves the flow. Recursive, so a flow that starts itself as a nested run can. Copying
// or moving a flow does not copy its lock.
class FlowLock
{
public:
    FlowLock() = default;
    FlowLock(const FlowLock&) {}
    FlowLock& operator=(const FlowLock&) { return *this; }

    std::recursive_mutex& Mutex() const { return m_Mutex; }

private:
    mutable std::recursive_mutex m_Mutex;
};

// One flow document in memory. A plain data structure: it validates nothing it stores.
class Flow
{
public:
    static constexpr size_t kMaxHistoryEntries = 100;

    Flow();

    std::string name;
    std::string version = "1.0";
    int32_t logLevel = 2;
    std::vector<FlowNode> nodes;
    std::vector<FlowLink> links;
    FlowMetadata metadata;
    FlowViewport viewport;
    std::vector<ExecutionHistoryEntry> executionHistory;
    int32_t nextNodeId = 1;
    int32_t nextLinkId = 1;
    // The directory the flow was loaded from or last saved to; empty for a new, unsaved flow.
    // Records, the environment and file nodes work there, never under a path built from `name`,
    // which is free text. Not stored in flow.json.
    std::string directory;
    // The file the flow was loaded from or last saved to; empty for a new, unsaved flow. A run
    // saves its history into this file and no other. Not stored in flow.json.
    std::string file;
    // Set by LoadFromFile and SaveToFileLocked. Not stored in flow.json.
    FlowFileStamp fileStamp;
    FlowLock lock;
    // The node types of the flow's own nodes directory, when it was loaded with them (FlowStore);
    // its runs find them before the registry's. Not stored in flow.json.
    std::shared_ptr<const FlowNodeTypes> ownNodeTypes;
    // Tells this flow object apart from any later one at the same address. Not stored in flow.json.
    FlowInstanceTag instanceTag;

    // Taken by value so a loader can move whole nodes (and their property maps) in.
    void AddNode(FlowNode node);
    void AddLink(FlowLink link);
    // Removes the first node with this id and every link to or from it; false when no node has it.
    bool RemoveNode(int32_t id);
    // Removes the first link with this id; false when no link has it.
    bool RemoveLink(int32_t id);
    // Grows with every node or link added or removed through the operations above, so lookups
    // built over the flow (a run's FlowIndex) know they are stale even when a removal and an
    // addition leave as many nodes or links as before.
    uint64_t StructureRevision() const { return m_StructureRevision; }
    // The first node with this id, or null. Valid only until `nodes` changes size.
    FlowNode* FindNode(int32_t id);
    const FlowNode* FindNode(int32_t id) const;
    void AddHistoryEntry(const ExecutionHistoryEntry& entry);
    void UpdateModifiedTime();
    // A setting of a node changed by the user (the editor's edit path): sets the property and
    // remembers the node, whose outputs a run of the flow kept in the session are now stale;
    // false when no node has the id.
    bool EditNodeProperty(int32_t nodeId, const std::string& key, const std::string& value);
    // The nodes edited since the last call, which forgets them. Called by a run when it begins.
    std::set<int32_t> TakeEditedNodes();
    // A hash of everything flow.json holds of the flow; equal for equal documents.
    uint64_t ContentFingerprint() const;

    // Flow files are read whole; anything larger is refused rather than exhausting memory.
    static constexpr size_t kMaxFileBytes = size_t(1) << 30;

    // Reads flow.json; null on any failure (logged), never a partly read flow. Only a regular
    // file (links followed) of at most kMaxFileBytes is read.
    static std::unique_ptr<Flow> LoadFromFile(const std::string& path, bool logLoaded = true);
    // Writes flow.json atomically, through a symbolic link to its target, under the lock of the
    // target's directory (see FlowFileLock); false on failure (logged), the old file left untouched.
    static bool SaveToFile(Flow* flow, const std::string& path);
    // Whether loading the file SaveToFile writes for the flow gives a flow equal to it: every text
    // valid UTF-8 (the writer replaces invalid bytes), a log level the file can name, finite
    // numbers, no type id that loading renames, and the next free ids that loading computes.
    bool LoadsBackUnchanged() const;
    // How a save writes the file: as every file is replaced, or as the saves that end runs do
    // (RunSaves), which come again and again.
    enum class FileWrite
    {
        Replace,
        RunEnd
    };
    // SaveToFile for a caller that already holds the FlowFileLock of the path. beforeReplace is
    // asked as AtomicWriteOptions' is; a save it calls off fails.
    static bool SaveToFileLocked(Flow* flow, const std::string& path, FileWrite write = FileWrite::Replace,
                                 const std::function<bool()>& beforeReplace = {});

    // The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
    static std::string CurrentUtcTimestamp();

private:
    uint64_t m_StructureRevision = 0;
    std::set<int32_t> m_EditedNodes;
};
