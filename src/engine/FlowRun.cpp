#include "engine/FlowRun.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/Check.h"
#include "core/Logger.h"
#include "engine/AsyncNodeType.h"
#include "engine/BaseNodeType.h"
#include "engine/ExecutionRecord.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowIndex.h"
#include "engine/FlowNodeTypes.h"
#include "engine/LoopNodeType.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

namespace
{
constexpr std::string_view kExecOutPrefix = "exec_out_";

bool DebugOn() { return Logger::Instance().GetLevel() >= LogLevelDebug; }

void LogFlowDebug(const std::string& message) { Logger::Instance().LogFlow(LogLevelDebug, message); }

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", seconds);
    return buffer;
}

// Whether a link's source pin is "exec_out_" + pin.
bool LeavesFrom(const std::string& from, std::string_view pin)
{
    return from.size() == kExecOutPrefix.size() + pin.size() &&
           from.compare(0, kExecOutPrefix.size(), kExecOutPrefix) == 0 &&
           from.compare(kExecOutPrefix.size(), std::string::npos, pin) == 0;
}

// Keeps the links that leave from "exec_out_" + pin.
template <typename LinkList>
void KeepLinksFrom(LinkList& follow, const Flow& flow, std::string_view pin)
{
    size_t kept = 0;
    for (const auto& planned : follow)
    {
        if (LeavesFrom(flow.links[planned.index].fromPin, pin))
            follow[kept++] = planned;
    }
    follow.resize(kept);
}
} // namespace

// The links one frame follows, in link-list order: the few a node usually has are kept in place,
// so a frame costs no allocation for them.
class FlowRun::FollowList
{
public:
    size_t size() const { return m_Size; }
    const PlannedLink* begin() const { return Data(); }
    const PlannedLink* end() const { return Data() + m_Size; }
    const PlannedLink& operator[](size_t index) const { return Data()[index]; }
    PlannedLink& operator[](size_t index) { return Data()[index]; }
    void clear()
    {
        m_Size = 0;
        m_Heap.clear();
    }
    void push_back(const PlannedLink& link)
    {
        if (m_Size < kInPlace)
            m_InPlace[m_Size] = link;
        else
        {
            if (m_Size == kInPlace)
                m_Heap.assign(m_InPlace, m_InPlace + kInPlace);
            m_Heap.push_back(link);
        }
        ++m_Size;
    }
    // Keeps the first `count` links.
    void resize(size_t count)
    {
        if (count >= m_Size)
            return;
        if (m_Size > kInPlace && count <= kInPlace)
            std::copy(m_Heap.begin(), m_Heap.begin() + static_cast<ptrdiff_t>(count), m_InPlace);
        if (count > kInPlace)
            m_Heap.resize(count);
        else
            m_Heap.clear();
        m_Size = static_cast<uint32_t>(count);
    }

private:
    static constexpr uint32_t kInPlace = 3;
    // Up to kInPlace links live in place; more live all on the heap.
    const PlannedLink* Data() const { return m_Size > kInPlace ? m_Heap.data() : m_InPlace; }
    PlannedLink* Data() { return m_Size > kInPlace ? m_Heap.data() : m_InPlace; }

    PlannedLink m_InPlace[kInPlace] = {};
    uint32_t m_Size = 0;
    std::vector<PlannedLink> m_Heap;
};

// One node execution in progress. Frames live in a FrameStack that is reused as the stack grows
// and shrinks, so their link lists keep their capacity across nodes and a deep chain never moves them.
struct FlowRun::Frame
{
    FlowNode* node = nullptr;
    int32_t nodeId = 0;
    // The flow's structure revision when `node` and `follow` were looked up.
    uint64_t revision = 0;
    std::shared_ptr<const NodeDefinition> definition;
    std::shared_ptr<BaseNodeType> handler;
    LoopNodeType* loop = nullptr;
    std::chrono::steady_clock::time_point start;
    std::vector<std::shared_ptr<BackgroundTasks::Task>> tasks;
    ExecutionChoice choice; // what the node chose for the links being followed
    FollowList follow;      // in link-list order
    uint32_t cursor = 0;    // the next of `follow`
    Stage stage = Stage::Done;
    bool loopDoPass = false;
    bool loopLinks = false; // following a loop node's body or completion links
    bool tasksFinished = false;
    bool result = true;
};

// The frames of a run, in blocks that never move: a first small one for the usual short stack,
// then blocks of 64, so a deep chain allocates once per 64 nodes instead of once or twice per node,
// and a frame stays where it is while frames above it come and go.
class FlowRun::FrameStack
{
public:
    size_t size() const { return m_Size; }
    Frame& operator[](size_t index) { return At(index); }
    void emplace_back()
    {
        if (m_Size == Capacity())
            m_Blocks.push_back(std::make_unique<Frame[]>(m_Blocks.empty() ? kFirstBlockFrames : kBlockFrames));
        ++m_Size;
    }

private:
    static constexpr size_t kFirstBlockFrames = 4;
    static constexpr size_t kBlockFrames = 64;

    size_t Capacity() const { return m_Blocks.empty() ? 0 : kFirstBlockFrames + (m_Blocks.size() - 1) * kBlockFrames; }
    Frame& At(size_t index)
    {
        if (index < kFirstBlockFrames)
            return m_Blocks[0][index];
        index -= kFirstBlockFrames;
        return m_Blocks[1 + index / kBlockFrames][index % kBlockFrames];
    }

    std::vector<std::unique_ptr<Frame[]>> m_Blocks;
    size_t m_Size = 0;
};

FlowRun::FlowRun(const NodeExecutionContext& services, BackgroundTasks& tasks, Flow* flow, int32_t triggerNodeId,
                 std::string triggerType)
    : m_Services(services),
      m_Tasks(tasks),
      m_TriggerNodeId(triggerNodeId),
      m_TriggerType(std::move(triggerType)),
      m_Frames(std::make_unique<FrameStack>())
{
    m_Executing.reserve(flow->nodes.size()); // a chain holds every node at once
}

FlowRun::~FlowRun() { ReleaseSecrets(); }

void FlowRun::NoteSecret(const std::string& value)
{
    if (value.size() < SecretMask::kMinSecretLength || m_DeclaredSecrets.Holds(value))
        return;
    m_DeclaredSecrets.AddValue(value);
    Logger& logger = Logger::Instance();
    logger.AddRedaction(value);
    m_LoggerRedactions.push_back(value);
    // A password inside the value (a proxy address's) is a secret of its own wherever it goes.
    for (std::string& password : SecretMask::PasswordsIn(value))
    {
        logger.AddRedaction(password);
        m_LoggerRedactions.push_back(std::move(password));
    }
}

void FlowRun::NoteSecretInputs(const NodeDefinition& definition, const NodeExecutionContext& context)
{
    for (const PinDefinition& pin : definition.inputs)
    {
        if (pin.secret)
            NoteSecret(context.GetInput(pin.name, ""));
    }
}

void FlowRun::NoteSecretOutputs(const NodeDefinition& definition, int32_t nodeId)
{
    for (const PinDefinition& pin : definition.outputs)
    {
        if (pin.secret)
            NoteSecret(m_Services.sessionState->GetString(OutputKey(nodeId, pin.name), ""));
    }
}

void FlowRun::CollectSecretOutputs(const Flow& flow)
{
    for (const FlowNode& node : flow.nodes)
    {
        const std::shared_ptr<const NodeDefinition> definition = m_Services.registry->GetNodeDefinition(node.type);
        if (definition)
            NoteSecretOutputs(*definition, node.id);
    }
}

void FlowRun::ReleaseSecrets()
{
    Logger& logger = Logger::Instance();
    for (const std::string& value : m_LoggerRedactions)
        logger.RemoveRedaction(value);
    m_LoggerRedactions.clear();
}

void FlowRun::RecordFailure(const std::string& text)
{
    m_LastNodeFailure = text;
    ++m_FailedNodeCount;
}

void FlowRun::RecordStop()
{
    if (m_Stopped)
        return;
    m_Stopped = true;
    RecordFailure(FlowExecutor::kStoppedMessage);
    Logger::Instance().LogFlow(LogLevelWarn, FlowExecutor::kStoppedMessage);
}

bool FlowRun::StopRequested() const { return m_Services.executor && m_Services.executor->StopRequested(); }

void FlowRun::LogNodeFailure(Frame& frame, Flow& flow, const std::string& error)
{
    if (!frame.handler->ReportsOwnFailures())
        Logger::Instance().LogFlow(LogLevelError, "Node execution failed for " + TypeOf(frame, flow) + ": " + error);
}

void FlowRun::RecordNodeFailure(Frame& frame, Flow& flow, double seconds, const std::string& error)
{
    // The record says the node failed either way; only a failure the flow leaves unhandled fails
    // the run.
    if (ChosenOutputHasLinks(frame, flow))
        m_LastHandledFailure = error;
    else
        RecordFailure(error);
    m_Services.executionRecord->AddLogEntry(frame.nodeId, false, seconds, error);
}

bool FlowRun::ChosenOutputHasLinks(const Frame& frame, Flow& flow)
{
    if (!frame.choice.chosen || frame.choice.pin.empty())
        return false;
    for (uint32_t i : IndexOf(&flow).LinksFrom(frame.nodeId))
    {
        if (LeavesFrom(flow.links[i].fromPin, frame.choice.pin))
            return true;
    }
    return false;
}

void FlowRun::ReleaseWalk()
{
    m_Frames = std::make_unique<FrameStack>();
    m_Depth = 0;
    m_Executing = {};
    m_Indexes.clear();
    m_LastIndexedFlow = nullptr;
    m_LastIndex = nullptr;
    m_Loops.clear();
}

bool FlowRun::IsExecuting(const Flow* flow, int32_t nodeId) const { return m_Executing.count({flow, nodeId}) != 0; }

const std::string& FlowRun::OutputKey(int32_t nodeId, const std::string& pin)
{
    AssignNodeOutputKey(m_KeyScratch, nodeId, pin);
    return m_KeyScratch;
}

const FlowIndex& FlowRun::IndexOf(const Flow* flow)
{
    if (flow != m_LastIndexedFlow)
    {
        std::unique_ptr<FlowIndex>& index = m_Indexes[flow];
        if (!index)
            index = std::make_unique<FlowIndex>();
        m_LastIndexedFlow = flow;
        m_LastIndex = index.get();
    }
    if (!m_LastIndex->Matches(*flow))
        m_LastIndex->Build(*flow);
    return *m_LastIndex;
}

LoopNodeType* FlowRun::AsLoop(const std::shared_ptr<BaseNodeType>& handler)
{
    if (!handler)
        return nullptr;
    const auto [found, added] = m_Loops.try_emplace(handler.get());
    if (added)
        found->second = {handler, dynamic_cast<LoopNodeType*>(handler.get())};
    return found->second.second;
}

bool FlowRun::ExecuteNode(FlowNode* node, Flow* flow, const RunPaths& paths)
{
    if (!node || !m_Services.registry)
        return false;
    if (IsExecuting(flow, node->id))
    {
        if (DebugOn())
            LogFlowDebug("Node " + std::to_string(node->id) + " is already being executed, skipping");
        return true;
    }

    // Frames of this call lie above `base`; below it are those of the node that made the call.
    const size_t base = m_Depth;
    bool rootResult = true;
    PushFrame(node, flow);
    try
    {
        while (m_Depth > base)
        {
            if (StopRequested())
            {
                // A stopped run follows no further link, whatever node it was in.
                RecordStop();
                Unwind(base, flow);
                break;
            }
            Frame& frame = (*m_Frames)[m_Depth - 1];
            if (frame.revision != flow->StructureRevision())
                Refresh(frame, *flow);
            switch (frame.stage)
            {
            case Stage::Dependencies:
                RunDependencies(flow);
                break;
            case Stage::Run:
                RunNodeBody(frame, flow, paths, false);
                PlanLinks(frame, flow);
                break;
            case Stage::Links:
                FollowNextLink(flow);
                break;
            case Stage::AfterLinks:
                AfterLinks(frame, flow, paths);
                break;
            case Stage::Done:
                m_Executing.erase({flow, frame.nodeId});
                if (m_Depth == base + 1)
                    rootResult = frame.result;
                --m_Depth;
                break;
            }
        }
    }
    catch (const NodeExecutionError&)
    {
        Unwind(base, flow);
        throw;
    }
    catch (const std::exception& error)
    {
        // The node on top of the stack is the one whose execution threw.
        Frame& top = (*m_Frames)[m_Depth - 1];
        const std::string message =
            "Exception in node " + TypeOf(top, *flow) + " (" + std::to_string(top.nodeId) + "): " + error.what();
        m_Services.executionRecord->AddLogEntry(top.nodeId, false, SecondsSince(top.start), message);
        Unwind(base, flow);
        throw NodeExecutionError(message);
    }
    return rootResult;
}

void FlowRun::Unwind(size_t base, const Flow* flow)
{
    for (size_t i = base; i < m_Depth; ++i)
        m_Executing.erase({flow, (*m_Frames)[i].nodeId});
    m_Depth = base;
}

void FlowRun::PushFrame(FlowNode* node, Flow* flow)
{
    if (m_Depth == m_Frames->size())
        m_Frames->emplace_back();
    Frame& frame = (*m_Frames)[m_Depth++];
    frame.node = node;
    frame.nodeId = node->id;
    frame.revision = flow->StructureRevision();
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

    m_Executing.emplace(flow, node->id);
    ++m_ExecutedNodeCount;
    frame.start = std::chrono::steady_clock::now();

    frame.definition = DefinitionOf(flow, node->type);
    if (!frame.definition)
    {
        std::string& error = *m_Services.error;
        error = "Node definition not found: " + node->type;
        RecordFailure(error);
        m_Services.executionRecord->AddLogEntry(node->id, false, 0.0, error);
        Logger::Instance().LogFlow(LogLevelError, "Node definition missing for " + node->type);
        frame.result = false;
        frame.stage = Stage::Done;
        return;
    }
    frame.stage = Stage::Dependencies;
}

void FlowRun::Refresh(Frame& frame, Flow& flow)
{
    const FlowIndex& index = IndexOf(&flow);
    frame.node = index.FindNode(flow, frame.nodeId);
    frame.revision = flow.StructureRevision();
    if (frame.stage == Stage::Links)
    {
        // The links still to follow are found again by id; those that were removed are passed over.
        FollowList remaining;
        for (size_t i = frame.cursor; i < frame.follow.size(); ++i)
        {
            const int32_t id = frame.follow[i].id;
            const auto found = std::find_if(flow.links.begin(), flow.links.end(),
                                            [id](const FlowLink& link) { return link.id == id; });
            if (found != flow.links.end())
                remaining.push_back({static_cast<uint32_t>(found - flow.links.begin()), id});
        }
        frame.follow = std::move(remaining);
        frame.cursor = 0;
    }
    // A node removed from its flow takes nothing more of the run.
    if (!frame.node)
        frame.stage = Stage::Done;
}

const std::string& FlowRun::TypeOf(Frame& frame, Flow& flow)
{
    if (frame.revision != flow.StructureRevision())
        Refresh(frame, flow);
    return frame.node ? frame.node->type : frame.definition->type;
}

void FlowRun::RunDependencies(Flow* flow)
{
    Frame& frame = (*m_Frames)[m_Depth - 1];
    const FlowIndex& index = IndexOf(flow);
    SessionState& state = *m_Services.sessionState;
    const std::vector<PinDefinition>& inputs = frame.definition->inputs;
    while (frame.cursor < inputs.size())
    {
        const PinDefinition& pin = inputs[frame.cursor++];
        // Only the first link into a pin counts.
        const FlowLink* link = index.FirstLinkInto(*flow, frame.nodeId, pin.name);
        if (!link)
            continue;
        FlowNode* source = index.FindNode(*flow, link->fromNode);
        if (!source || IsExecuting(flow, source->id))
            continue;
        if (state.Contains(OutputKey(source->id, link->fromPin)))
            continue;
        const std::shared_ptr<const NodeDefinition> sourceDefinition = DefinitionOf(flow, source->type);
        if (!sourceDefinition)
            continue;
        // A source that published any output has run already.
        bool published = false;
        for (const PinDefinition& output : sourceDefinition->outputs)
        {
            if (state.Contains(OutputKey(source->id, output.name)))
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
                         ") before " + frame.node->type + " (" + std::to_string(frame.nodeId) + ")");
        }
        PushFrame(source, flow); // `frame` is no longer the top frame
        return;
    }
    frame.stage = Stage::Run;
}

NodeExecutionContext FlowRun::MakeContext(Frame& frame, Flow* flow, const RunPaths& paths)
{
    NodeExecutionContext context = m_Services;
    context.node = frame.node;
    context.flow = flow;
    context.flowsDir = &paths.flowsDirectory;
    context.cacheDir = &paths.cacheDirectory;
    context.choice = &frame.choice;
    context.index = &IndexOf(flow);
    context.failedNodeCount = &m_FailedNodeCount;
    return context;
}

bool FlowRun::RunNodeBody(Frame& frame, Flow* flow, const RunPaths& paths, bool reentered)
{
    if (reentered)
    {
        ++m_ExecutedNodeCount;
        frame.start = std::chrono::steady_clock::now();
    }
    else
    {
        frame.handler = HandlerOf(flow, frame.node->type);
        frame.loop = AsLoop(frame.handler);
    }

    // Each node starts with an empty error slot, so a failure is never blamed on the wrong node.
    std::string& error = *m_Services.error;
    error.clear();
    frame.choice.Reset();
    const uint64_t tasksBefore = m_Tasks.StartedCount();
    bool failed = false;

    if (frame.handler)
    {
        const NodeExecutionContext context = MakeContext(frame, flow, paths);
        VESK_CHECK(context.node && context.flow && context.sessionState,
                   "a node executed by a run always has its node, its flow and the session state");
        // Known before the node runs, so that nothing it logs shows them.
        NoteSecretInputs(*frame.definition, context);
        bool succeeded = false;
        if (frame.loop)
            succeeded = frame.loop->ExecuteLoop(context, reentered ? LoopNodeType::LoopEntry::Next
                                                                   : LoopNodeType::LoopEntry::Start);
        else
            succeeded = frame.handler->Execute(context);
        NoteSecretOutputs(*frame.definition, frame.nodeId);

        // A node that reports failure has failed, whether or not it said why.
        if (!succeeded)
        {
            if (error.empty())
                error = TypeOf(frame, *flow) + " failed";
            failed = true;
            LogNodeFailure(frame, *flow, error);
        }
    }

    const double duration = SecondsSince(frame.start);
    if (failed)
    {
        RecordNodeFailure(frame, *flow, duration, error);
    }
    else
    {
        m_Services.executionRecord->AddLogEntry(frame.nodeId, true, duration, std::string());
    }

    // An event node logs its own line when it fires; the executor adds only its debug timing.
    if (DebugOn())
        LogFlowDebug("Executed node " + TypeOf(frame, *flow) + " (" + std::to_string(frame.nodeId) + ") in " +
                     SecondsText(duration) + "s");

    if (m_Tasks.StartedCount() != tasksBefore)
        m_Tasks.CollectStartedSince(tasksBefore, flow, frame.nodeId, frame.tasks);
    return failed;
}

void FlowRun::CollectExecutionLinks(Flow* flow, int32_t nodeId, const NodeDefinition* definition, FollowList& out)
{
    const bool debug = DebugOn();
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
                LogFlowDebug("Found execution link: fromPin=" + link.fromPin +
                             ", toNode=" + std::to_string(link.toNode));
            out.push_back({i, link.id});
        }
    }
}

bool FlowRun::CollectFrameLinks(Frame& frame, Flow* flow)
{
    frame.follow.clear();
    frame.cursor = 0;
    frame.loopLinks = false;
    frame.stage = Stage::Links;
    if (frame.revision != flow->StructureRevision())
        Refresh(frame, *flow);
    if (!frame.node)
        return false;
    CollectExecutionLinks(flow, frame.nodeId, frame.definition.get(), frame.follow);
    return true;
}

void FlowRun::PlanLinks(Frame& frame, Flow* flow)
{
    if (!CollectFrameLinks(frame, flow))
        return;
    if (DebugOn())
    {
        LogFlowDebug("Found " + std::to_string(frame.follow.size()) + " outgoing execution links from node " +
                     std::to_string(frame.nodeId));
    }

    if (frame.choice.chosen)
    {
        KeepLinksFrom(frame.follow, *flow, frame.choice.pin);
    }
    else if (frame.loop)
    {
        frame.loopLinks = true;
        frame.loopDoPass = LoopHasMore(frame.node, frame.loop);
        KeepLinksFrom(frame.follow, *flow, LoopNodeType::OutputToFollow(frame.loopDoPass));
    }
}

void FlowRun::FollowNextLink(Flow* flow)
{
    Frame& frame = (*m_Frames)[m_Depth - 1];
    if (frame.cursor >= frame.follow.size())
    {
        frame.stage = Stage::AfterLinks;
        return;
    }
    const FlowLink& link = flow->links[frame.follow[frame.cursor++].index];
    const bool debug = DebugOn();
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
    PushFrame(target, flow); // `frame` is no longer the top frame
}

void FlowRun::AfterLinks(Frame& frame, Flow* flow, const RunPaths& paths)
{
    if (frame.loop && frame.loopLinks && frame.loopDoPass)
    {
        // Advance the loop in place: the node is re-entered from its body, not started again,
        // and the native stack does not grow with the iterations.
        if (LoopHasMore(frame.node, frame.loop) && DebugOn())
            LogFlowDebug("Loop has more iterations, re-executing loop node");
        if (RunNodeBody(frame, flow, paths, true))
        {
            // An advance that failed would otherwise repeat the same item forever.
            frame.stage = Stage::Done;
            return;
        }
        PlanLinks(frame, flow);
        return;
    }
    if (!frame.tasks.empty() && !frame.tasksFinished)
    {
        PlanBackgroundCompletion(frame, flow, paths);
        return;
    }
    frame.stage = Stage::Done;
}

void FlowRun::PlanBackgroundCompletion(Frame& frame, Flow* flow, const RunPaths& paths)
{
    bool succeeded = true;
    for (const std::shared_ptr<BackgroundTasks::Task>& task : frame.tasks)
        succeeded = m_Tasks.Await(task, *m_Services.sessionState) && succeeded;
    frame.tasksFinished = true;
    if (!CollectFrameLinks(frame, flow))
        return;
    // Only an asynchronous node type starts background work, and it names what follows it.
    frame.choice.Reset();
    if (auto* async = dynamic_cast<AsyncNodeType*>(frame.handler.get()))
    {
        // A failure the node reports now counts as one reported by Execute.
        std::string& error = *m_Services.error;
        error.clear();
        async->ChooseAfterBackgroundWork(MakeContext(frame, flow, paths), succeeded, frame.choice);
        if (!succeeded && error.empty())
            error = TypeOf(frame, *flow) + " failed";
        if (!error.empty())
        {
            LogNodeFailure(frame, *flow, error);
            RecordNodeFailure(frame, *flow, SecondsSince(frame.start), error);
        }
    }
    if (frame.choice.chosen)
        KeepLinksFrom(frame.follow, *flow, frame.choice.pin);
}

bool FlowRun::LoopHasMore(const FlowNode* node, const LoopNodeType* loop) const
{
    if (!node || !loop)
        return false;
    return loop->HasMoreIterations(*m_Services.sessionState, node->id);
}

std::shared_ptr<const NodeDefinition> FlowRun::DefinitionOf(const Flow* flow, const std::string& typeId) const
{
    if (flow->ownNodeTypes)
        if (std::shared_ptr<const NodeDefinition> own = flow->ownNodeTypes->FindDefinition(typeId))
            return own;
    return m_Services.registry->GetNodeDefinition(typeId);
}

std::shared_ptr<BaseNodeType> FlowRun::HandlerOf(const Flow* flow, const std::string& typeId) const
{
    // A type the flow defines runs as the flow defines it, even where the registry has a script.
    if (flow->ownNodeTypes && flow->ownNodeTypes->FindDefinition(typeId))
    {
        if (m_Services.registry->HasExecutionHandler(typeId))
            return m_Services.registry->GetExecutionHandler(typeId);
        return flow->ownNodeTypes->ScriptHandler(typeId);
    }
    return m_Services.registry->ResolveExecutionHandler(typeId);
}
