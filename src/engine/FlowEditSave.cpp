#include "engine/FlowEditSave.h"

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowFileLock.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{
// The file's entries, followed by the flow's entries after the last one the file also holds (those
// are the flow's own, not yet written): nothing the file gained is dropped, nothing is doubled.
std::vector<ExecutionHistoryEntry> MergeHistory(const std::vector<ExecutionHistoryEntry>& inFile,
                                                const std::vector<ExecutionHistoryEntry>& inFlow)
{
    std::vector<ExecutionHistoryEntry> merged = inFile;
    size_t firstNew = 0;
    for (size_t i = inFlow.size(); i > 0; --i)
    {
        if (std::find(inFile.begin(), inFile.end(), inFlow[i - 1]) != inFile.end())
        {
            firstNew = i;
            break;
        }
    }
    merged.insert(merged.end(), inFlow.begin() + static_cast<std::ptrdiff_t>(firstNew), inFlow.end());
    if (merged.size() > Flow::kMaxHistoryEntries)
        merged.erase(merged.begin(), merged.end() - static_cast<std::ptrdiff_t>(Flow::kMaxHistoryEntries));
    return merged;
}
} // namespace

bool SaveEditedFlow(Flow& flow, const std::string& path)
{
    const std::filesystem::path target(path);
    if (target.has_parent_path())
    {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
        {
            Logger::Instance().Error("Failed to create flow file: " + path + " (" + ec.message() + ")");
            return false;
        }
    }

    FlowFileLock lock(path);
    std::error_code ec;
    const bool exists = std::filesystem::exists(target, ec);
    const bool unchanged =
        flow.fileStamp.file.Known() && path == flow.file && FileIdentity::OfPath(target) == flow.fileStamp.file;
    if (exists && !unchanged)
    {
        if (std::unique_ptr<Flow> onDisk = Flow::LoadFromFile(path, false))
            flow.executionHistory = MergeHistory(onDisk->executionHistory, flow.executionHistory);
        else
            // The user saves their flow over a file that no longer reads as one.
            Logger::Instance().Warn("Replacing " + path + ", which cannot be read as a flow");
    }
    return Flow::SaveToFileLocked(&flow, path);
}
