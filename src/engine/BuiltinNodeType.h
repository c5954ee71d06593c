#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/BaseNodeType.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"

struct NodeExecutionContext;

// Base of the built-in node types: each embeds its own copy of its definition, the same one its
// class's CreateDefinition registers.
class BuiltinNodeType : public BaseNodeType
{
public:
    explicit BuiltinNodeType(NodeDefinition definition) : m_Definition(std::move(definition)) {}

    const NodeDefinition& GetDefinition() const override { return m_Definition; }
    NodeDefinition& GetDefinition() override { return m_Definition; }

private:
    NodeDefinition m_Definition;
};

// A new definition with the defaults every node type starts from (empty texts and pin lists,
// colour 100, 150, 200), owned by the caller: the custom-node loader and the plugin bridge build
// theirs from it.
std::unique_ptr<NodeDefinition> MakeNodeDefinition();

// A definition with empty script and icon, the pins in the order given.
NodeDefinition DescribeNodeType(std::string type, std::string name, std::string category,
                                std::vector<PinDefinition> inputs, std::vector<PinDefinition> outputs,
                                std::vector<PinDefinition> executionInputs,
                                std::vector<PinDefinition> executionOutputs, std::vector<int32_t> color);

// What every built-in class's CreateDefinition does: register a fresh copy of its definition.
template <typename NodeTypeClass>
void RegisterDefinitionOf(NodeRegistry& registry)
{
    registry.RegisterNodeDefinition(std::make_shared<NodeDefinition>(NodeTypeClass::Definition()));
}

// The failure convention of node types: the message (which starts with the type id) goes into the
// context's error slot, when there is one, and to an error line of the flow log; returns false.
bool FailNode(const NodeExecutionContext& context, const std::string& message);
