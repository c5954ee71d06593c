#include "engine/BuiltinNodeList.h"
#include "engine/NodeRegistry.h"

// The built-in node types, in their fixed order: every family's definitions first, then one
// handler instance per type (see BuiltinNodeList).
void NodeRegistry::RegisterBuiltinNodes()
{
    RegisterBuiltinNodeList(*this);
}
