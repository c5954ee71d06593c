#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The run's outcome: the Success and Failed nodes write it, the executor reads it at the end of a
// run and clears it when an outermost run begins.
inline constexpr char kFlowResultKey[] = "_flow_result"; // kFlowResultSuccess or kFlowResultFailed
inline constexpr char kFlowFailureReasonKey[] = "_flow_failure_reason";
inline constexpr char kFlowStatusCodeKey[] = "_flow_status_code";
inline constexpr char kFlowResultSuccess[] = "success";
inline constexpr char kFlowResultFailed[] = "failed";

// Where a node keeps its own state between executions: "<prefix>_<node id><suffix>", for
// example "foreach_7_state".
std::string NodeStateKey(std::string_view prefix, int32_t nodeId, std::string_view suffix);

// Where a node's output is published in the session state: "node_" + node id + "_" + pin name.
std::string NodeOutputKey(int32_t nodeId, std::string_view pin);
// The same key written into `key`, reusing its storage (the executor builds one per input).
void AssignNodeOutputKey(std::string& key, int32_t nodeId, std::string_view pin);
