/*
 * Runs a comparison node: the mode and inputs go as text to the derived type's Compare, whose
 * answer is written to "Result".
 */
#include "nodes/text/ComparisonNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"

bool ComparisonNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string& type = GetDefinition().type;
    const std::string mode = OptionValue(context, "comparisonMode");
    const std::string value = context.GetInput("Value", "");
    // A type with one input, such as ObjectCompare, has no CompareTo to read, so its Compare gets
    // an empty string.
    const bool hasCompareTo = GetDefinition().inputs.size() > 1;
    const std::string compareTo = hasCompareTo ? context.GetInput("CompareTo", CompareToDefault()) : std::string();

    const std::optional<bool> answer = Compare(mode, value, compareTo);
    if (!answer)
        Logger::Instance().LogFlow(LogLevelWarn, type + ": Unknown comparison mode: " + mode);
    const bool result = answer.value_or(false);
    context.SetOutput("Result", BooleanText(result));
    Logger::Instance().LogFlow(LogLevelDebug, type + " node mode: " + mode + " result: " + BooleanText(result));
    // An unknown mode also ends here, as a false Result and not a failed node.
    return true;
}
