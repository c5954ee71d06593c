#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Flow.h"
#include "support/engine/FlowHarness.h"

// A "Probe" node type for runs on other threads: it records every run (node, thread, start and
// end) under a lock, fails with "Probe: " + its "Fail" property, takes "SleepMs" milliseconds, and
// with a "Gate" property waits until the test opens the gate. Execution pins: "In" -> "Out".
class ProbeRecorder
{
public:
    struct Run
    {
        int32_t nodeId = 0;
        std::thread::id thread;
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point end; // unset while the run is inside the node
    };

    void Register(NodeRegistry& registry);

    std::vector<Run> Runs() const;
    // Whether `count` runs have begun (gated ones included) within the time.
    bool WaitForRuns(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void CloseGate();
    void OpenGate();
    // The most runs that were inside a Probe node at the same time.
    int MostAtOnce() const;

private:
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::vector<Run> m_Runs;
    bool m_GateOpen = true;
    int m_Inside = 0;
    int m_MostInside = 0;
};

// A flow with an event node (id 1) of the given type whose "Trigger" leads to a Probe (id 2), to be
// run from <flows>/<id>.
std::shared_ptr<Flow> MakeEventFlow(const FlowHarness& harness, const std::string& id, const std::string& eventType,
                                    const std::map<std::string, std::string>& probeProperties = {},
                                    const std::map<std::string, std::string>& eventProperties = {});
// Writes the flow to <directory>/flow.json.
void SaveFlowTo(Flow& flow, const std::filesystem::path& directory);

// tools/call of one tool over HTTP; the "result" member of the answer (null when there is none).
nlohmann::json CallTool(int port, const std::string& tool, const nlohmann::json& arguments);
// The text of a tool result's single text item.
std::string ResultText(const nlohmann::json& result);
