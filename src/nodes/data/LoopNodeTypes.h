#pragma once

#include <nlohmann/json.hpp>

#include "engine/LoopNodeType.h"

// Whether a collection loop's state record (Foreach and the six collection loops) says "mode":
// "iterating".
bool IsIteratingRecord(const nlohmann::json* record);

// DoN's and Foreach's definition from type, name and data pins: the "Flow Control" category and
// colour, and the loop's execution pins.
NodeDefinition FlowControlLoopDefinition(NodeDefinition definition);

// Runs its body N times. Its position lives in the session state under "don_<id>_count" (the
// iteration the next call emits), "don_<id>_total" (N) and "don_<id>_mode" ("iterating" until a
// call finds the count past N, then "complete"). A loop of N iterations takes N + 1 calls: the
// first N emit iterations 1..N and are each followed by the body; the last ends the loop.
class DoNNodeType : public BuiltinNode<DoNNodeType, LoopNodeType>
{
public:
    static NodeDefinition Definition();
    bool ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry) override;
    bool HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const override;
};

// Runs its body once per element of a JSON array, or per member of a JSON object in byte order of
// the names. Its state is one JSON object under "foreach_<id>_state" that holds the parsed
// collection; each call advances it in place, so an iteration costs the same however large the
// collection is.
class ForeachNodeType : public BuiltinNode<ForeachNodeType, LoopNodeType>
{
public:
    static NodeDefinition Definition();
    bool ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry) override;
    bool HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const override;
};
