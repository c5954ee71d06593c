#pragma once

#include <mutex>
#include <set>

#include "engine/NodeLoader.h"

// Reads node definitions from ".json" files, which declare no execution pins. A loader reads each
// file once (the registry keeps one for its whole life); a file that failed is tried again on the
// next load.
class JsonNodeLoader : public NodeLoader
{
public:
    bool CanLoad(const std::string& extension) const override;
    // Null, silently, for a file that is gone.
    std::unique_ptr<NodeDefinition> LoadFile(const std::string& path) override;
    int32_t LoadDirectory(const std::string& directory,
                          std::vector<std::unique_ptr<NodeDefinition>>& definitions) override;
    void Forget(const std::string& directory) override;

private:
    std::mutex m_Mutex; // guards m_LoadedFiles
    std::set<std::string> m_LoadedFiles;
};
