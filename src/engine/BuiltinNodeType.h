#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/BaseNodeType.h"
#include "engine/NodeDefinition.h"

struct NodeExecutionContext;

// Base of the built-in node types: each embeds its own copy of its definition, the same one the
// registry holds for its type id, and shares the conventions every node type follows.
class BuiltinNodeType : public BaseNodeType
{
public:
    explicit BuiltinNodeType(NodeDefinition definition) : m_Definition(std::move(definition)) {}

    const NodeDefinition& GetDefinition() const override { return m_Definition; }
    NodeDefinition& GetDefinition() override { return m_Definition; }

protected:
    // The failure convention: "<TypeId>: <message>" goes into the error slot and to an error line
    // of the flow log, and "Success" is written "false" where the type has that output. Returns
    // false, so `return Fail(context, "...");` ends Execute.
    bool Fail(const NodeExecutionContext& context, const std::string& message) const;

    bool HasOutput(const std::string& pin) const;

    // An input, falling back to the node's own property when the input reads empty: a link that
    // delivers the empty text must not hide a value typed into the node.
    static std::string InputOrOwnProperty(const NodeExecutionContext& context, const std::string& pin);
    // The node's own property (not an input pin), or the fallback when it has none.
    static std::string OwnProperty(const NodeExecutionContext& context, const std::string& name,
                                   const std::string& fallback = std::string());
    // The node's own value of one of its type's declared options, else the default declared there:
    // the editor shows the same default, so the two cannot drift apart.
    std::string OptionValue(const NodeExecutionContext& context, const std::string& name) const;

    // Output writers in the shared text forms.
    static void OutputBoolean(const NodeExecutionContext& context, const std::string& pin, bool value);
    static void OutputDouble(const NodeExecutionContext& context, const std::string& pin, double value);
    static void OutputInteger(const NodeExecutionContext& context, const std::string& pin, int64_t value);

    // How the literal value nodes read a linked "Input": from the first link into it only, the
    // source's session value "node_<source>_Output" whatever pin the link leaves from, else the
    // source's property `sourceProperty`, else the empty text. False when nothing links "Input".
    static bool ReadValueNodeInput(const NodeExecutionContext& context, const std::string& sourceProperty,
                                   std::string& value);

private:
    NodeDefinition m_Definition;
};

// A new definition with the defaults every node type starts from (empty texts and pin lists,
// colour 100, 150, 200), owned by the caller: the custom-node loader and the plugin bridge build
// theirs from it.
std::unique_ptr<NodeDefinition> MakeNodeDefinition();

// How every built-in node type is written: the class names itself and its base, and its static
// Definition() is the one place its type id, pins, category and colour are written:
//   class MathAddNodeType : public BuiltinNode<MathAddNodeType, MathBinaryNodeType> { ... };
//   NodeDefinition MathAddNodeType::Definition() { return {.type = "MathAdd", ...}; }
// The base is built from that definition; further constructor arguments of the base (an event
// node's log line, a loop's position field) are passed on: `: BuiltinNode("keyIndex", "items")`.
template <typename Derived, typename Base = BuiltinNodeType>
class BuiltinNode : public Base
{
public:
    template <typename... BaseArguments>
    explicit BuiltinNode(BaseArguments&&... arguments)
        : Base(Derived::Definition(), std::forward<BaseArguments>(arguments)...)
    {
    }
};

// The failure convention for code that is not a node type's own (the message already starts with
// the type id): the error slot, when there is one, and an error line of the flow log; returns false.
bool FailNode(const NodeExecutionContext& context, const std::string& message);
