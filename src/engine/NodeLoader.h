#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/NodeDefinition.h"

// Reads node definition files of one format. Loaders never touch the registry: the registry runs
// every loader over a `nodes` directory and registers what they return.
class NodeLoader
{
public:
    virtual ~NodeLoader() = default;

    // extension includes its leading dot (".yaml").
    virtual bool CanLoad(const std::string& extension) const = 0;
    // Null when the file cannot be used (the reason is logged).
    virtual std::unique_ptr<NodeDefinition> LoadFile(const std::string& path) = 0;
    // Appends the definitions of every readable file under the directory; returns how many.
    virtual int32_t LoadDirectory(const std::string& directory,
                                  std::vector<std::unique_ptr<NodeDefinition>>& definitions) = 0;
    // A loader that reads each file once reads the files under the directory again next time.
    virtual void Forget(const std::string& directory) { (void)directory; }

    // Definition files come from users and imported flows: larger files are refused outright so
    // a hostile file cannot exhaust memory, and JSON nested deeper than this is refused.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;
    static constexpr int kMaxNestingDepth = 64;

    // A colour is taken only as exactly three numbers, each clamped to 0..255; anything else
    // keeps the default, so a malformed colour never yields a short list the editor would read past.
    static std::vector<int32_t> ColorFromComponents(const std::vector<double>& components);
};
