// The assistant against the fake OpenAI server, run in a child process on 127.0.0.1:
//  1. Chat turns with one workflow function call each: the model asks for the flow "my-flow"
//     (an OpenAI-triggered node and a Save To Text File node), the turn runs it through the run
//     host, sends the result back and stores, logs and saves the reply (the message sent is saved
//     when it is sent). Beside it, the same work done directly: the same two requests (the same
//     functions offered) made with the client (a client per turn, key set) and a headless run of
//     the flow in the same process (loaded from its flow.json, its trigger node given the
//     argument, run by the executor, which writes the record and saves the history).
//     Timed: processor time of the side measured, per turn. The assistant: the calling thread
//     while it sends the messages, and the worker thread (every thread of the process but the
//     calling one) from the first message sent until the last reply is stored, so its queue
//     polling counts; the benchmark's own waiting for the replies does not. The direct side: the
//     thread doing it all, so the assistant's idle worker meanwhile does not count against it.
//     The server's parsing and answering, in its own process, is in neither figure. The
//     conversations are made before the clock starts and deleted after it; one untimed pair of
//     rounds first loads the libraries and warms the caches both sides use. Only the assistant
//     keeps a chat log and conversation files: writing them is part of the cost measured.
//     The figure with the goal (assistant <= 1.1x) has every flush to disk (fsync, fdatasync)
//     of this process skipped, on both sides: a flush's processor time is the kernel's writeback
//     of a shared disk, which on a busy machine swings by several times between two calls. The
//     rounds with flushes done follow, their ratio printed beside. Figures: both sides and the
//     median of the rounds' own ratios; rounds alternate which side goes first; wall time beside.
//  2. Loading a conversation store of 1,000 conversations of 100 messages: the time (goal
//     <= 200 ms; median of five loads, beside the processor time of all its threads) and how much the
//     process's peak memory grew during the first (goal <= 3x the files' size).
// Left out: TLS and name resolution (plain HTTP to a loopback address), the network, the time spent
// waiting (for the server, the disk or the processor), and in the goal's figure the flushes. The last line is JSON, with the ratio,
// its goal and the machine's load average.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "ServerProcess.h"
#include "assistant/ConversationStore.h"
#include "assistant/OpenAIManager.h"
#include "assistant/WorkflowFunctionSet.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowStore.h"
#include "engine/NodeRegistry.h"
#include "engine/RunHost.h"
#include "nodes/BuiltinNodes.h"
#include "openai_client/OpenAIClient.h"
#include "support/FakeOpenAIServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
// While set, every flush of this process to disk returns at once (see the opening comment).
std::atomic<bool> g_SkipFlushes{false};
} // namespace

// Both sides' flushes pass through here: this program's definitions take the place of the C
// library's for every caller linked into it.
extern "C" int fsync(int fd)
{
    return g_SkipFlushes.load() ? 0 : static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd)
{
    return g_SkipFlushes.load() ? 0 : static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace
{
constexpr int kTurns = 100;
constexpr int kRounds = 9;
constexpr int kLoads = 5;
constexpr double kTurnGoal = 1.1;
constexpr int kConversations = 1000;
constexpr int kMessagesEach = 100;
constexpr const char* kKey = "sk-bench-assistant-0123456789";

std::string ChatReply(const nlohmann::json& message)
{
    return nlohmann::json{{"id", "chatcmpl-1"},
                          {"object", "chat.completion"},
                          {"model", "gpt-4o-mini"},
                          {"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}}
        .dump();
}

// A function call for a fresh request, a text once the function's result came back.
FakeOpenAIServer::Reply AnswerTurn(const FakeOpenAIServer::Request& request)
{
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    const std::string last = body.is_object() ? body["messages"].back().value("content", std::string()) : std::string();
    if (last.rfind("Function result: ", 0) == 0)
        return FakeOpenAIServer::Json(ChatReply({{"role", "assistant"}, {"content", "The file is written."}}));
    return FakeOpenAIServer::Json(ChatReply(
        {{"role", "assistant"},
         {"content", nullptr},
         {"function_call", {{"name", "execute_my_flow"}, {"arguments", R"({"Input": "written by the model"})"}}}}));
}

void WriteFlow(const fs::path& flows)
{
    const nlohmann::json flow = {
        {"name", "my-flow"},
        {"nodes",
         {{{"id", 1}, {"type", "OpenAITriggered"}},
          {{"id", 2}, {"type", "SaveToTextFile"}, {"properties", {{"Filename", "out.txt"}}}}}},
        {"links",
         {{{"id", 1}, {"fromNode", 1}, {"fromPin", "exec_out_Trigger"}, {"toNode", 2}, {"toPin", "exec_in_In"}},
          {{"id", 2}, {"fromNode", 1}, {"fromPin", "Input"}, {"toNode", 2}, {"toPin", "Content"}}}}};
    fs::create_directories(flows / "my-flow");
    std::ofstream(flows / "my-flow" / "flow.json") << flow.dump(4);
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor and wall seconds per turn.
struct Side
{
    double cpu = 0.0;
    double wall = 0.0;
};

// kTurns turns queued at once, each in a conversation of its own.
Side AssistantSecondsPerTurn(OpenAIManager& manager, int& failures)
{
    std::vector<std::string> ids;
    for (int i = 0; i < kTurns; ++i)
        ids.push_back(manager.CreateConversation("bench"));
    const auto start = Clock::now();
    const double cpuStart = bench::ProcessSeconds();
    for (const std::string& id : ids)
        manager.SendMessage(id, "Please write the file");
    // This thread's waiting is the benchmark's, not the assistant's: taken out of the figure.
    const double waitStart = bench::ThreadSeconds();
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (manager.GetConversationMessages(ids.back()).size() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double waited = bench::ThreadSeconds() - waitStart;
    const Side side{(bench::ProcessSeconds() - cpuStart - waited) / kTurns, Since(start) / kTurns};
    for (const std::string& id : ids)
    {
        const std::vector<ConversationMessage> messages = manager.GetConversationMessages(id);
        if (messages.size() != 2 || messages[1].content != "The file is written.")
            ++failures;
        manager.DeleteConversation(id);
    }
    return side;
}

// The same requests and runs without the assistant.
Side DirectSecondsPerTurn(const std::string& root, RunHost& host, const aiclient::Functions& functions, int& failures)
{
    const auto start = Clock::now();
    const double cpuStart = bench::ThreadSeconds();
    for (int i = 0; i < kTurns; ++i)
    {
        aiclient::OpenAIClient client(root);
        client.authorization.SetKey(kKey);
        aiclient::Conversation conversation;
        conversation.AddUserData("Please write the file");
        conversation.SetFunctions(functions);
        try
        {
            conversation.Update(client.chat_completion.create("gpt-4o-mini", conversation));
            const nlohmann::json arguments = nlohmann::json::parse(conversation.GetLastFunctionCallArguments());
            std::shared_ptr<Flow> flow = host.Flows().Load("my-flow");
            if (!flow)
            {
                ++failures;
                continue;
            }
            flow->nodes[0].properties["Input"] = arguments.at("Input").get<std::string>();
            if (!host.Run(flow, 1, ""))
                ++failures;
            conversation.AddUserData(
                R"(Function result: {"message":"Workflow executed successfully","success":true,"workflowId":"my-flow"})");
            conversation.Update(client.chat_completion.create("gpt-4o-mini", conversation));
            if (conversation.GetLastResponse() != "The file is written.")
                ++failures;
        }
        catch (const std::exception&)
        {
            ++failures;
        }
    }
    return {(bench::ThreadSeconds() - cpuStart) / kTurns, Since(start) / kTurns};
}

// Writes the store; returns the files' total size in bytes.
uintmax_t WriteStore(const fs::path& directory)
{
    uintmax_t bytes = 0;
    for (int c = 0; c < kConversations; ++c)
    {
        ConversationData conversation;
        conversation.id = ConversationStore::GenerateConversationId();
        conversation.title = "Conversation " + std::to_string(c);
        conversation.systemMessage = "You are a helpful assistant.";
        for (int m = 0; m < kMessagesEach; ++m)
            conversation.messages.push_back(
                {m % 2 ? "assistant" : "user",
                 "Message " + std::to_string(m) + ": a sentence of ordinary length about the flows, ünïcödé included.",
                 "2026-12-17T12:00:00Z"});
        ConversationStore::Save(directory, conversation);
        bytes += fs::file_size(directory / (conversation.id + ".json"));
    }
    return bytes;
}
} // namespace

int main()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    Logger::Instance().SetLevel(LogLevelError);
    // Forked before this process starts any thread.
    bench::ServerProcess server([](FakeOpenAIServer& fake) {
        fake.Route("POST", "/chat/completions",
                   [](const FakeOpenAIServer::Request& request) { return AnswerTurn(request); });
    });
    if (server.Root().empty())
    {
        std::fprintf(stderr, "the fake server did not start\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("vesk-bench-assistant-" + std::to_string(::getpid()));
    fs::create_directories(dir / "flows");
    fs::create_directories(dir / "cache");
    WriteFlow(dir / "flows");
    int failures = 0;

    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    FlowExecutor executor;
    executor.Initialize(&registry, nullptr);
    PathManager paths;
    paths.Configure((dir / "cache").string(), (dir / "flows").string());
    ExecutorRunHost host(executor, paths);

    // [0]: flushes skipped on both sides, [1]: flushes done.
    bench::Paired turns[2];
    bench::Paired turnsWall[2];
    double loadBefore = 0.0;
    double loadAfter = 0.0;
    {
        OpenAIManager manager;
        manager.SetApiRoot(server.Root());
        manager.SetWorkflowCallbacks([&host] { return &host; }, [&registry] { return &registry; });
        WorkflowFunctionConfig config;
        if (!manager.AnalyzeWorkflow("my-flow", config))
            ++failures;
        config.enabled = true;
        manager.RegisterWorkflowFunction(config);
        size_t enabled = 0;
        const aiclient::Functions functions =
            WorkflowFunctionSet::Build(manager.GetWorkflowConfigs(), WorkflowFunctionSet::Caller::ChatTurn, enabled);
        manager.SetApiKey(kKey);
        manager.SetEnabled(true);
        while (manager.GetStatus() == OpenAIStatus::Initializing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Untimed: the first request loads libcurl, the first run warms the executor's caches.
        AssistantSecondsPerTurn(manager, failures);
        DirectSecondsPerTurn(server.Root(), host, functions, failures);
        loadBefore = bench::LoadAverage();
        for (int flushed = 0; flushed < 2; ++flushed)
        {
            g_SkipFlushes = flushed == 0;
            for (int round = 0; round < kRounds; ++round)
            {
                // The side that goes first alternates, so neither always meets the warmer machine.
                Side assistant;
                Side direct;
                if (round % 2 == 0)
                {
                    assistant = AssistantSecondsPerTurn(manager, failures);
                    direct = DirectSecondsPerTurn(server.Root(), host, functions, failures);
                }
                else
                {
                    direct = DirectSecondsPerTurn(server.Root(), host, functions, failures);
                    assistant = AssistantSecondsPerTurn(manager, failures);
                }
                turns[flushed].Add(assistant.cpu, direct.cpu);
                turnsWall[flushed].Add(assistant.wall, direct.wall);
                std::printf("round %d (flushes %s): assistant %.3f ms, direct %.3f ms of processor time per turn "
                            "(%.2fx; wall %.2f / %.2f ms)\n",
                            round + 1, flushed ? "done" : "skipped", assistant.cpu * 1e3, direct.cpu * 1e3,
                            assistant.cpu / direct.cpu, assistant.wall * 1e3, direct.wall * 1e3);
            }
        }
        g_SkipFlushes = false;
        loadAfter = bench::LoadAverage();
    }
    if (std::ifstream(dir / "flows" / "my-flow" / "out.txt").peek() == std::char_traits<char>::eof())
        ++failures;

    // The store, loaded as the manager loads it at start.
    const fs::path sessions = dir / "store";
    const uintmax_t storeBytes = WriteStore(sessions);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long residentKb = bench::StatusKb("VmRSS");
    long peakKb = 0;
    std::vector<double> loadWall;
    std::vector<double> loadCpu;
    for (int round = 0; round < kLoads; ++round)
    {
        std::map<std::string, ConversationData> table;
        const auto loadStart = Clock::now();
        const double cpuStart = bench::ProcessSeconds();
        ConversationStore::LoadAll(sessions, table);
        loadCpu.push_back(bench::ProcessSeconds() - cpuStart);
        loadWall.push_back(Since(loadStart));
        if (round == 0)
            peakKb = bench::StatusKb("VmHWM");
        if (table.size() != kConversations || table.begin()->second.messages.size() != kMessagesEach)
            ++failures;
    }
    const double loadSeconds = bench::Median(loadWall);
    const double loadCpuSeconds = bench::Median(loadCpu);
    const double storeMb = storeBytes / 1048576.0;
    const double growthMb = (peakKb - residentKb) / 1024.0;

    std::error_code ec;
    fs::remove_all(dir, ec);
    const double turnLoad = (loadBefore + loadAfter) / 2;
    std::printf("chat turn with a function call, processor time with flushes skipped: assistant %.3f ms, direct %.3f "
                "ms (%.2fx, goal <= %.1fx; wall %.2fx); with flushes done: %.3f / %.3f ms (%.2fx); load average "
                "%.1f; store of %d x %d messages (%.1f MB): loaded in %.0f ms (%.0f ms of processor time), peak "
                "memory grew %.1f MB (%.2fx the files)\n",
                turns[0].Subject() * 1e3, turns[0].Peer() * 1e3, turns[0].Ratio(), kTurnGoal, turnsWall[0].Ratio(),
                turns[1].Subject() * 1e3, turns[1].Peer() * 1e3, turns[1].Ratio(), turnLoad, kConversations,
                kMessagesEach, storeMb, loadSeconds * 1e3, loadCpuSeconds * 1e3, growthMb, growthMb / storeMb);
    std::printf("{\"turn_assistant_cpu_ms\": %.3f, \"turn_direct_cpu_ms\": %.3f, \"turn_assistant_wall_ms\": %.3f, "
                "\"turn_direct_wall_ms\": %.3f, \"turn_wall_ratio\": %.3f, \"turn_flushed_assistant_cpu_ms\": %.3f, "
                "\"turn_flushed_direct_cpu_ms\": %.3f, \"turn_flushed_assistant_over_direct\": %.3f, "
                "\"turn_rounds\": %d, \"store_mb\": %.2f, \"store_load_ms\": %.1f, \"store_load_cpu_ms\": %.1f, "
                "\"store_peak_growth_mb\": %.2f, \"store_peak_over_files\": %.2f, \"failures\": %d, "
                "\"turn_assistant_over_direct\": %.3f, \"turn_goal\": %.2f, \"turn_load_average\": %.2f, "
                "\"load_average\": %.2f}\n",
                turns[0].Subject() * 1e3, turns[0].Peer() * 1e3, turnsWall[0].Subject() * 1e3,
                turnsWall[0].Peer() * 1e3, turnsWall[0].Ratio(), turns[1].Subject() * 1e3, turns[1].Peer() * 1e3,
                turns[1].Ratio(), kRounds, storeMb, loadSeconds * 1e3, loadCpuSeconds * 1e3, growthMb,
                growthMb / storeMb, failures, turns[0].Ratio(), kTurnGoal, turnLoad, bench::LoadAverage());
    return failures == 0 ? 0 : 1;
}
