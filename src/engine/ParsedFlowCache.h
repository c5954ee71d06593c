#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/FileIdentity.h"

class Flow;

// Flows as they were read from (or saved to) their flow.json, by path, each with the identity
// (device, inode, size, modification time to the nanosecond) the file had then: a load of a file
// whose identity is still the same takes a copy instead of reading and parsing the file again. A
// kept flow is never changed and never handed out, only copied, so nothing a run or an edit does
// to its flow reaches it. Shared by the threads of the process.
class ParsedFlowCache
{
public:
    // Flows kept at most; the one used longest ago goes first.
    static constexpr size_t kMaxFlows = 32;
    // A flow whose file is larger is not kept: a copy of it would cost much memory.
    static constexpr int64_t kMaxFileBytes = int64_t(8) << 20;

    // The process's cache.
    static ParsedFlowCache& Shared();

    // A copy of the flow kept for the path, when the file's identity is still the one it was kept
    // with; null otherwise.
    std::unique_ptr<Flow> Find(const std::string& path, const FileIdentity& identity);
    // Keeps a copy of the flow for the path under the identity its file had when the flow was read
    // from it or written to it (flow.fileStamp.file); with no identity known the path is forgotten.
    void Keep(const std::string& path, const Flow& flow);
    void Forget(const std::string& path);
    void Clear();

private:
    struct Entry
    {
        std::string path;
        FileIdentity identity;
        std::shared_ptr<const Flow> flow;
        uint64_t used = 0;
    };

    std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
    uint64_t m_Clock = 0;
};
