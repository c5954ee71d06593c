/*
 * Joins and cuts texts by byte position. Execute collects the inputs into one list of texts and
 * one of counts, reads the counts, calls the node's own Cut and writes "Result". Cut indexes those
 * lists by position without checking their size, so each node's Definition and its Cut must agree
 * on the number, type and order of pins.
 */
#include "nodes/text/StringOperationNodes.h"

#include <algorithm>
#include <exception>

#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

namespace
{
NodeDefinition DescribeOperation(const char* type, const char* name, std::vector<PinDefinition> inputs)
{
    return {.type = type,
            .name = name,
            .category = "String",
            .inputs = std::move(inputs),
            .outputs = {{"Result", "string"}},
            .color = {200, 150, 150}};
}

// A count clamped to 0..limit.
size_t Clamp(int32_t count, size_t limit) { return count <= 0 ? 0 : std::min(static_cast<size_t>(count), limit); }
}

bool StringOperationNodeType::Execute(const NodeExecutionContext& context)
{
    std::vector<std::string> texts;
    std::vector<std::string> countTexts;
    for (const PinDefinition& pin : GetDefinition().inputs)
    {
        // The pin type picks the list, and each list keeps pin order: Substring gets Start as
        // counts[0] and Length as counts[1], although they are its second and third pins.
        const bool count = pin.type == "integer";
        (count ? countTexts : texts).push_back(context.GetInput(pin.name, count ? "0" : ""));
    }
    std::string result;
    try
    {
        std::vector<int32_t> counts(countTexts.size(), 0);
        bool read = true;
        // Stops at the first count that does not read; Cut is then skipped and result stays empty.
        for (size_t i = 0; i < countTexts.size() && read; ++i)
            read = ReadCount(countTexts[i], counts[i]);
        if (read)
            result = Cut(texts, counts);
    }
    catch (const std::exception&)
    {
        result.clear();
    }
    // Reached after a failed read or an exception too, so these give an empty "Result" while the
    // node still returns true.
    context.SetOutput("Result", result);
    return true;
}

NodeDefinition StringConcatNodeType::Definition()
{
    return DescribeOperation("StringConcat", "Concat", {{"A", "string"}, {"B", "string"}});
}

std::string StringConcatNodeType::Cut(const std::vector<std::string>& texts, const std::vector<int32_t>&) const
{
    return texts[0] + texts[1];
}

NodeDefinition StringLeftNodeType::Definition()
{
    return DescribeOperation("StringLeft", "Left", {{"Input", "string"}, {"Count", "integer"}});
}

std::string StringLeftNodeType::Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const
{
    // Count 2 on "hello" gives "he"; a negative count gives an empty text and one above 5 the
    // whole input.
    return texts[0].substr(0, Clamp(counts[0], texts[0].size()));
}

NodeDefinition StringRightNodeType::Definition()
{
    return DescribeOperation("StringRight", "Right", {{"Input", "string"}, {"Count", "integer"}});
}

std::string StringRightNodeType::Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const
{
    const std::string& input = texts[0];
    // Clamping keeps the unsigned subtraction from wrapping: Count 2 on "hello" starts at 5 - 2 =
    // 3 and gives "lo".
    return input.substr(input.size() - Clamp(counts[0], input.size()));
}

NodeDefinition StringSpecificCharNodeType::Definition()
{
    return DescribeOperation("StringSpecificChar", "Specific Char", {{"Input", "string"}, {"Index", "integer"}});
}

std::string StringSpecificCharNodeType::Cut(const std::vector<std::string>& texts,
                                            const std::vector<int32_t>& counts) const
{
    const std::string& input = texts[0];
    const int32_t index = counts[0];
    // The index is zero-based and, unlike the counts, not clamped: index 5 on "hello" gives an
    // empty text, not "o".
    if (index < 0 || static_cast<size_t>(index) >= input.size())
        return std::string();
    return std::string(1, input[static_cast<size_t>(index)]);
}

NodeDefinition StringSubstringNodeType::Definition()
{
    return DescribeOperation("StringSubstring", "Substring",
                             {{"Input", "string"}, {"Start", "integer"}, {"Length", "integer"}});
}

std::string StringSubstringNodeType::Cut(const std::vector<std::string>& texts,
                                         const std::vector<int32_t>& counts) const
{
    const std::string& input = texts[0];
    // Start is clamped first so that size - start cannot wrap. On "hello", Start 3 and Length 10
    // give "lo"; Start -2 and Length 3 give "hel", as a negative start becomes 0 without
    // shortening the length.
    const size_t start = Clamp(counts[0], input.size());
    return input.substr(start, Clamp(counts[1], input.size() - start));
}
