#pragma once

// Shared by the executor's source files only: the state of one outermost run and its frame walk.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/RunPaths.h"
#include "engine/BackgroundTasks.h"
#include "engine/ExecutionChoice.h"
#include "engine/Flow.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SecretMask.h"

class BaseNodeType;
class FlowIndex;
class LoopNodeType;
struct NodeDefinition;

// Carries an exception out of node execution once its node has been recorded as failed, so that
// enclosing executions pass it on without recording it again.
class NodeExecutionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One outermost run: where it started, what it executed and what failed, and the frame walk that
// executes its nodes. Node execution is iterative (an explicit stack of frames), so neither long
// chains nor loop iterations grow the native stack; a nested run (a node starting a flow) walks on
// the same stack above the frames of the node that started it.
class FlowRun
{
public:
    // `services` holds what every node of the run reaches besides its node and flow: the
    // executor's registry, session state, record, error slot and the rest, which the executor owns
    // and the run only points at. The background work of asynchronous nodes goes to `tasks`.
    FlowRun(const NodeExecutionContext& services, BackgroundTasks& tasks, Flow* flow, int32_t triggerNodeId,
            std::string triggerType);
    ~FlowRun();
    FlowRun(const FlowRun&) = delete;
    FlowRun& operator=(const FlowRun&) = delete;

    // Executes one node of a flow with its data sources first and then everything its execution
    // links lead to. False only for a missing node or a type without a definition; a node that
    // fails still returns true (its failure is recorded). Throws NodeExecutionError when a node threw.
    bool ExecuteNode(FlowNode* node, Flow* flow, const RunPaths& paths);

    // Counts a failure that is no node's own (an exception that ended the run).
    void RecordFailure(const std::string& text);
    // Ends the run as stopped, once: a failure naming the stop. The walk calls it when it meets
    // the stop request; the executor when the request came after the walk's last look.
    void RecordStop();
    // Frees what only the walk needs (frames, lookups); the trigger and the counts stay.
    void ReleaseWalk();
    // The values the run's secret pins carried: inputs as their nodes read them, outputs as they
    // were written. Each stays hidden from log lines until ReleaseSecrets (or the run's end).
    const SecretMask& DeclaredSecrets() const { return m_DeclaredSecrets; }
    // Adds the secret outputs of `flow`'s nodes as they stand now (background work wrote some).
    void CollectSecretOutputs(const Flow& flow);
    // A value the run holds as secret from now on (a secret pin's, a key read from outside).
    void NoteSecret(const std::string& value);
    void ReleaseSecrets();

    int32_t GetTriggerNodeId() const { return m_TriggerNodeId; }
    const std::string& GetTriggerType() const { return m_TriggerType; }
    int GetExecutedNodeCount() const { return m_ExecutedNodeCount; }
    int GetFailedNodeCount() const { return m_FailedNodeCount; }
    // The error of the run's last failing node, or of the exception or stop that ended it.
    const std::string& GetLastNodeFailure() const { return m_LastNodeFailure; }
    // The error of the last node whose failure the flow took over along the chosen output's links.
    const std::string& GetLastHandledFailure() const { return m_LastHandledFailure; }
    // How many nested runs are open (a node starting a flow that starts a flow ...).
    int& NestingDepth() { return m_NestingDepth; }

private:
    enum class Stage
    {
        Dependencies,
        Run,
        Links,
        AfterLinks,
        Done,
    };
    // A link a frame is to follow: its position in the flow's links, and its id, by which it is
    // found again when the links changed meanwhile.
    struct PlannedLink
    {
        uint32_t index = 0;
        int32_t id = 0;
    };
    class FollowList;
    struct Frame;
    class FrameStack;

    void PushFrame(FlowNode* node, Flow* flow);
    void RunDependencies(Flow* flow);
    NodeExecutionContext MakeContext(Frame& frame, Flow* flow, const RunPaths& paths);
    // Executes the frame's node; true when it failed.
    bool RunNodeBody(Frame& frame, Flow* flow, const RunPaths& paths, bool reentered);
    // Starts following the node's execution links; false when the node is gone from its flow.
    bool CollectFrameLinks(Frame& frame, Flow* flow);
    void PlanLinks(Frame& frame, Flow* flow);
    void FollowNextLink(Flow* flow);
    void AfterLinks(Frame& frame, Flow* flow, const RunPaths& paths);
    void PlanBackgroundCompletion(Frame& frame, Flow* flow, const RunPaths& paths);
    // A node's failure, from its execution or from the end of its background work: logged (unless
    // the node logs its own) and entered in the record; counted for the run unless the flow
    // handles it (the node chose an output that has links).
    void LogNodeFailure(Frame& frame, Flow& flow, const std::string& error);
    void RecordNodeFailure(Frame& frame, Flow& flow, double seconds, const std::string& error);
    bool ChosenOutputHasLinks(const Frame& frame, Flow& flow);
    // Whether the run was asked to stop; the walk then follows nothing more.
    bool StopRequested() const;
    void CollectExecutionLinks(Flow* flow, int32_t nodeId, const NodeDefinition* definition, FollowList& out);
    // Nodes or links were added or removed since the frame looked them up: finds them again.
    void Refresh(Frame& frame, Flow& flow);
    void NoteSecretInputs(const NodeDefinition& definition, const NodeExecutionContext& context);
    void NoteSecretOutputs(const NodeDefinition& definition, int32_t nodeId);
    const std::string& TypeOf(Frame& frame, Flow& flow);
    // Leaves the frames above `base` after an exception.
    void Unwind(size_t base, const Flow* flow);
    bool LoopHasMore(const FlowNode* node, const LoopNodeType* loop) const;
    // A type's definition and handler as the flow sees them: its own node types first.
    std::shared_ptr<const NodeDefinition> DefinitionOf(const Flow* flow, const std::string& typeId) const;
    std::shared_ptr<BaseNodeType> HandlerOf(const Flow* flow, const std::string& typeId) const;
    // The handler as a loop node type, or null; asked once per handler, not per node.
    LoopNodeType* AsLoop(const std::shared_ptr<BaseNodeType>& handler);
    // The run's lookups over a flow, rebuilt when its nodes or links changed.
    const FlowIndex& IndexOf(const Flow* flow);
    bool IsExecuting(const Flow* flow, int32_t nodeId) const;
    const std::string& OutputKey(int32_t nodeId, const std::string& pin);

    NodeExecutionContext m_Services;
    BackgroundTasks& m_Tasks;
    int32_t m_TriggerNodeId;
    std::string m_TriggerType;
    int m_ExecutedNodeCount = 0;
    int m_FailedNodeCount = 0;
    std::string m_LastNodeFailure;
    std::string m_LastHandledFailure;
    bool m_Stopped = false;
    int m_NestingDepth = 0;

    std::unique_ptr<FrameStack> m_Frames;
    size_t m_Depth = 0;
    // Keyed by flow as well as id: a nested run of another flow reuses the same node ids.
    struct ExecutingKeyHash
    {
        // Node ids mostly come in sequence: keeping neighbours in neighbouring buckets keeps a
        // long chain's lookups in cache, where a scrambling hash sent each one to a random bucket.
        size_t operator()(const std::pair<const Flow*, int32_t>& key) const
        {
            return std::hash<const void*>()(key.first) * 31 + static_cast<uint32_t>(key.second);
        }
    };
    std::unordered_set<std::pair<const Flow*, int32_t>, ExecutingKeyHash> m_Executing;
    std::unordered_map<const Flow*, std::unique_ptr<FlowIndex>> m_Indexes;
    // The index asked for last: a walk asks for the same flow's several times per node.
    const Flow* m_LastIndexedFlow = nullptr;
    FlowIndex* m_LastIndex = nullptr;
    // Each handler is held while the run lasts, so no other handler can take its address.
    std::unordered_map<const BaseNodeType*, std::pair<std::shared_ptr<BaseNodeType>, LoopNodeType*>> m_Loops;
    std::string m_KeyScratch;
    SecretMask m_DeclaredSecrets;
    std::vector<std::string> m_LoggerRedactions; // released with the run
};
