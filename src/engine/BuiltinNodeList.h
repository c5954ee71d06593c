#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/BaseNodeType.h"

class NodeRegistry;

// One built-in node type: its type id, the factory that registers its definition and the one
// that creates its handler. Each node family exports a table of these; the fixed registration
// order of every family lives above the engine, with the families.
struct BuiltinNodeEntry
{
    std::string typeId;
    void (*createDefinition)(NodeRegistry& registry) = nullptr;
    std::shared_ptr<BaseNodeType> (*createHandler)() = nullptr;
};

template <typename NodeTypeClass>
BuiltinNodeEntry MakeBuiltinNodeEntry(const char* typeId)
{
    return {typeId, &NodeTypeClass::CreateDefinition,
            []() -> std::shared_ptr<BaseNodeType> { return std::make_shared<NodeTypeClass>(); }};
}

// The engine's own node types: flow control, events and session state.
std::vector<BuiltinNodeEntry> EngineNodeEntries();

// Registers the entries: all definitions first, in list order, then one handler per type in the
// same order, then logs "Builtin node definitions and handlers registered".
void RegisterBuiltinNodeList(NodeRegistry& registry, const std::vector<BuiltinNodeEntry>& entries);
