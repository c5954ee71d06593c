#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/BaseNodeType.h"
#include "engine/NodeDefinition.h"

class NodeRegistry;

// One built-in node type: its type id, its definition and the factory that creates its handler.
// Each node family exports a table of these; the fixed registration order of every family lives
// above the engine, with the families (src/nodes/BuiltinNodes.cpp). A new node type is a class
// whose Definition() is the one place its id, pins, category and colour are written, plus one
// line in its family's table and its id at its place in BuiltinNodeOrder():
//   class MathAddNodeType : public BuiltinNode<MathAddNodeType, MathBinaryNodeType>
//   { public: static NodeDefinition Definition(); /* and what it does */ };
//   NodeDefinition MathAddNodeType::Definition()
//   { return {.type = "MathAdd", .name = "Add", .category = "Math", .inputs = {...}, .color = kMathColor}; }
//   MakeBuiltinNodeEntry<MathAddNodeType>(),
// The definition is built once, when the entry is made, and every registry shares it: a start
// of the program registers all built-in types, and building each definition again per registry
// (and freeing the copies at exit) was a large part of a short headless run.
struct BuiltinNodeEntry
{
    std::string typeId;
    std::shared_ptr<const NodeDefinition> definition{};
    std::shared_ptr<BaseNodeType> (*createHandler)() = nullptr;
};

template <typename NodeTypeClass>
BuiltinNodeEntry MakeBuiltinNodeEntry()
{
    auto definition = std::make_shared<const NodeDefinition>(NodeTypeClass::Definition());
    std::string typeId = definition->type;
    return {std::move(typeId), std::move(definition),
            []() -> std::shared_ptr<BaseNodeType> { return std::make_shared<NodeTypeClass>(); }};
}

// The engine's own node types: flow control, events and session state.
std::vector<BuiltinNodeEntry> EngineNodeEntries();

// The families' entries in the order `order` gives. An id of the order that no family offers
// keeps its place empty (a type this build does not have yet). Every disagreement is described
// in `problems`: an entry the order does not list (left out), an id offered twice, by two
// families or one family twice (the first entry kept), an id the order lists twice (placed once).
std::vector<BuiltinNodeEntry> OrderBuiltinNodeEntries(const std::vector<std::string>& order,
                                                      const std::vector<std::vector<BuiltinNodeEntry>>& families,
                                                      std::vector<std::string>& problems);

// Registers the entries: all definitions first, in list order, then one handler per type in the
// same order, then logs "Builtin node definitions and handlers registered".
void RegisterBuiltinNodeList(NodeRegistry& registry, const std::vector<BuiltinNodeEntry>& entries);
