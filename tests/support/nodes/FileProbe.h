#pragma once

#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "support/nodes/NodeProbe.h"

// A node probe for the file nodes: the flow lives in <dir>/flows/probe (created), the cache in
// <dir>/cache, all inside a temporary directory.
struct FileProbe
{
    FileProbe();
    std::filesystem::path FlowDir() const { return dir / "flows" / "probe"; }
    // Writes a file into the flow's directory and returns its path.
    std::filesystem::path InFlow(const std::string& name, const std::string& content) const;

    TempDir dir;
    NodeProbe probe;
};
