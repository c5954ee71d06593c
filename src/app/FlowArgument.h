#pragma once

#include <filesystem>
#include <string>

// What a flow argument of the command line names.
struct FlowTarget
{
    bool isPath = false;
    std::filesystem::path flowFile;      // the flow.json to load
    std::filesystem::path flowDirectory; // the directory the flow is loaded from; its files live there
    std::string flowId;                  // the name of that directory; may be empty for a path
    // The file's name without its extension for a path, empty for an id: the name a run reports only
    // when the flow names itself nothing and has no id.
    std::string displayName;
};

// Whether the argument is a path to a flow file (extension exactly ".json", or absolute) rather than
// a flow id.
bool IsFlowPathArgument(const std::string& argument);

// Resolves the argument against the flows directory. An id is looked up as <flows>/<id>/flow.json;
// a path is taken as given, relative to the current directory. Returns false with a reason in
// error for an id that is not one plain directory name.
bool ResolveFlowArgument(const std::string& argument, const std::filesystem::path& flowsDirectory, FlowTarget& target,
                         std::string& error);
