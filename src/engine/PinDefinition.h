#pragma once

#include <string>

// One pin of a node type. The type is a free-text name ("string", "number", "execution", ...);
// the engine attaches no behaviour to it, only the editor and the plugin interface do.
struct PinDefinition
{
    std::string name;
    std::string type;
};
