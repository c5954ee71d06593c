#pragma once

#include <optional>
#include <string>

#include "engine/BuiltinNodeType.h"

// The comparison nodes: "Value" (and "CompareTo") answered by the mode in the property
// "comparisonMode" ("exists" when absent), as "true" or "false" on "Result". Inputs that do not
// read as the type's kind of value only steer the answer; an unknown mode warns and answers false.
class ComparisonNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    virtual const char* CompareToDefault() const { return ""; }
    // The answer of `mode`, or nothing for a mode the type does not know.
    virtual std::optional<bool> Compare(const std::string& mode, const std::string& value,
                                        const std::string& compareTo) const = 0;
};

// One row of a comparison type's table of modes: its name, the text the editor shows for it and
// when it holds for the read inputs.
template <typename Operands>
struct ComparisonMode
{
    const char* name;
    const char* label;
    bool (*holds)(const Operands& operands);
};

// The option "comparisonMode" of a comparison type: a choice of the modes of its table, in the
// table's order, "exists" by default.
template <typename Operands, size_t Count>
PinDefinition ComparisonModeOption(const std::string& type, const ComparisonMode<Operands> (&modes)[Count])
{
    PinDefinition option{.name = "comparisonMode",
                         .type = "string",
                         .editor = PinEditor::Choice,
                         .defaultValue = "exists",
                         .fieldId = type + "Mode"};
    for (const ComparisonMode<Operands>& row : modes)
        option.choices.push_back({row.name, row.label});
    return option;
}

template <typename Operands, size_t Count>
std::optional<bool> AnswerMode(const ComparisonMode<Operands> (&modes)[Count], const std::string& mode,
                               const Operands& operands)
{
    for (const ComparisonMode<Operands>& row : modes)
    {
        if (mode == row.name)
            return row.holds(operands);
    }
    return std::nullopt;
}
