/*
 * Points a node probe at paths inside one temporary directory and writes test files beside its
 * flow.
 */
#include "support/nodes/FileProbe.h"

FileProbe::FileProbe()
{
    probe.flowsDirectory = (dir / "flows").string();
    probe.cacheDirectory = (dir / "cache").string();
    probe.flow.directory = FlowDir().string();
    std::filesystem::create_directories(FlowDir());
}

std::filesystem::path FileProbe::InFlow(const std::string& name, const std::string& content) const
{
    // Must name the same directory as FlowDir().
    return dir.WriteFile("flows/probe/" + name, content);
}
