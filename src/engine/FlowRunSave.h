#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Flow.h"

class SecretMask;

// Saves what one run changed into the flow's file: the node properties the run wrote (its
// outputs) and its history entry. Both are applied to the file as it is on disk when the run
// ends, under the file's lock (FlowFileLock), so an edit saved while the run was going and the
// entries of runs in other processes are kept. When the file is still the one the flow was read
// from or written to and the flow was as it left that file when the run began, the flow itself is
// exactly that merge, and it is written without reading the file back.
class FlowRunSave
{
public:
    // Remembers the node properties as the run starts; what differs at the end is the run's.
    void Begin(const Flow& flow);

    // Appends the entry to the flow in memory and merges the run's changes into the flow's file
    // (a file that does not exist yet gets the whole flow). Outputs that carry a secret are
    // neither saved nor kept in memory, and secrets in the entry's error text are redacted.
    // False when nothing could be saved (logged); the file is then left as it was. beforeReplace,
    // when given, is asked before the file is replaced, as AtomicWriteOptions' is.
    bool Save(Flow& flow, ExecutionHistoryEntry entry, const SecretMask& secrets,
              const std::function<bool()>& beforeReplace = {});

    // The file a run of the flow saves into: the one it was loaded from or saved to, else
    // flow.json in its directory; empty for a flow that has neither.
    static std::string FlowFilePath(const Flow& flow);

private:
    struct Change
    {
        int32_t nodeId;
        std::string nodeType;
        std::string key;
        std::string value;
    };
    // propertyLost: a property the node held as the run began is gone.
    std::vector<Change> CollectChanges(Flow& flow, const SecretMask& secrets, bool& propertyLost) const;
    bool FileUnchangedSinceBegin(const Flow& flow, const std::string& path) const;

    // The properties as the run started, flat (one allocation, not a map per node): node i's
    // properties are m_Properties[m_NodeStart[i] .. m_NodeStart[i + 1]), in name order.
    const Flow* m_Flow = nullptr;
    // The flow's fingerprint as the run began, when the flow knew its file then.
    bool m_BeganAsStamped = false;
    std::vector<int32_t> m_NodeIds;
    std::vector<size_t> m_NodeStart;
    std::vector<std::pair<std::string, std::string>> m_Properties;
};
