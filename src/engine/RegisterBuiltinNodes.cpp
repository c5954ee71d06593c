#include "engine/NodeRegistry.h"

// The built-in node types are registered here, each family's definitions first and then one
// handler instance per type. None are part of the engine yet.
void NodeRegistry::RegisterBuiltinNodes()
{
}
