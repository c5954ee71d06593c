/*
 * Gives trigger tests a node that records its runs from whatever thread they come on, small flows
 * that lead to it, and calls to a tool server over HTTP. A Probe run notes its start, may wait at
 * the gate, may sleep, then notes its end; one mutex guards that record and one condition variable
 * wakes both gated runs and waiting tests. Register hands the registry a lambda that holds this
 * recorder, so the recorder must outlive the runs.
 */
#include "TriggerTestSupport.h"

#include "engine/BuiltinNodeType.h"
#include "engine/NodeExecutionContext.h"
#include "support/LoopbackHttp.h"
#include "support/engine/TestNodeTypes.h"

namespace
{
std::string Property(const NodeExecutionContext& context, const std::string& name)
{
    auto it = context.node->properties.find(name);
    return it == context.node->properties.end() ? std::string() : it->second;
}
}

void ProbeRecorder::Register(NodeRegistry& registry)
{
    RegisterLambdaNodeType(
        registry,
        {.type = "Probe",
         .name = "Probe",
         .category = "Test",
         .executionInputs = {kExecIn},
         .executionOutputs = {kExecOut},
         .color = {1, 2, 3}},
        [this](const NodeExecutionContext& context) {
            const bool gated = !Property(context, "Gate").empty();
            const std::string sleep = Property(context, "SleepMs");
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                // The run is remembered by index because other runs may grow the vector and move
                // its elements while this one waits or sleeps.
                index = m_Runs.size();
                m_Runs.push_back({context.node->id, std::this_thread::get_id(), std::chrono::steady_clock::now(), {}});
                // Counted before the gate, so two runs held there together already make MostAtOnce
                // return 2.
                m_MostInside = std::max(m_MostInside, ++m_Inside);
                m_Changed.notify_all();
                // Waiting releases the mutex, which lets other runs enter and the test call
                // OpenGate.
                if (gated)
                    m_Changed.wait(lock, [&] { return m_GateOpen; });
            }
            // The sleep happens outside the lock so that runs can overlap; a value that is not a
            // number makes stoi throw.
            if (!sleep.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(sleep)));
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Runs[index].end = std::chrono::steady_clock::now();
                --m_Inside;
            }
            const std::string failure = Property(context, "Fail");
            return failure.empty() ? true : FailNode(context, "Probe: " + failure);
        });
}

std::vector<ProbeRecorder::Run> ProbeRecorder::Runs() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Runs;
}

bool ProbeRecorder::WaitForRuns(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The count is checked before any waiting, so runs begun before the call are included.
    return m_Changed.wait_for(lock, timeout, [&] { return m_Runs.size() >= count; });
}

void ProbeRecorder::CloseGate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Nobody is woken: closing holds back later gated runs and those still waiting, not runs
    // already past the gate.
    m_GateOpen = false;
}

void ProbeRecorder::OpenGate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_GateOpen = true;
    m_Changed.notify_all();
}

int ProbeRecorder::MostAtOnce() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_MostInside;
}

std::shared_ptr<Flow> MakeEventFlow(const FlowHarness& harness, const std::string& id, const std::string& eventType,
                                    const std::map<std::string, std::string>& probeProperties,
                                    const std::map<std::string, std::string>& eventProperties)
{
    auto flow = std::make_shared<Flow>();
    flow->name = id;
    flow->directory = (std::filesystem::path(harness.FlowsDirectory()) / id).string();
    // The directory is made here, but flow.json is not written until SaveFlowTo is called.
    std::filesystem::create_directories(flow->directory);
    flow->AddNode({1, eventType, 0.0f, 0.0f, eventProperties});
    flow->AddNode({2, "Probe", 250.0f, 0.0f, probeProperties});
    flow->AddLink({1, 1, "exec_out_Trigger", 2, "exec_in_In"});
    return flow;
}

void SaveFlowTo(Flow& flow, const std::filesystem::path& directory)
{
    std::filesystem::create_directories(directory);
    if (!Flow::SaveToFile(&flow, (directory / "flow.json").string()))
        throw std::runtime_error("cannot save a flow in " + directory.string());
}

nlohmann::json CallTool(int port, const std::string& tool, const nlohmann::json& arguments)
{
    nlohmann::json params = {{"name", tool}};
    if (!arguments.is_null())
        params["arguments"] = arguments;
    const nlohmann::json call = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}};
    const HttpReply reply = PostOnce(port, "/mcp", call.dump());
    // A status other than 200 and an answer without "result" both give null; a 200 body that is
    // not JSON throws from parse.
    if (reply.status != 200)
        return nullptr;
    const nlohmann::json answer = nlohmann::json::parse(reply.body);
    return answer.contains("result") ? answer["result"] : nlohmann::json();
}

std::string ResultText(const nlohmann::json& result)
{
    // The odd text carries the whole result, so a failed comparison prints what came back.
    if (!result.is_object() || !result.contains("content") || !result["content"].is_array() ||
        result["content"].size() != 1)
        return "<no single content item: " + result.dump() + ">";
    return result["content"][0].value("text", "");
}
