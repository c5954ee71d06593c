#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/ExecutionChoice.h"
#include "engine/Flow.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"

class ConfigManager;

// What one node execution left behind.
struct NodeProbeResult
{
    bool returned = false;                      // what Execute returned
    std::string error;                          // the error slot
    std::map<std::string, std::string> outputs; // outputs published by this execution, by pin
    std::vector<std::string> log;               // flow log lines, without time, level and "[flow] "
    std::vector<int32_t> levels;                // the level of each line of `log`
    ExecutionChoice choice;                     // the execution outputs the node chose

    bool Logged(const std::string& needle) const;
};

// Runs one node of a built-in type by its type id, without an executor or a flow file: the node's
// properties stand in for its inputs (an unlinked input reads the node's own property), and the
// session state lives as long as the probe, so a loop node can be re-entered. Nothing touches the
// disk unless the node itself does; file nodes work under the directories set here.
class NodeProbe
{
public:
    NodeProbe();

    NodeProbeResult Run(const std::string& typeId, const std::map<std::string, std::string>& properties = {});
    // Executes the node of the last Run again as a loop re-entry (LoopEntry::Next).
    NodeProbeResult Reenter();

    // The node of the last Run, with the properties its executions wrote.
    FlowNode& Node() { return flow.nodes.at(0); }

    NodeRegistry registry;
    SessionState state;
    Flow flow; // holds the one node, id 1; set `directory` for nodes that work in the flow's directory
    std::string flowsDirectory;
    std::string cacheDirectory;
    ConfigManager* config = nullptr; // the application settings the node sees, when a test sets them

private:
    NodeProbeResult Execute(bool reentry);
};
