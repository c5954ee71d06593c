// The OpenAI nodes against the fake OpenAI server, run in a child process on 127.0.0.1:
//  1. A chat-completion node run 1,000 times in a DoN loop of a flow, beside the same 1,000
//     requests made directly with the client: a client per request with the key set, the
//     conversation sent and the reply appended to it (the conversation grows alike on both sides,
//     to 1,000 replies, so the figure holds short and long conversations alike). Timed: the
//     processor time of this process per request; both sides run on its one thread (the node in
//     the executor's run on it), and the server's parsing and answering, in its own process, is
//     in neither side's figure. One untimed pair first loads libcurl and warms the caches both
//     sides use. Figures: both sides and the median of the rounds' own ratios (goal: node <=
//     1.1x), rounds alternating which side goes first; the wall time beside them.
//  2. A 100 MB image through Download Generated Image: how much the process's peak memory grew
//     (goal: <= 16 MB), beside the file's size.
// Left out: TLS and name resolution (plain HTTP to a loopback address), the network, the flow's
// record and history writes (the flow has no directory, so the run writes neither), and the time
// spent waiting for the server or the processor. The last line is JSON, with the ratio, its goal
// and the machine's load average.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchSupport.h"
#include "ServerProcess.h"
#include "core/OpenAIApiRoot.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "openai_client/OpenAIClient.h"
#include "support/FakeOpenAIServer.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kRequests = 1000;
constexpr int kRounds = 9;
constexpr double kChatGoal = 1.1;
constexpr uint64_t kImageBytes = 100000000;
constexpr const char* kKey = "sk-bench-0123456789abcdef";
const char* kReply = R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-4o-mini",)"
                     R"("choices":[{"index":0,"message":{"role":"assistant","content":"Hello there!"},)"
                     R"("finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":3,"total_tokens":12}})";

void AddNode(Flow& flow, int32_t id, const std::string& type, std::map<std::string, std::string> properties = {})
{
    FlowNode node;
    node.id = id;
    node.type = type;
    node.properties = std::move(properties);
    flow.nodes.push_back(node);
}

void AddLink(Flow& flow, int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
{
    FlowLink link;
    link.id = static_cast<int32_t>(flow.links.size()) + 1;
    link.fromNode = from;
    link.fromPin = fromPin;
    link.toNode = to;
    link.toPin = toPin;
    flow.links.push_back(link);
}

// Processor and wall seconds per request.
struct Side
{
    double cpu = 0.0;
    double wall = 0.0;
};

// Button -> key -> new conversation -> user message -> DoN(1000) { chat }.
Side NodeSecondsPerRequest(FlowExecutor& executor, const RunPaths& paths, int& failures)
{
    Flow flow;
    flow.name = "bench";
    AddNode(flow, 1, "ButtonEvent");
    AddNode(flow, 2, "OpenAI_SetApiKey", {{"ApiKey", kKey}});
    AddNode(flow, 3, "OpenAI_CreateConversation");
    AddNode(flow, 4, "OpenAI_AddUserMessage", {{"Message", "Say hello"}});
    AddNode(flow, 5, "DoN", {{"N", std::to_string(kRequests)}});
    AddNode(flow, 6, "OpenAI_ChatCompletion", {{"Model", "gpt-4o-mini"}});
    AddLink(flow, 1, "exec_out_Trigger", 2, "exec_in_Execute");
    AddLink(flow, 2, "exec_out_Success", 3, "exec_in_Execute");
    AddLink(flow, 3, "exec_out_Success", 4, "exec_in_Execute");
    AddLink(flow, 4, "exec_out_Success", 5, "exec_in_In");
    AddLink(flow, 5, "exec_out_Do", 6, "exec_in_Execute");
    AddLink(flow, 3, "ConversationId", 4, "ConversationId");
    AddLink(flow, 3, "ConversationId", 6, "Conversation");
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench::ProcessSeconds();
    if (!executor.ExecuteFromNode(&flow, 1, paths, ""))
        ++failures;
    const Side side{(bench::ProcessSeconds() - cpuStart) / kRequests, bench::SecondsSince(start) / kRequests};
    if (flow.nodes[5].properties["Message"] != "Hello there!")
        ++failures;
    return side;
}

Side DirectSecondsPerRequest(const std::string& root, int& failures)
{
    aiclient::Conversation conversation;
    conversation.AddUserData("Say hello");
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench::ProcessSeconds();
    for (int i = 0; i < kRequests; ++i)
    {
        aiclient::OpenAIClient client(root);
        client.authorization.SetKey(kKey);
        try
        {
            const aiclient::Response response = client.chat_completion.create("gpt-4o-mini", conversation);
            conversation.Update(response);
        }
        catch (const std::exception&)
        {
            ++failures;
        }
    }
    return {(bench::ProcessSeconds() - cpuStart) / kRequests, bench::SecondsSince(start) / kRequests};
}
} // namespace

int main()
{
    // Forked before this process starts any thread.
    bench::ServerProcess server([](FakeOpenAIServer& fake) {
        fake.Route("POST", "/chat/completions", FakeOpenAIServer::Json(kReply));
        fake.Route("GET", "/image.png", FakeOpenAIServer::Generated(kImageBytes, "image/png"));
    });
    if (server.Root().empty())
    {
        std::fprintf(stderr, "the fake server did not start\n");
        return 1;
    }
    setenv(kOpenAIApiRootVariable, server.Root().c_str(), 1);

    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    FlowExecutor executor;
    executor.Initialize(&registry, nullptr);
    const fs::path dir = fs::temp_directory_path() / ("bench_openai_nodes_" + std::to_string(getpid()));
    fs::create_directories(dir / "flows" / "bench");
    const RunPaths paths{(dir / "flows").string(), (dir / "cache").string()};

    int failures = 0;
    bench::Paired cpu;
    bench::Paired wall;
    // Untimed: the first request loads libcurl; the first run warms the executor.
    NodeSecondsPerRequest(executor, paths, failures);
    DirectSecondsPerRequest(server.Root(), failures);
    const double loadBefore = bench::LoadAverage();
    for (int round = 0; round < kRounds; ++round)
    {
        // The side that goes first alternates, so neither always meets the warmer machine.
        Side node;
        Side direct;
        if (round % 2 == 0)
        {
            node = NodeSecondsPerRequest(executor, paths, failures);
            direct = DirectSecondsPerRequest(server.Root(), failures);
        }
        else
        {
            direct = DirectSecondsPerRequest(server.Root(), failures);
            node = NodeSecondsPerRequest(executor, paths, failures);
        }
        cpu.Add(node.cpu, direct.cpu);
        wall.Add(node.wall, direct.wall);
        std::printf("round %d: node %.1f us, direct %.1f us of processor time per request (%.2fx; wall %.1f / %.1f "
                    "us)\n",
                    round + 1, node.cpu * 1e6, direct.cpu * 1e6, node.cpu / direct.cpu, node.wall * 1e6,
                    direct.wall * 1e6);
    }
    const double load = (loadBefore + bench::LoadAverage()) / 2;

    // The download, in a flow of its own directory so the file lands inside it.
    Flow flow;
    flow.name = "bench";
    flow.directory = (dir / "flows" / "bench").string();
    AddNode(flow, 1, "ButtonEvent");
    AddNode(flow, 2, "OpenAI_DownloadImage", {{"ImageUrl", server.Root() + "/image.png"}, {"SavePath", "big.png"}});
    AddLink(flow, 1, "exec_out_Trigger", 2, "exec_in_Execute");
    const long baselineKb = bench::StatusKb("VmHWM");
    std::ofstream("/proc/self/clear_refs") << "5";
    const long residentKb = bench::StatusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const bool downloaded =
        executor.ExecuteFromNode(&flow, 1, paths, "") && flow.nodes[1].properties["Success"] == "true";
    const double downloadSeconds = bench::SecondsSince(start);
    const long peakKb = bench::StatusKb("VmHWM");
    std::error_code ec;
    const uintmax_t size = fs::file_size(dir / "flows" / "bench" / "big.png", ec);
    if (!downloaded || size != kImageBytes)
        ++failures;
    fs::remove_all(dir, ec);

    const double nodeUs = cpu.Subject() * 1e6;
    const double directUs = cpu.Peer() * 1e6;
    const double growthMb = (peakKb - std::max(residentKb, 0L)) / 1024.0;
    std::printf("chat node %.1f us of processor time per request, direct client %.1f us (%.2fx, goal <= %.1fx; wall "
                "%.2fx; load average %.1f); 100 MB download: peak grew %.1f MB in %.2f s (peak before %.1f MB)\n",
                nodeUs, directUs, cpu.Ratio(), kChatGoal, wall.Ratio(), load, growthMb, downloadSeconds,
                baselineKb / 1024.0);
    std::printf("{\"chat_node_cpu_us_per_request\": %.1f, \"chat_direct_cpu_us_per_request\": %.1f, "
                "\"chat_node_wall_us_per_request\": %.1f, \"chat_direct_wall_us_per_request\": %.1f, "
                "\"chat_rounds\": %d, \"download_bytes\": %ju, \"download_peak_growth_mb\": %.2f, "
                "\"download_seconds\": %.3f, \"failures\": %d, \"chat_node_over_direct\": %.3f, "
                "\"chat_goal\": %.2f, \"chat_load_average\": %.2f, \"load_average\": %.2f}\n",
                nodeUs, directUs, wall.Subject() * 1e6, wall.Peer() * 1e6, kRounds, static_cast<uintmax_t>(size),
                growthMb, downloadSeconds, failures, cpu.Ratio(), kChatGoal, load, bench::LoadAverage());
    return failures == 0 ? 0 : 1;
}
