#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/BuiltinNodeType.h"
#include "engine/LoopNodeType.h"

class NodeRegistry;

// A node type whose behaviour a test supplies as a function.
class LambdaNodeType : public BuiltinNodeType
{
public:
    using Body = std::function<bool(const NodeExecutionContext&)>;
    LambdaNodeType(NodeDefinition definition, Body body);
    bool Execute(const NodeExecutionContext& context) override;

private:
    Body m_Body;
};

void RegisterLambdaNodeType(NodeRegistry& registry, NodeDefinition definition, LambdaNodeType::Body body);

// Registers the test node types, which append the id of every node they execute to `trace`:
// - "Step": exec "In" -> "Out"; publishes "Output" (its "Value" property, else its "Input");
//   fails with "Step: " + its "Fail" property, returns false silently with "Silent", throws
//   with "Throw".
// - "Value": a pure data node publishing its "Value" property as "Output".
// - "TestLoop": a loop over 0 .. "Count" - 1, publishing "Index" (see TestLoopNodeType).
void RegisterTestNodeTypes(NodeRegistry& registry, std::vector<int32_t>* trace);

// Counts from 0 to Count - 1; keeps its position under "testloop_<id>_index" and its length
// under "testloop_<id>_count". Execution inputs "In" and "Continue", outputs "Do" and "Continue".
class TestLoopNodeType : public LoopNodeType
{
public:
    explicit TestLoopNodeType(std::vector<int32_t>* trace = nullptr);
    static NodeDefinition Definition();

    bool ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry) override;
    bool HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const override;

private:
    std::vector<int32_t>* m_Trace;
};
