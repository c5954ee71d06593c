/*
 * Executes a single node directly through its registered handler and gathers its outputs, log,
 * error and choice. Run replaces the node and starts it; Reenter executes the same node again with
 * the session state left by earlier executions. Both go through Execute, which clears old outputs,
 * captures the log during the call, and then reads the new outputs back from the state.
 */
#include "support/nodes/NodeProbe.h"

#include <sstream>

#include "engine/LoopNodeType.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/BuiltinNodes.h"
#include "support/LogCapture.h"

namespace
{
// Follows the id 1 that Run gives the node; the two must change together.
constexpr const char* kOutputPrefix = "node_1_";

// A tag that names none of the three levels, even an empty one, counts as info.
int32_t LevelOf(const std::string& tag)
{
    for (int32_t level : {LogLevelError, LogLevelWarn, LogLevelDebug})
    {
        if (tag.find("[" + Logger::LevelName(level) + "]") != std::string::npos)
            return level;
    }
    return LogLevelInfo;
}
}

bool NodeProbeResult::Logged(const std::string& needle) const
{
    for (const std::string& line : log)
    {
        if (line.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

NodeProbe::NodeProbe()
{
    registry.Initialize(BuiltinNodeTable());
    flow.name = "probe";
}

NodeProbeResult NodeProbe::Run(const std::string& typeId, const std::map<std::string, std::string>& properties)
{
    FlowNode node;
    node.id = 1;
    node.type = typeId;
    node.properties = properties;
    // Replaces the previous node and its properties, but leaves the session state alone.
    flow.nodes.assign(1, node);
    return Execute(false);
}

NodeProbeResult NodeProbe::Reenter() { return Execute(true); }

NodeProbeResult NodeProbe::Execute(bool reentry)
{
    NodeProbeResult result;
    // Throws when Reenter is called before any Run, as there is no node yet.
    FlowNode& node = flow.nodes.at(0);
    const std::shared_ptr<BaseNodeType> handler = registry.ResolveExecutionHandler(node.type);
    if (!handler)
    {
        result.error = "no handler for " + node.type;
        return result;
    }
    // Outputs of an earlier execution must not pass for this one's.
    const nlohmann::json before = state.ToJson();
    // Walks a JSON snapshot, so removing keys from the state does not disturb the iteration.
    for (auto it = before.begin(); it != before.end(); ++it)
    {
        if (it.key().rfind(kOutputPrefix, 0) == 0)
            state.Remove(it.key());
    }

    NodeExecutionContext context;
    context.node = &node;
    context.flow = &flow;
    context.sessionState = &state;
    context.registry = &registry;
    context.flowsDir = &flowsDirectory;
    context.cacheDir = &cacheDirectory;
    context.config = config;
    context.error = &result.error;
    context.choice = &result.choice;

    LogCapture capture;
    // Only loop types tell a start from a re-entry; for other nodes Reenter is a plain second
    // execution.
    if (auto* loop = dynamic_cast<LoopNodeType*>(handler.get()))
        result.returned =
            loop->ExecuteLoop(context, reentry ? LoopNodeType::LoopEntry::Next : LoopNodeType::LoopEntry::Start);
    else
        result.returned = handler->Execute(context);

    std::istringstream lines(capture.Text());
    for (std::string line; std::getline(lines, line);)
    {
        // "[time][LEVEL] [flow] message"
        const size_t tagEnd = line.find("] ", line.find("]["));
        // "[t][L] [flow] saved" splits into the tag "[t][L]" and the message "saved". A line
        // without a tag, such as the rest of a multi-line message, is kept whole and counts as
        // info.
        std::string message = tagEnd == std::string::npos ? line : line.substr(tagEnd + 2);
        if (message.rfind("[flow] ", 0) == 0)
            message.erase(0, 7);
        result.levels.push_back(LevelOf(line.substr(0, tagEnd == std::string::npos ? 0 : tagEnd + 1)));
        result.log.push_back(std::move(message));
    }

    const nlohmann::json after = state.ToJson();
    for (auto it = after.begin(); it != after.end(); ++it)
    {
        // The key "node_1_Result" becomes the pin "Result"; values that are not strings are passed
        // over.
        if (it.key().rfind(kOutputPrefix, 0) == 0 && it->is_string())
            result.outputs[it.key().substr(std::char_traits<char>::length(kOutputPrefix))] = it->get<std::string>();
    }
    return result;
}
