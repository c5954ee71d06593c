#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/BaseNodeType.h"

class NodeRegistry;

// One position of the fixed built-in registration order. A node family that is not part of the
// build yet keeps its positions with empty factories, which the registration passes over.
struct BuiltinNodeEntry
{
    std::string typeId;
    void (*createDefinition)(NodeRegistry& registry) = nullptr;
    std::shared_ptr<BaseNodeType> (*createHandler)() = nullptr;

    bool IsAvailable() const { return createDefinition && createHandler; }
};

// The 159 built-in node types in registration order.
const std::vector<BuiltinNodeEntry>& BuiltinNodeList();

// Node families built outside the engine fill their positions with this before the first
// registry is initialised (the engine cannot name their classes). An unknown type id is ignored.
void ProvideBuiltinNodeType(const std::string& typeId, void (*createDefinition)(NodeRegistry&),
                            std::shared_ptr<BaseNodeType> (*createHandler)());

template <typename NodeTypeClass>
void ProvideBuiltinNodeType(const std::string& typeId)
{
    ProvideBuiltinNodeType(typeId, &NodeTypeClass::CreateDefinition,
                           []() -> std::shared_ptr<BaseNodeType> { return std::make_shared<NodeTypeClass>(); });
}

// Registers every available entry: all definitions first, in list order, then one handler per
// type in the same order, then logs "Builtin node definitions and handlers registered".
void RegisterBuiltinNodeList(NodeRegistry& registry);
