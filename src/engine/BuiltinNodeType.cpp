#include "engine/BuiltinNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

std::unique_ptr<NodeDefinition> MakeNodeDefinition()
{
    return std::make_unique<NodeDefinition>();
}

NodeDefinition DescribeNodeType(std::string type, std::string name, std::string category,
                                std::vector<PinDefinition> inputs, std::vector<PinDefinition> outputs,
                                std::vector<PinDefinition> executionInputs,
                                std::vector<PinDefinition> executionOutputs, std::vector<int32_t> color)
{
    NodeDefinition definition;
    definition.type = std::move(type);
    definition.name = std::move(name);
    definition.category = std::move(category);
    definition.inputs = std::move(inputs);
    definition.outputs = std::move(outputs);
    definition.executionInputs = std::move(executionInputs);
    definition.executionOutputs = std::move(executionOutputs);
    definition.color = std::move(color);
    return definition;
}

bool FailNode(const NodeExecutionContext& context, const std::string& message)
{
    if (context.error)
        *context.error = message;
    Logger::Instance().LogFlow(LogLevelError, message);
    return false;
}
