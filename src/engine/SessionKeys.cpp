/*
 * Builds the session state keys for node outputs and node state from a node id and a name.
 */
#include "engine/SessionKeys.h"

#include <charconv>

void AssignNodeOutputKey(std::string& key, int32_t nodeId, std::string_view pin)
{
    // The longest int32_t, "-2147483648", takes 11 characters, so to_chars cannot run out of room.
    // pin must not point into key, which is overwritten before pin is read.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), nodeId).ptr;
    key.assign("node_");
    key.append(digits, end);
    key.push_back('_');
    key.append(pin);
}

std::string NodeStateKey(std::string_view prefix, int32_t nodeId, std::string_view suffix)
{
    std::string key(prefix);
    key.push_back('_');
    key += std::to_string(nodeId);
    key.append(suffix);
    return key;
}

std::string NodeOutputKey(int32_t nodeId, std::string_view pin)
{
    std::string key;
    AssignNodeOutputKey(key, nodeId, pin);
    return key;
}
