#pragma once

#include <string>

// The name of a node type's function in its category table: the type id without the first of
// the prefixes "Math", "String", "Crypto", "Git", "Semver", "OpenAI" it begins with, first letter
// lower-cased ("MathAdd" gives "add", "LoadJsonFile" gives "loadJsonFile").
std::string MakeNodeFunctionName(const std::string& typeId);
