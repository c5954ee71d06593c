/*
 * Gathers the directories to sweep into one set, then hands each to RemoveLeftoverSaves and adds
 * up the counts. One helper adds a plain directory and another adds a flow's together with its
 * records directory; both drop empty paths. The flows and plugins directories are listed one level
 * deep.
 */
#include "app/LeftoverSaves.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "engine/FlowStore.h"

namespace fs = std::filesystem;

size_t RemoveLeftoverSavesAtStart(const std::string& settingsFile, const RunPaths& paths,
                                  const std::string& pluginsDirectory, const std::string& flowDirectory)
{
    // Normalized paths in a set keep a directory reached twice, as a/b and a/./b, from being swept
    // twice.
    std::set<fs::path> directories;
    const auto add = [&](const fs::path& directory) {
        if (!directory.empty())
            directories.insert(directory.lexically_normal());
    };
    // A flow's records directory holds the file its run saves keep (RunSaves).
    const auto addFlow = [&](const fs::path& directory) {
        if (directory.empty())
            return;
        add(directory);
        add(directory / FlowStore::kRecordsDirectoryName);
    };
    add(fs::path(settingsFile).parent_path());
    add(paths.cacheDirectory);
    addFlow(flowDirectory);
    for (const std::string& parent : {paths.flowsDirectory, pluginsDirectory})
    {
        if (parent.empty())
            continue;
        add(parent);
        std::error_code ec;
        // The error codes replace exceptions: a missing or unreadable parent skips the loop, and a
        // failed increment ends it, with the directories found so far still swept.
        fs::directory_iterator it(parent, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        {
            std::error_code typeError;
            // Not through links: a link in the flows directory may lead anywhere.
            if (it->is_directory(typeError) && !it->is_symlink(typeError))
                parent == paths.flowsDirectory ? addFlow(it->path()) : add(it->path());
        }
    }
    size_t removed = 0;
    for (const fs::path& directory : directories)
        removed += RemoveLeftoverSaves(directory);
    if (removed > 0)
        Logger::Instance().Info("Removed " + std::to_string(removed) + " temporary files left by interrupted saves");
    return removed;
}
