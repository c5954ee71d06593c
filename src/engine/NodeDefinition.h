#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/PinDefinition.h"

// What a node type looks like: its id, display name, palette category, pins, script, colour and
// the options the editor draws on the node.
// Execution pins are named without the "exec_in_"/"exec_out_" prefixes that links carry. Every
// member has its initialiser, so a definition names only what it sets, in this order:
//   {.type = "Sequence", .name = "Sequence", .category = "Flow Control",
//    .executionInputs = {kExecIn}, .executionOutputs = {kExecOut}, .color = {100, 150, 200}}
struct NodeDefinition
{
    std::string type{};
    std::string name{};
    std::string category{};
    std::vector<PinDefinition> inputs{};
    std::vector<PinDefinition> outputs{};
    std::vector<PinDefinition> executionInputs{};
    std::vector<PinDefinition> executionOutputs{};
    std::string script{}; // Luau script file of a script-backed custom type; empty for built-ins
    std::string icon{};
    std::vector<int32_t> color{100, 150, 200}; // red, green, blue
    // Settings the node reads from its own properties (an algorithm, a mode), drawn by the editor
    // above the pins; `name` is the property. They are no pins: nothing links to them.
    std::vector<PinDefinition> options{};
};
