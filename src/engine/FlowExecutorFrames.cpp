/*
 * Runs a node and everything its execution links lead to, as a small state machine over a stack of
 * frames, one frame per node in progress. A frame first gets the sources of its inputs run, then
 * its own body, then its links one at a time, and then either advances its loop, waits for its
 * background work or is popped. Nodes pass data through the session state, where an output already
 * present keeps its source from being run again as a dependency. m_ExecutingNodes mirrors the live
 * frames, so each path that drops a frame must also erase its mark.
 */
#include <charconv>
#include <cstdio>
#include <string_view>

#include "engine/BaseNodeType.h"
#include "engine/ExecutionRecord.h"
#include "engine/FlowExecutorInternal.h"
#include "engine/FlowIndex.h"
#include "engine/LoopNodeType.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

using namespace flow_executor_detail;

namespace
{
// A link stores its source pin with this prefix while a definition lists the bare name: a link
// from "exec_out_Do" belongs to the execution output "Do".
constexpr std::string_view kExecOutPrefix = "exec_out_";

// Compares the whole remainder after the prefix, so "exec_out_Done" does not match a pin named
// "Do". A pin name without the prefix is a data output and is refused at once.
bool IsDeclaredExecutionOutput(const std::string& fromPin, const NodeDefinition& definition)
{
    if (fromPin.size() < kExecOutPrefix.size() || fromPin.compare(0, kExecOutPrefix.size(), kExecOutPrefix) != 0)
        return false;
    const std::string_view name = std::string_view(fromPin).substr(kExecOutPrefix.size());
    for (const PinDefinition& pin : definition.executionOutputs)
    {
        if (pin.name == name)
            return true;
    }
    return false;
}

std::string SecondsText(double seconds)
{
    // "%f" gives six decimals, so 0.25 becomes "0.250000"; snprintf cuts off text that would not
    // fit the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", seconds);
    return buffer;
}

// Keeps the links that leave from "exec_out_" + pin.
template <typename LinkList>
void KeepLinksFrom(LinkList& follow, const Flow& flow, std::string_view pin)
{
    // Compacts the list in place and keeps its order. The write position never passes the read
    // position, so no unread entry is overwritten: with [4, 7, 9], where 7 and 9 match, the list
    // becomes [7, 9].
    size_t kept = 0;
    for (uint32_t index : follow)
    {
        const std::string& from = flow.links[index].fromPin;
        if (from.size() == kExecOutPrefix.size() + pin.size() && from.compare(0, kExecOutPrefix.size(), kExecOutPrefix) == 0 &&
            from.compare(kExecOutPrefix.size(), std::string::npos, pin) == 0)
            follow[kept++] = index;
    }
    follow.resize(kept);
}
}

// The flow is part of the key because node ids may repeat between flows, and a nested run of
// another flow must not find its nodes marked by the outer one.
bool FlowExecutor::IsExecuting(const Flow* flow, int32_t nodeId) const
{
    return m_ExecutingNodes.count({flow, nodeId}) != 0;
}

// The returned reference is to one shared buffer that the next call overwrites. Use it up before
// asking for another key, and never hold two at once.
const std::string& FlowExecutor::OutputKey(int32_t nodeId, const std::string& pin)
{
    AssignNodeOutputKey(m_KeyScratch, nodeId, pin);
    return m_KeyScratch;
}

// Keeps one index per flow and rebuilds it when it no longer matches, so callers ask again instead
// of storing it across node executions that may change the flow. The flow must not be null.
const FlowIndex& FlowExecutor::IndexOf(const Flow* flow)
{
    std::unique_ptr<FlowIndex>& index = m_Indexes[flow];
    if (!index)
        index = std::make_unique<FlowIndex>();
    if (!index->Matches(*flow))
        index->Build(*flow);
    return *index;
}

// Returns the result of the given node's own frame, which turns false only when its definition is
// missing. A body that fails here or further down the links shows in m_FailedNodeCount and
// m_LastNodeFailure instead.
bool FlowExecutor::ExecuteNode(FlowNode* node, Flow* flow, const std::string& flowsDirectory,
                               const std::string& cacheDirectory)
{
    if (!node || !m_Registry)
        return false;
    // Counts as success, since the frame that is already running the node will finish it.
    if (IsExecuting(flow, node->id))
    {
        if (DebugOn())
            LogFlowDebug("Node " + std::to_string(node->id) + " is already being executed, skipping");
        return true;
    }

    // An explicit stack instead of recursion: a chain of nodes or a loop of a million
    // iterations runs in constant native stack.
    FrameStack frames;
    // Number of live frames. Popped frames stay in the container for reuse, so frames.size() can
    // be larger than depth and slots at or above depth hold stale nodes.
    size_t depth = 0;
    bool rootResult = true;
    PushFrame(frames, depth, node, flow);
    try
    {
        while (depth > 0)
        {
            // Fetched anew on each pass, because a push in the pass before may have moved the
            // frames.
            Frame& frame = frames[depth - 1];
            switch (frame.stage)
            {
            case FrameStage::Dependencies:
                RunDependencies(frames, depth, flow);
                break;
            case FrameStage::Run:
                // The returned failure flag is ignored on purpose of flow: a failed node still has
                // its links planned, so an output it chose for the failure is followed.
                RunNodeBody(frame, flow, flowsDirectory, cacheDirectory, false);
                PlanLinks(frame, flow);
                break;
            case FrameStage::Links:
                FollowNextLink(frames, depth, flow);
                break;
            case FrameStage::AfterLinks:
                AfterLinks(frame, flow, flowsDirectory, cacheDirectory);
                break;
            case FrameStage::Done:
                // From here the node may run again. If A links to B and C, and both link to D, D
                // runs once after B and once more after C.
                m_ExecutingNodes.erase({flow, frame.node->id});
                if (depth == 1)
                    rootResult = frame.result;
                --depth;
                break;
            }
        }
    }
    catch (const NodeExecutionError&)
    {
        // This error already carries its node's message, so it passes on unchanged instead of
        // being wrapped a second time. The marks go first, or a later execution would skip these
        // nodes as still running.
        for (size_t i = 0; i < depth; ++i)
            m_ExecutingNodes.erase({flow, frames[i].node->id});
        throw;
    }
    catch (const std::exception& error)
    {
        // The node on top of the stack is the one whose execution threw.
        const Frame& top = frames[depth - 1];
        const std::string message =
            "Exception in node " + top.node->type + " (" + std::to_string(top.node->id) + "): " + error.what();
        // Logged before the stack is given up, since the node's id and start time are read from
        // its frame.
        m_ExecutionRecord->AddLogEntry(top.node->id, false, SecondsSince(top.start), message);
        for (size_t i = 0; i < depth; ++i)
            m_ExecutingNodes.erase({flow, frames[i].node->id});
        throw NodeExecutionError(message);
    }
    return rootResult;
}

// Starts a node's frame, reusing a popped slot when there is one. As the slot may hold another
// node's state, a field added to Frame has to be reset here too. Growing the container can move
// the frames, so callers must not touch a Frame reference after this call.
void FlowExecutor::PushFrame(FrameStack& frames, size_t& depth, FlowNode* node, Flow* flow)
{
    if (depth == frames.size())
        frames.emplace_back();
    Frame& frame = frames[depth++];
    frame.node = node;
    frame.handler.reset();
    frame.loop = nullptr;
    frame.loopDoPass = false;
    frame.cursor = 0;
    frame.follow.clear();
    frame.choice.Reset();
    frame.loopLinks = false;
    frame.tasks.clear();
    frame.tasksFinished = false;
    frame.result = true;

    m_ExecutingNodes.emplace(flow, node->id);
    // Counted on entry, so a node without a definition counts as well; loop re-entries are added
    // in RunNodeBody.
    ++m_ExecutedNodeCount;
    frame.start = std::chrono::steady_clock::now();

    frame.definition = m_Registry->GetNodeDefinition(node->type);
    // Without a definition neither pins nor links are known, so the frame goes straight to Done:
    // the failure is recorded, nothing behind the node is followed, and the run goes on with the
    // frame below.
    if (!frame.definition)
    {
        m_LastError = "Node definition not found: " + node->type;
        m_LastNodeFailure = m_LastError;
        ++m_FailedNodeCount;
        m_ExecutionRecord->AddLogEntry(node->id, false, 0.0, m_LastError);
        Logger::Instance().LogFlow(LogLevelError, "Node definition missing for " + node->type);
        frame.result = false;
        frame.stage = FrameStage::Done;
        return;
    }
    frame.stage = FrameStage::Dependencies;
}

// Pushes at most one source per call and stays in this stage, with the cursor remembering the next
// input. With two inputs whose sources have not run, the first call pushes one source and leaves
// the cursor at 1, the second pushes the other and leaves it at 2, and the third moves on to Run.
void FlowExecutor::RunDependencies(FrameStack& frames, size_t& depth, Flow* flow)
{
    Frame& frame = frames[depth - 1];
    const FlowIndex& index = IndexOf(flow);
    const std::vector<PinDefinition>& inputs = frame.definition->inputs;
    while (frame.cursor < inputs.size())
    {
        // The cursor moves on before the source runs, so a source that publishes nothing is not
        // started again for the same input.
        const PinDefinition& pin = inputs[frame.cursor++];
        // Only the first link into a pin counts.
        const FlowLink* link = index.FirstLinkInto(*flow, frame.node->id, pin.name);
        if (!link)
            continue;
        // A source still on the stack means the data links form a cycle; the node then runs with
        // what the session state holds.
        FlowNode* source = index.FindNode(*flow, link->fromNode);
        if (!source || IsExecuting(flow, source->id))
            continue;
        if (m_SessionState->Contains(OutputKey(source->id, link->fromPin)))
            continue;
        const std::shared_ptr<const NodeDefinition> sourceDefinition = m_Registry->GetNodeDefinition(source->type);
        if (!sourceDefinition)
            continue;
        // A source that published any output has run already.
        bool published = false;
        for (const PinDefinition& output : sourceDefinition->outputs)
        {
            if (m_SessionState->Contains(OutputKey(source->id, output.name)))
            {
                published = true;
                break;
            }
        }
        if (published)
            continue;

        if (DebugOn())
        {
            LogFlowDebug("Executing data dependency node " + source->type + " (" + std::to_string(source->id) +
                         ") before " + frame.node->type + " (" + std::to_string(frame.node->id) + ")");
        }
        // The source passes through all stages itself, so its own missing inputs are resolved
        // first, to any depth, and execution links it may have are followed too.
        PushFrame(frames, depth, source, flow); // invalidates `frame`
        return;
    }
    frame.stage = FrameStage::Run;
}

// The context only borrows: it points into the executor, the frame and the caller's directory
// strings, so it is built afresh for each call into a handler and must not outlive it.
NodeExecutionContext FlowExecutor::MakeContext(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                                               const std::string& cacheDirectory)
{
    NodeExecutionContext context;
    context.node = frame.node;
    context.flow = flow;
    context.sessionState = m_SessionState.get();
    context.scriptExecutor = m_ScriptExecutor.get();
    context.executionRecord = m_ExecutionRecord.get();
    context.registry = m_Registry;
    context.config = m_Settings;
    context.environment = &m_Environment;
    context.flowsDir = &flowsDirectory;
    context.cacheDir = &cacheDirectory;
    // Handlers report failure by writing here; RunNodeBody reads the slot right after the call.
    context.error = &m_LastError;
    context.choice = &frame.choice;
    context.index = &IndexOf(flow);
    return context;
}

// Returns true when the node failed, the reverse of ExecuteNode. A re-entered loop keeps its
// handler but counts as a further execution with its own duration: three "Do" passes make one
// Start and three Next calls, four executions in all.
bool FlowExecutor::RunNodeBody(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                               const std::string& cacheDirectory, bool reentered)
{
    FlowNode* node = frame.node;
    if (reentered)
    {
        ++m_ExecutedNodeCount;
        frame.start = std::chrono::steady_clock::now();
    }
    else
    {
        // A type without a handler does nothing and is recorded as a success; its links are still
        // followed. The loop pointer stays null for handlers that are not loops.
        frame.handler = m_Registry->ResolveExecutionHandler(node->type);
        frame.loop = dynamic_cast<LoopNodeType*>(frame.handler.get());
    }

    // Each node starts with an empty error slot, so a failure is never blamed on the wrong node.
    m_LastError.clear();
    // StartBackgroundTask stamps this flow on the tasks it queues, which the filter at the end of
    // this method relies on.
    m_NodeFlow = flow;
    frame.choice.Reset();
    // Serials are handed out from this counter, so the body's tasks have this value or higher: if
    // it stands at 5 and the body starts two, they get 5 and 6.
    const uint64_t tasksBefore = m_TasksStarted;
    bool failed = false;
    Logger& logger = Logger::Instance();

    if (frame.handler)
    {
        const NodeExecutionContext context = MakeContext(frame, flow, flowsDirectory, cacheDirectory);
        bool succeeded = false;
        if (frame.loop)
            succeeded = frame.loop->ExecuteLoop(
                context, reentered ? LoopNodeType::LoopEntry::Next : LoopNodeType::LoopEntry::Start);
        else
            succeeded = frame.handler->Execute(context);

        // Returning false without a message is not a failure (for example a command left empty).
        if (!succeeded && !m_LastError.empty())
        {
            failed = true;
            // Silences only the application log line; the failure is still counted and written to
            // the record below.
            if (!frame.handler->ReportsOwnFailures())
                logger.LogFlow(LogLevelError, "Node execution failed for " + node->type + ": " + m_LastError);
        }
    }

    const double duration = SecondsSince(frame.start);
    if (failed)
    {
        ++m_FailedNodeCount;
        // Kept apart from m_LastError, which the next node's start clears.
        m_LastNodeFailure = m_LastError;
        m_ExecutionRecord->AddLogEntry(node->id, false, duration, m_LastError);
    }
    else
    {
        m_ExecutionRecord->AddLogEntry(node->id, true, duration, std::string());
    }

    if (frame.handler && frame.handler->AnnouncesTrigger())
        logger.LogFlow(LogLevelInfo, node->type + " node triggered - following execution links");
    else if (DebugOn())
        LogFlowDebug("Executed node " + node->type + " (" + std::to_string(node->id) + ") in " + SecondsText(duration) +
                     "s");

    if (m_TasksStarted != tasksBefore)
    {
        std::lock_guard<std::mutex> lock(m_TaskMutex);
        for (const std::shared_ptr<BackgroundTask>& task : m_Tasks)
        {
            // The serial alone is not enough: the body may have run another flow whose nodes
            // queued tasks of their own in the meantime.
            if (task->serial >= tasksBefore && task->nodeId == node->id && task->flow == flow)
                frame.tasks.push_back(task);
        }
    }
    return failed;
}

// Appends indices into flow->links without clearing the list first, so callers pass an empty one.
// Without a definition no link qualifies and only a warning is logged.
void FlowExecutor::CollectExecutionLinks(Flow* flow, int32_t nodeId, const NodeDefinition* definition,
                                         FollowList& out)
{
    const bool debug = DebugOn();
    // Built only when a message will need it, which spares the string on the usual path.
    const std::string id = debug || !definition ? std::to_string(nodeId) : std::string();
    if (!definition)
        Logger::Instance().LogFlow(LogLevelWarn, "No node definition found for node " + id);
    else if (debug)
    {
        for (const PinDefinition& pin : definition->executionOutputs)
            LogFlowDebug("Node " + id + " has execution output pin: exec_out_" + pin.name);
    }

    for (uint32_t i : IndexOf(flow).LinksFrom(nodeId))
    {
        const FlowLink& link = flow->links[i];
        if (debug)
            LogFlowDebug("Checking link from node " + id + ", fromPin=" + link.fromPin);
        if (definition && IsDeclaredExecutionOutput(link.fromPin, *definition))
        {
            if (debug)
                LogFlowDebug("Found execution link: fromPin=" + link.fromPin + ", toNode=" + std::to_string(link.toNode));
            out.push_back(i);
        }
    }
}

// The pointers lead into the flow's own link list and hold only while that list is unchanged. A
// null flow gives an empty result.
std::vector<FlowLink*> FlowExecutor::GetOutgoingExecutionLinks(Flow* flow, int32_t nodeId,
                                                               const NodeDefinition* definition)
{
    std::vector<FlowLink*> links;
    if (!flow)
        return links;
    FollowList indices;
    CollectExecutionLinks(flow, nodeId, definition, indices);
    for (uint32_t index : indices)
        links.push_back(&flow->links[index]);
    return links;
}

// Decides which links this pass follows. An output the node chose itself wins, then pending
// background work, then the loop state; if none applies, links from all declared execution outputs
// are followed.
void FlowExecutor::PlanLinks(Frame& frame, Flow* flow)
{
    FlowNode* node = frame.node;
    frame.follow.clear();
    // The same cursor that counted inputs during Dependencies now counts entries of follow.
    frame.cursor = 0;
    frame.loopLinks = false;
    frame.stage = FrameStage::Links;
    CollectExecutionLinks(flow, node->id, frame.definition.get(), frame.follow);
    if (DebugOn())
    {
        LogFlowDebug("Found " + std::to_string(frame.follow.size()) + " outgoing execution links from node " +
                     std::to_string(node->id));
    }

    if (frame.choice.chosen)
    {
        KeepLinksFrom(frame.follow, *flow, frame.choice.pin);
    }
    else if (!frame.tasks.empty())
    {
        // Work still running in the background: "Continue" now, "Success"/"Failed" once it ends.
        KeepLinksFrom(frame.follow, *flow, "Continue");
    }
    else if (frame.loop)
    {
        // Tells AfterLinks that the loop state picked these links. When the node chose its own
        // output this stays false and the loop is not advanced.
        frame.loopLinks = true;
        frame.loopDoPass = LoopHasMore(node, frame.loop);
        KeepLinksFrom(frame.follow, *flow, frame.loopDoPass ? "Do" : "Continue");
    }
}

// Takes one link per call and leaves the stage unchanged, so the target and everything behind it
// finish before the next link is looked at: with links to B and C, the whole chain of B runs
// before C.
void FlowExecutor::FollowNextLink(FrameStack& frames, size_t& depth, Flow* flow)
{
    Frame& frame = frames[depth - 1];
    if (frame.cursor >= frame.follow.size())
    {
        frame.stage = FrameStage::AfterLinks;
        return;
    }
    const FlowLink& link = flow->links[frame.follow[frame.cursor++]];
    const bool debug = DebugOn();
    // A node that supplies its own line replaces the usual debug line with it and also silences
    // the warning about a missing target.
    const bool ownLine = !frame.choice.followLine.empty();

    if (ownLine)
    {
        if (debug)
            LogFlowDebug(frame.choice.followLine);
    }
    else if (debug)
    {
        LogFlowDebug("Following execution link: fromPin=" + link.fromPin + ", toNode=" + std::to_string(link.toNode) +
                     ", toPin=" + link.toPin);
    }

    FlowNode* target = IndexOf(flow).FindNode(*flow, link.toNode);
    if (!target)
    {
        if (!ownLine && !frame.loopLinks)
        {
            Logger::Instance().LogFlow(LogLevelWarn,
                                       "Connected node not found for link to node " + std::to_string(link.toNode));
        }
        return;
    }
    if (debug)
        LogFlowDebug("Executing connected node: " + target->type + " (" + std::to_string(target->id) + ")");
    if (IsExecuting(flow, target->id))
    {
        // A cycle, or a loop body linking back into its loop node, which drives the loop itself.
        if (debug)
            LogFlowDebug("Node " + std::to_string(target->id) + " is already being executed, skipping");
        return;
    }
    PushFrame(frames, depth, target, flow); // invalidates `frame`
}

// Reached each time the planned links are used up. A loop that has just done a "Do" pass is
// advanced and planned again; after its "Continue" pass loopDoPass is false and the frame can end.
void FlowExecutor::AfterLinks(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                              const std::string& cacheDirectory)
{
    if (frame.loop && frame.loopLinks && frame.loopDoPass)
    {
        // Advance the loop in place: the node is re-entered from its body, not started again,
        // and the native stack does not grow with the iterations.
        if (LoopHasMore(frame.node, frame.loop) && DebugOn())
            LogFlowDebug("Loop has more iterations, re-executing loop node");
        // True means the advance failed. The frame then ends without following "Continue".
        if (RunNodeBody(frame, flow, flowsDirectory, cacheDirectory, true))
        {
            // An advance that failed would otherwise repeat the same item forever.
            frame.stage = FrameStage::Done;
            return;
        }
        PlanLinks(frame, flow);
        return;
    }
    // The completion links bring the frame back here a second time; tasksFinished lets it end then
    // instead of waiting for the same tasks again.
    if (!frame.tasks.empty() && !frame.tasksFinished)
    {
        PlanBackgroundCompletion(frame, flow, flowsDirectory, cacheDirectory);
        return;
    }
    frame.stage = FrameStage::Done;
}

// Waits for the node's tasks, then sends the frame through the Links stage once more with the
// outputs that depend on how the work ended.
void FlowExecutor::PlanBackgroundCompletion(Frame& frame, Flow* flow, const std::string& flowsDirectory,
                                            const std::string& cacheDirectory)
{
    bool succeeded = true;
    for (const std::shared_ptr<BackgroundTask>& task : frame.tasks)
        succeeded = WaitForBackgroundTask(task) && succeeded;
    frame.tasksFinished = true;

    frame.follow.clear();
    frame.cursor = 0;
    frame.loopLinks = false;
    frame.stage = FrameStage::Links;
    // Collected anew because the list was cut down to the links followed in the meantime.
    CollectExecutionLinks(flow, frame.node->id, frame.definition.get(), frame.follow);
    // Clears the choice made before the wait, so the test below sees only what the handler picks
    // now.
    frame.choice.Reset();
    if (frame.handler)
    {
        const NodeExecutionContext context = MakeContext(frame, flow, flowsDirectory, cacheDirectory);
        frame.handler->ChooseAfterBackgroundWork(context, succeeded, frame.choice);
    }
    // Applies when there is no handler or it left the decision open.
    if (!frame.choice.chosen)
        frame.choice.Choose(succeeded ? "Success" : "Failed");
    KeepLinksFrom(frame.follow, *flow, frame.choice.pin);
}

// The loop's progress is kept in the session state under the node's id, not in the frame; any
// missing piece reads as no more items.
bool FlowExecutor::LoopHasMore(const FlowNode* node, const LoopNodeType* loop) const
{
    if (!node || !m_SessionState || !loop)
        return false;
    return loop->HasMoreIterations(*m_SessionState, node->id);
}

bool FlowExecutor::LoopHasMoreIterations(const FlowNode* node) const
{
    if (!node || !m_Registry)
        return false;
    const std::shared_ptr<BaseNodeType> handler = m_Registry->GetExecutionHandler(node->type);
    // The cast gives null for a missing handler and for a type that is not a loop, and LoopHasMore
    // answers false to both.
    return LoopHasMore(node, dynamic_cast<const LoopNodeType*>(handler.get()));
}
