#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

// How flows carry YAML: as JSON. Mappings become objects (the later of two equal keys wins),
// sequences arrays; an untagged scalar stays a string and a null scalar becomes null; scalars
// tagged !!int, !!float, !!bool or !!null become numbers, booleans or null.
//
// What converting one document may build: values, and bytes of scalar and key text.
struct YamlBudget
{
    size_t values;
    size_t bytes;
};

// An alias is expanded at every place it is used, so a few lines of YAML could describe billions
// of nodes or gigabytes of text, or a node that contains itself: the conversion stops with a
// YAML::Exception once it has made more values or text than the budget allows or nested deeper
// than the JSON readers accept.
nlohmann::json YamlNodeToJson(const YAML::Node& node, const YamlBudget& budget);

// The budget for converting a document read from a text of the given size: room for everything
// the text itself can hold, plus a bounded amount of alias expansion.
YamlBudget YamlConversionBudget(size_t textSize);

// Writes a JSON value as YAML into the emitter: objects as maps (keys in byte order), arrays as
// sequences, null as "~". A string that would read back as something else (a number, a boolean,
// null, a document marker, or characters a reader folds, refuses or the emitter replaces) is
// written in double quotes, escaped where needed, so the text reads back as the same data.
void EmitJsonAsYaml(YAML::Emitter& emitter, const nlohmann::json& value);

// The shortest text that reads back as the same double, in YAML's form: fixed notation for
// decimal exponents from -4 to 16 ("0.1", "2", "0.0001"), else "1e+20", "1.5e-07"; ".nan",
// ".inf", "-.inf".
std::string YamlNumberText(double value);
