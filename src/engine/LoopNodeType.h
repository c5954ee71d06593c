#pragma once

#include <cstdint>
#include <string>

#include "engine/BuiltinNodeType.h"
#include "engine/PinDefinition.h"

class SessionState;

// A node type whose body the executor repeats. The executor drives the iterations itself,
// without recursing per iteration: it executes the node with LoopEntry::Start when the node is
// entered from outside (which restarts any loop in progress), follows the body output while
// HasMoreIterations holds, then executes the node again with LoopEntry::Next to advance. Once
// HasMoreIterations is false after an execution, the completion output is followed, once.
class LoopNodeType : public BuiltinNodeType
{
public:
    enum class LoopEntry
    {
        Start, // entered from outside the loop
        Next,  // re-entered after a pass through the body
    };

    explicit LoopNodeType(NodeDefinition definition) : BuiltinNodeType(std::move(definition)) {}

    // A loop type's definition from its own fields: the execution pins are every loop's, "In" and
    // "Continue" in (entered from outside, re-entered from the body), kExecDo and kExecContinue out.
    static NodeDefinition LoopDefinition(NodeDefinition definition)
    {
        definition.executionInputs = {kExecIn, kExecContinue};
        definition.executionOutputs = {kExecDo, kExecContinue};
        return definition;
    }

    virtual bool ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry) = 0;

    // Whether the last execution of this node left an item for the body to process.
    virtual bool HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const = 0;

    // The output whose links follow an execution of a loop node: its body (kExecDo) while an item
    // is left for it, else its completion path (kExecContinue).
    static const std::string& OutputToFollow(bool itemLeft) { return itemLeft ? kExecDo.name : kExecContinue.name; }

    // A plain execution (for example from a script) always starts a loop.
    bool Execute(const NodeExecutionContext& context) override { return ExecuteLoop(context, LoopEntry::Start); }
};
