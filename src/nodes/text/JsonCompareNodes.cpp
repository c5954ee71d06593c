#include "nodes/text/JsonCompareNodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/NodeValues.h"

namespace
{
// The Value text as JSON: whether it is of the node's kind and how many elements or members it has.
struct Parsed
{
    bool textEmpty = true;
    bool ofKind = false;
    nlohmann::json json;
    uint64_t count = 0;
    const std::string* compareTo = nullptr;
};

Parsed ParseValue(const std::string& text, nlohmann::json::value_t kind)
{
    Parsed parsed;
    parsed.textEmpty = text.empty();
    std::string error;
    if (!text.empty() && ParseJsonText(text, parsed.json, error) && parsed.json.type() == kind)
    {
        parsed.ofKind = true;
        parsed.count = parsed.json.size();
    }
    return parsed;
}

// The needle: CompareTo as JSON, or as a JSON string of its text when it does not parse, so a
// plain word and its quoted form find the same element.
bool Contains(const Parsed& array)
{
    if (!array.ofKind)
        return false;
    nlohmann::json needle;
    std::string error;
    if (!ParseJsonText(*array.compareTo, needle, error))
        needle = *array.compareTo;
    return std::find(array.json.begin(), array.json.end(), needle) != array.json.end();
}

// A length: leading white space, an optional sign and decimal digits, the rest ignored. A
// negative number, no digit or more than 64 bits does not read.
bool ReadLength(const std::string& text, uint64_t& length)
{
    const char* begin = text.c_str();
    while (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))
        ++begin;
    const bool negative = *begin == '-';
    char* end = nullptr;
    errno = 0;
    const unsigned long long read = std::strtoull(begin, &end, 10);
    if (end == begin || errno == ERANGE || (negative && read != 0))
        return false;
    length = read;
    return true;
}

// The length modes: Value an array and N readable, then the relation between the count and N.
template <typename Relation>
bool LengthHolds(const Parsed& array, Relation relation)
{
    uint64_t length = 0;
    return array.ofKind && ReadLength(*array.compareTo, length) && relation(array.count, length);
}

const ComparisonMode<Parsed> kArrayModes[] = {
    {"exists", "Exists", [](const Parsed& p) { return !p.textEmpty; }},
    {"does_not_exist", "Does Not Exist", [](const Parsed& p) { return p.textEmpty; }},
    {"is_empty", "Is Empty", [](const Parsed& p) { return p.count == 0; }},
    {"is_not_empty", "Is Not Empty", [](const Parsed& p) { return p.count > 0; }},
    {"contains", "Contains", [](const Parsed& p) { return Contains(p); }},
    {"does_not_contain", "Does Not Contain", [](const Parsed& p) { return !Contains(p); }},
    {"length_equal_to", "Length Equal To", [](const Parsed& p) { return LengthHolds(p, [](uint64_t c, uint64_t n) { return c == n; }); }},
    {"length_not_equal_to", "Length Not Equal To",
     [](const Parsed& p) { return !LengthHolds(p, [](uint64_t c, uint64_t n) { return c == n; }); }},
    {"length_greater_than", "Length Greater Than",
     [](const Parsed& p) { return LengthHolds(p, [](uint64_t c, uint64_t n) { return c > n; }); }},
    {"length_less_than", "Length Less Than", [](const Parsed& p) { return LengthHolds(p, [](uint64_t c, uint64_t n) { return c < n; }); }},
    {"length_greater_than_or_equal_to", "Length Greater Than Or Equal To",
     [](const Parsed& p) { return LengthHolds(p, [](uint64_t c, uint64_t n) { return c >= n; }); }},
    {"length_less_than_or_equal_to", "Length Less Than Or Equal To",
     [](const Parsed& p) { return LengthHolds(p, [](uint64_t c, uint64_t n) { return c <= n; }); }},
};

const ComparisonMode<Parsed> kObjectModes[] = {
    {"exists", "Exists", [](const Parsed& p) { return !p.textEmpty; }},
    {"does_not_exist", "Does Not Exist", [](const Parsed& p) { return p.textEmpty; }},
    {"is_empty", "Is Empty", [](const Parsed& p) { return p.count == 0; }},
    {"is_not_empty", "Is Not Empty", [](const Parsed& p) { return p.count > 0; }},
};
}

NodeDefinition ArrayCompareNodeType::Definition()
{
    return {.type = "ArrayCompare",
            .name = "Array Compare",
            .category = "Comparison",
            .inputs = {{"Value", "string"}, {"CompareTo", "string"}},
            .outputs = {{"Result", "boolean"}},
            .color = {200, 150, 100},
            .options = {ComparisonModeOption("ArrayCompare", kArrayModes)}};
}

std::optional<bool> ArrayCompareNodeType::Compare(const std::string& mode, const std::string& value,
                                                  const std::string& compareTo) const
{
    Parsed parsed = ParseValue(value, nlohmann::json::value_t::array);
    parsed.compareTo = &compareTo;
    return AnswerMode(kArrayModes, mode, parsed);
}

NodeDefinition ObjectCompareNodeType::Definition()
{
    return {.type = "ObjectCompare",
            .name = "Object Compare",
            .category = "Comparison",
            .inputs = {{"Value", "string"}},
            // Shown under the one input, at the left edge.
            .outputs = {{.name = "Result", .type = "boolean", .labelLeft = true}},
            .color = {150, 200, 200},
            .options = {ComparisonModeOption("ObjectCompare", kObjectModes)}};
}

std::optional<bool> ObjectCompareNodeType::Compare(const std::string& mode, const std::string& value,
                                                   const std::string&) const
{
    return AnswerMode(kObjectModes, mode, ParseValue(value, nlohmann::json::value_t::object));
}
