/*
 * Defines small node types whose runs tests can follow through a shared trace of node ids. Step
 * and Value are lambdas wrapped in a handler, while TestLoop is a loop type that keeps its
 * position in the session state. Registration gives the registry a definition and an execution
 * handler under the same type id. Step and Value steer themselves by node properties, so one type
 * covers success, failure and exceptions.
 */
#include "support/engine/TestNodeTypes.h"

#include <memory>
#include <stdexcept>

#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"

LambdaNodeType::LambdaNodeType(NodeDefinition definition, Body body)
    : BuiltinNodeType(std::move(definition)), m_Body(std::move(body))
{
}

bool LambdaNodeType::Execute(const NodeExecutionContext& context) { return m_Body(context); }

void RegisterLambdaNodeType(NodeRegistry& registry, NodeDefinition definition, LambdaNodeType::Body body)
{
    // Copied first, because the definition is moved from in the call that also needs its type.
    const std::string type = definition.type;
    registry.RegisterNodeDefinition(std::make_shared<NodeDefinition>(definition));
    registry.RegisterExecutionHandler(type, std::make_shared<LambdaNodeType>(std::move(definition), std::move(body)));
}

namespace
{
// A missing property reads as empty, so setting a property to "" is the same as leaving it out.
std::string Property(const NodeExecutionContext& context, const std::string& name)
{
    auto it = context.node->properties.find(name);
    return it == context.node->properties.end() ? std::string() : it->second;
}
}

// The handlers store the raw pointer, so the vector must outlive their executions. Step and Value
// need it non-null; TestLoop accepts null.
void RegisterTestNodeTypes(NodeRegistry& registry, std::vector<int32_t>* trace)
{
    RegisterLambdaNodeType(registry,
                           {.type = "Step",
                            .name = "Step",
                            .category = "Test",
                            .inputs = {{"Input", "string"}},
                            .outputs = {{"Output", "string"}},
                            .executionInputs = {kExecIn},
                            .executionOutputs = {kExecOut},
                            .color = {1, 2, 3}},
                           [trace](const NodeExecutionContext& context) {
                               // Recorded before the outcome is decided, so a step that throws or
                               // fails is in the trace too.
                               trace->push_back(context.node->id);
                               // The checks run in order: Throw wins over Fail, and Fail over
                               // Silent.
                               if (!Property(context, "Throw").empty())
                                   throw std::runtime_error(Property(context, "Throw"));
                               if (!Property(context, "Fail").empty())
                                   return FailNode(context, "Step: " + Property(context, "Fail"));
                               if (!Property(context, "Silent").empty())
                                   return false;
                               const std::string value = Property(context, "Value");
                               context.SetOutput("Output", value.empty() ? context.GetInput("Input", "") : value);
                               return true;
                           });
    RegisterLambdaNodeType(
        registry,
        {.type = "Value", .name = "Value", .category = "Test", .outputs = {{"Output", "string"}}, .color = {1, 2, 3}},
        [trace](const NodeExecutionContext& context) {
            trace->push_back(context.node->id);
            context.SetOutput("Output", Property(context, "Value"));
            return true;
        });
    registry.RegisterNodeDefinition(std::make_shared<NodeDefinition>(TestLoopNodeType::Definition()));
    registry.RegisterExecutionHandler("TestLoop", std::make_shared<TestLoopNodeType>(trace));
}

TestLoopNodeType::TestLoopNodeType(std::vector<int32_t>* trace) : LoopNodeType(Definition()), m_Trace(trace) {}

NodeDefinition TestLoopNodeType::Definition()
{
    return {.type = "TestLoop",
            .name = "Test Loop",
            .category = "Test",
            .inputs = {{"Count", "integer"}},
            .outputs = {{"Index", "integer"}},
            .executionInputs = {kExecIn, kExecContinue},
            .executionOutputs = {kExecDo, kExecContinue},
            .color = {1, 2, 3}};
}

// With Count "2", Start publishes "0", the first re-entry publishes "1", and the second stores
// index 2 and publishes nothing, after which HasMoreIterations is false.
bool TestLoopNodeType::ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry)
{
    if (m_Trace)
        m_Trace->push_back(context.node->id);
    SessionState& state = *context.sessionState;
    // The node id in the key keeps several loops in one session apart.
    const std::string prefix = "testloop_" + std::to_string(context.node->id);
    double index = 0.0;
    // The leading "0" lets an empty Count parse as 0 instead of throwing. "3" becomes "03", still
    // 3, and "-1" becomes "0-1", of which stod reads only the 0.
    if (entry == LoopEntry::Start)
        state.SetNumber(prefix + "_count", std::stod("0" + context.GetInput("Count", "0")));
    else
        index = state.GetNumber(prefix + "_index", 0.0) + 1.0;
    // Stored even when it is past the end, since HasMoreIterations compares this value with the
    // count.
    state.SetNumber(prefix + "_index", index);
    if (index < state.GetNumber(prefix + "_count", 0.0))
        context.SetOutput("Index", std::to_string(static_cast<long long>(index)));
    return true;
}

// A loop that never started has neither key, and 0 < 0 reports no iterations.
bool TestLoopNodeType::HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const
{
    const std::string prefix = "testloop_" + std::to_string(nodeId);
    return sessionState.GetNumber(prefix + "_index", 0.0) < sessionState.GetNumber(prefix + "_count", 0.0);
}
