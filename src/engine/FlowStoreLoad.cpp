// Loading a flow with its own node types: apart from the rest of FlowStore, which the node type
// loaders use for their directories and so must not depend on them.

#include "engine/FlowStore.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowNodeTypes.h"
#include "engine/ParsedFlowCache.h"

std::shared_ptr<Flow> FlowStore::Load(const std::string& id) const
{
    if (!IsValidId(id))
        return nullptr;
    return LoadFile(FileOf(id));
}

namespace
{
// How long a file must have been left alone before it was read for the flow read from it to be
// kept. A file written in place again within one tick of the file system's clock can keep its
// size and modification time; one that was older when it was read shows any later write by a
// later time. Generous, for file systems whose times go by whole seconds.
constexpr std::chrono::seconds kSettledFor{2};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

std::shared_ptr<Flow> FlowStore::LoadFile(const std::string& file)
{
    ParsedFlowCache& cache = ParsedFlowCache::Shared();
    std::shared_ptr<Flow> flow = cache.Find(file, FileIdentity::OfPath(file));
    if (flow)
    {
        Logger::Instance().Info("Loaded flow from " + file);
    }
    else
    {
        const int64_t readAt = NowNs();
        flow = Flow::LoadFromFile(file);
        if (flow && flow->fileStamp.file.modifiedNs < readAt - std::chrono::nanoseconds(kSettledFor).count())
            cache.Keep(file, *flow);
        else
            cache.Forget(file);
    }
    if (flow)
        flow->ownNodeTypes = FlowNodeTypes::Load(flow->directory);
    return flow;
}

void FlowStore::Remember(const Flow& saved)
{
    // The save made a new file (written beside it, then renamed over it), so a write after it
    // shows another inode or a later time. The flow stands for the file only when loading the
    // file would give it back as it is.
    if (saved.file.empty())
        return;
    if (saved.LoadsBackUnchanged() && saved.fileStamp.content == saved.ContentFingerprint())
        ParsedFlowCache::Shared().Keep(saved.file, saved);
    else
        ParsedFlowCache::Shared().Forget(saved.file);
}
