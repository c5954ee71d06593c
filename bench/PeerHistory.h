#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace bench
{
// What a peer program adds to flow.json for one run: the history entry the program writes, the
// history kept to its newest 100 entries as the program keeps it (a history growing with every
// round would make a peer's later rounds heavier than the program's).
inline void AppendHistoryEntry(nlohmann::json& flow, const char* stamp)
{
    nlohmann::json& history = flow["executionHistory"];
    history.push_back({{"timestamp", stamp},
                       {"triggerType", "TriggerFlow"},
                       {"triggerNodeId", 1},
                       {"success", true},
                       {"nodeCount", 3},
                       {"errorMessage", ""}});
    if (history.size() > 100)
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - 100));
}
} // namespace bench
