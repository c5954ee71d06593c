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
// whose Definition() is the one place its pins, category and colour are written, plus one line in
// its family's table, naming the type id its definition gives, and its id at its place in
// BuiltinNodeOrder():
//   class MathAddNodeType : public BuiltinNode<MathAddNodeType, MathBinaryNodeType>
//   { public: static NodeDefinition Definition(); /* and what it does */ };
//   NodeDefinition MathAddNodeType::Definition()
//   { return {.type = "MathAdd", .name = "Add", .category = "Math", .inputs = {...}, .color = kMathColor}; }
//   MakeBuiltinNodeEntry<MathAddNodeType>("MathAdd"),
// A definition is built when it is first looked up, once per process, and every registry shares
// it: a start of the program registers all built-in types, and a short headless run looks up only
// the few its flow holds (building all of them was a large part of such a run).
struct BuiltinNodeEntry
{
    std::string typeId;
    const std::shared_ptr<const NodeDefinition>& (*definition)() = nullptr;
    std::shared_ptr<BaseNodeType> (*createHandler)() = nullptr;
};

template <typename NodeTypeClass>
const std::shared_ptr<const NodeDefinition>& BuiltinNodeDefinitionOf()
{
    // Kept for the life of the process, like the table that points here: freeing definitions at
    // exit only lengthens a short run.
    static const std::shared_ptr<const NodeDefinition>& definition =
        *new std::shared_ptr<const NodeDefinition>(std::make_shared<const NodeDefinition>(NodeTypeClass::Definition()));
    return definition;
}

template <typename NodeTypeClass>
BuiltinNodeEntry MakeBuiltinNodeEntry(std::string typeId)
{
    return {std::move(typeId), &BuiltinNodeDefinitionOf<NodeTypeClass>,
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

// Registers the entries: all definitions first, in list order (each built on its first lookup),
// then one handler per type in the same order, then logs "Builtin node definitions and handlers
// registered".
void RegisterBuiltinNodeList(NodeRegistry& registry, const std::vector<BuiltinNodeEntry>& entries);
