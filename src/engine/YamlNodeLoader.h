#pragma once

#include "engine/NodeLoader.h"

// Reads node definitions from ".yaml" and ".yml" files; the only format that can declare
// execution pins. Keeps no state: every LoadDirectory reads every file again.
class YamlNodeLoader : public NodeLoader
{
public:
    bool CanLoad(const std::string& extension) const override;
    std::unique_ptr<NodeDefinition> LoadFile(const std::string& path) override;
    int32_t LoadDirectory(const std::string& directory,
                          std::vector<std::unique_ptr<NodeDefinition>>& definitions) override;

private:
    std::unique_ptr<NodeDefinition> ParseNodeDefinition(const std::string& path, const std::string& content);
};
