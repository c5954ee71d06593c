#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where a node's output is published in the session state: "node_" + node id + "_" + pin name.
std::string NodeOutputKey(int32_t nodeId, std::string_view pin);
// The same key written into `key`, reusing its storage (the executor builds one per input).
void AssignNodeOutputKey(std::string& key, int32_t nodeId, std::string_view pin);
