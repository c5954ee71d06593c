#include <cmath>
#include <string>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"
#include "nodes/data/LoopNodeTypes.h"

NodeDefinition DoNNodeType::Definition()
{
    return FlowControlLoopDefinition(
        {.type = "DoN",
         .name = "Do N",
         .inputs = {{"N", "integer"}},
         .outputs = {{"Current", "integer"}, {"Remaining", "integer"}, {"IsFirst", "boolean"}, {"IsLast", "boolean"}}});
}

namespace
{
std::string StateKey(int32_t nodeId, const char* suffix) { return NodeStateKey("don", nodeId, suffix); }

// The stored counters are doubles; an iteration number is their whole part. The count may stand
// one past a 32-bit N, so the arithmetic is done in 64 bits; anything odd stored by other means
// (NaN, huge values) is clamped rather than converted out of range.
int64_t IterationNumber(double stored)
{
    if (std::isnan(stored))
        return 0;
    constexpr double kLimit = 4294967296.0;
    return static_cast<int64_t>(std::trunc(std::fmax(-kLimit, std::fmin(kLimit, stored))));
}

bool DebugLogging() { return Logger::Instance().GetLevel() >= LogLevelDebug; }
}

bool DoNNodeType::ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry)
{
    SessionState& state = *context.sessionState;
    const int32_t id = context.node->id;
    const std::string countKey = StateKey(id, "_count");
    const std::string totalKey = StateKey(id, "_total");
    const std::string modeKey = StateKey(id, "_mode");
    Logger& logger = Logger::Instance();

    if (entry == LoopEntry::Start)
    {
        int32_t n = 0;
        if (!ReadCount(context.GetInput("N", "0"), n))
            return Fail(context, "Invalid N value");
        if (n < 1)
            return Fail(context, "N must be greater than 0");
        state.SetNumber(countKey, 1.0);
        state.SetNumber(totalKey, static_cast<double>(n));
        state.SetString(modeKey, "iterating");
        logger.LogFlow(LogLevelDebug, "DoN: Initialized loop with N=" + std::to_string(n));
    }

    if (state.GetString(modeKey, "") != "iterating")
        return Fail(context, "Loop state not found or completed");
    const double count = state.GetNumber(countKey, 0.0);
    const int64_t current = IterationNumber(count);
    const int64_t total = IterationNumber(state.GetNumber(totalKey, 0.0));
    const int64_t remaining = total - current + 1;

    OutputInteger(context, "Current", current);
    OutputInteger(context, "Remaining", remaining < 0 ? 0 : remaining);
    OutputBoolean(context, "IsFirst", current == 1);
    OutputBoolean(context, "IsLast", current >= total);

    if (current > total)
    {
        state.SetString(modeKey, "complete");
        logger.LogFlow(LogLevelDebug, "DoN: Loop completed");
    }
    else
    {
        state.SetNumber(countKey, count + 1.0);
        if (DebugLogging())
            logger.LogFlow(LogLevelDebug, "DoN: Iteration " + std::to_string(current) + " of " + std::to_string(total));
    }
    return true;
}

bool DoNNodeType::HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const
{
    // The count stands one past N after the call that emits the last iteration; the body still
    // runs for that one, and the next call ends the loop. So the mode alone decides.
    return sessionState.GetString(StateKey(nodeId, "_mode"), "") == "iterating";
}
