#pragma once

#include <cstdint>
#include <vector>

#include "engine/NodeDefinition.h"

class Flow;
struct FlowLink;
struct NodeExecutionContext;

// The interface of a node type. One instance serves every node of its type in every flow, on any
// run thread, so Execute keeps no per-node state in the object: that lives in the node's
// properties or the session state.
class BaseNodeType
{
public:
    BaseNodeType() = default;
    virtual ~BaseNodeType() = default;

    virtual const NodeDefinition& GetDefinition() const = 0;
    virtual NodeDefinition& GetDefinition() = 0;

    // Returns success; a failing node writes "TypeId: message" into the context's error slot.
    virtual bool Execute(const NodeExecutionContext& context) = 0;

    // Hooks for plugin node types; the engine itself only calls Execute.
    virtual void OnPreExecute(const NodeExecutionContext& context) {}
    virtual void OnPostExecute(const NodeExecutionContext& context, bool success) {}

    // An event node at which ExecuteFlow may begin a run.
    virtual bool IsFlowEntry() const { return false; }
    // Whether a failing Execute has logged its failure itself, so the executor adds no line of its own.
    virtual bool ReportsOwnFailures() const { return false; }

    // The flow's links, in link order, that leave the node from one of the definition's declared
    // execution outputs; links from data pins or undeclared "exec_out_" pins are left out.
    static std::vector<FlowLink*> GetExecutionOutputLinks(Flow* flow, int32_t nodeId, const NodeDefinition* definition);
};
