#pragma once

#include <string>
#include <vector>

#include "engine/BuiltinNodeList.h"

// The 159 built-in type ids in their fixed registration order, which also decides the order of
// the palette's categories.
const std::vector<std::string>& BuiltinNodeOrder();

// Each family's table of entries, engine first.
std::vector<std::vector<BuiltinNodeEntry>> BuiltinNodeFamilies();

// Every built-in node type of this build, engine and families, in registration order: what the
// application, the headless runner, tests and benchmarks initialise a registry with.
const std::vector<BuiltinNodeEntry>& BuiltinNodeTable();
