/*
 * Turns a command line argument into the flow file and directory to use. A path is split up
 * without checking that it exists, while an id must pass the store's check before the store builds
 * its locations.
 */
#include "app/FlowArgument.h"

#include "engine/FlowStore.h"

namespace fs = std::filesystem;

bool IsFlowPathArgument(const std::string& argument)
{
    fs::path path(argument);
    return path.extension() == ".json" || path.is_absolute();
}

bool ResolveFlowArgument(const std::string& argument, const fs::path& flowsDirectory, FlowTarget& target,
                         std::string& error)
{
    target = FlowTarget{};
    if (IsFlowPathArgument(argument))
    {
        fs::path file(argument);
        target.isPath = true;
        target.flowFile = file;
        if (file.has_filename())
            target.displayName = file.stem().string();
        // The flow's files live beside the flow.json that was named, wherever that is.
        target.flowDirectory = fs::absolute(file).lexically_normal().parent_path();
        // A bare "flow.json" gets its directory from the current one but keeps an empty id;
        // "a/../b/flow.json" normalises to a directory ending in "b", which becomes the id.
        if (file.has_parent_path())
            target.flowId = target.flowDirectory.filename().string();
        return true;
    }

    if (!FlowStore::IsValidId(argument))
    {
        error = "Invalid flow id '" + argument +
                "': a flow id is the name of one directory under the flows "
                "directory (not empty, no '/', not '.' or '..', at most 255 bytes)";
        return false;
    }
    target.flowId = argument;
    const FlowStore flows(flowsDirectory.string());
    target.flowDirectory = flows.DirectoryOf(argument);
    target.flowFile = flows.FileOf(argument);
    return true;
}
