// Throughput and p99 latency of the MCP endpoint for "tools/list" and "ping" under wrk (4 threads,
// 64 connections, loopback), beside a bare cpp-httplib server that answers the same
// POST with the same JSON bytes. The bare server is the same library, compiled the same way, with
// its stock connection handling and worker pool and the endpoint's one socket setting that changes
// the figures (TCP_NODELAY: without it every answer waits some 40 ms for a delayed acknowledgement,
// on both servers alike); it neither reads the JSON nor checks anything. The
// MCP figures are the whole service (MCPServer): origin check, body cap, request time limit, JSON-RPC
// parsing and the answer. Left out: tools/call (it runs a flow) and connection set-up beyond what
// wrk does when the server closes a connection after its fifth request (both servers do).
// Each figure is the best of three 3-second runs, the two servers taking turns, so that other load
// on the machine weighs on both alike.
// Then "tools/call" of a trivial flow (an MCPTriggered node alone, its history full at 100 entries)
// by `trigger_workflow_by_id` at one connection, one call after another, beside the bare server
// answering the same bytes: the whole call (loading the flow, the run, its record and the save of
// flow.json with its history, each written and flushed to disk) against HTTP alone. Paired rounds,
// the two servers taking turns; the figures are the medians of the rounds. Left out: the editor
// (no flow is open) and the node types of a nodes directory (the flow has none). The goal, the
// machine's load and its processor count stand beside the figures, with the process's processor time
// per call and, as the disk's bound, how many pairs of the two durable writes a call makes (the
// record's state.json, flow.json), written as a run writes them, the disk takes a second on their own. "--calls" measures only this.
// The last line is JSON.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "core/RepeatedFileSave.h"
#include "support/LoopbackHttp.h"
#include "support/engine/FlowHarness.h"
#include "triggers/MCPServer.h"
#include "triggers/McpProtocolServer.h"

namespace
{
struct WrkFigures
{
    bool ok = false;
    double requestsPerSecond = 0;
    double p99Ms = 0;
    long requests = 0;
    long errors = 0; // socket errors and answers other than 2xx/3xx
    std::string output;
};

double ToMilliseconds(double value, const std::string& unit)
{
    if (unit == "us")
        return value / 1000.0;
    if (unit == "s")
        return value * 1000.0;
    return value;
}

WrkFigures RunWrk(int port, const std::string& body, const std::string& scriptPath)
{
    {
        std::ofstream script(scriptPath);
        std::string quoted;
        for (char c : body)
            quoted += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
        script << "wrk.method = \"POST\"\nwrk.body = \"" << quoted
               << "\"\nwrk.headers[\"Content-Type\"] = \"application/json\"\n";
    }
    const std::string command =
        "wrk -t4 -c64 -d3s --latency -s " + scriptPath + " http://127.0.0.1:" + std::to_string(port) + "/mcp 2>&1";
    WrkFigures figures;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return figures;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
        figures.output.append(buffer, n);
    const int status = ::pclose(pipe);

    std::smatch match;
    const std::string& out = figures.output;
    if (std::regex_search(out, match, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
        figures.requestsPerSecond = std::stod(match[1]);
    if (std::regex_search(out, match, std::regex(R"(\n\s+99%\s+([0-9.]+)(us|ms|s))")))
        figures.p99Ms = ToMilliseconds(std::stod(match[1]), match[2]);
    if (std::regex_search(out, match, std::regex(R"((\d+) requests in)")))
        figures.requests = std::stol(match[1]);
    if (std::regex_search(out, match, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))")))
        figures.errors += std::stol(match[1]);
    if (std::regex_search(out, match,
                          std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))")))
    {
        for (int i = 1; i <= 4; ++i)
            figures.errors += std::stol(match[i]);
    }
    figures.ok = status == 0 && figures.requestsPerSecond > 0;
    return figures;
}

std::string Json(const char* name, const WrkFigures& f)
{
    char text[256];
    std::snprintf(text, sizeof(text),
                  "\"%s\":{\"requests_per_s\":%.0f,\"p99_ms\":%.3f,\"requests\":%ld,\"errors\":%ld}", name,
                  f.requestsPerSecond, f.p99Ms, f.requests, f.errors);
    return text;
}

constexpr double kCallGoalPerSecond = 500.0;
constexpr double kCallRoundSeconds = 1.5;
constexpr int kCallRounds = 7;

// Calls per second of one client on one kept-alive connection (opened again whenever the server
// closes it) posting the body over and over for the time, and the process's processor time per
// call (the client's share included); no calls when any answer is not the expected one.
struct CallRound
{
    double callsPerSecond = 0;
    double cpuMsPerCall = 0;
};

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

CallRound Calls(int port, const std::string& body, const std::string& expected, double seconds)
{
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    long calls = 0;
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (bench::SecondsSince(start) < seconds)
    {
        const httplib::Result result = client.Post("/mcp", body, "application/json");
        if (!result || result->status != 200 || result->body.find(expected) == std::string::npos)
        {
            std::fprintf(stderr, "tools/call failed: %s\n", result ? result->body.c_str() : "no answer");
            return {};
        }
        ++calls;
    }
    const double wall = bench::SecondsSince(start);
    return {static_cast<double>(calls) / wall, (ProcessCpuSeconds() - cpuStart) * 1000.0 / static_cast<double>(calls)};
}

// The disk's own bound for a call: the two files a run leaves (its record's state.json in a new
// directory and flow.json replaced), each written atomically and flushed, as often as the time allows.
// The two writes as a run makes them: a record's state.json in a directory of its own, and
// flow.json saved again as the saves at the end of runs are.
double DurableWritesPerSecond(const std::string& directory, size_t stateBytes, size_t flowBytes, double seconds)
{
    const std::string state(stateBytes, ' ');
    const std::string flow(flowBytes, ' ');
    const std::filesystem::path records = std::filesystem::path(directory) / "records";
    std::filesystem::create_directories(records);
    RepeatedFileSave flowSave(std::filesystem::path(directory) / "flow.json", records);
    // Each record is new, as each run's is, whichever round writes it.
    static long recordsMade = 0;
    long pairs = 0;
    const auto start = std::chrono::steady_clock::now();
    while (bench::SecondsSince(start) < seconds)
    {
        const std::filesystem::path record = records / std::to_string(recordsMade++);
        std::filesystem::create_directories(record);
        // As a run does: the record is flushed while flow.json is, and flow.json is replaced once
        // the record is in place.
        AtomicFileWriter stateWriter;
        if (!stateWriter.Open(record / "state.json") || !stateWriter.Write(state))
            return 0.0;
        stateWriter.StartFlush();
        std::optional<bool> statePlaced;
        const auto stateInPlace = [&] {
            if (!statePlaced)
                statePlaced = stateWriter.Commit();
            return *statePlaced;
        };
        if (!flowSave.Save(flow, nullptr, nullptr, stateInPlace) || !stateInPlace())
            return 0.0;
        ++pairs;
    }
    return static_cast<double>(pairs) / bench::SecondsSince(start);
}

struct CallFigures
{
    bool ok = false;
    bench::Paired rounds; // subject: the MCP service; peer: the bare server
    std::vector<double> cpuMsPerCall;
    std::vector<double> durableFloor;
};

size_t FileBytes(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<size_t>(size);
}

// tools/call of a trivial flow at one connection, the service and the bare server taking turns.
CallFigures MeasureCalls()
{
    CallFigures figures;
    FlowHarness harness;
    Flow& flow = harness.NewFlow("trivial");
    harness.AddNode(flow, 1, "MCPTriggered");
    if (!Flow::SaveToFile(&flow, FlowStore::FileIn(flow.directory)))
        return figures;

    MCPServer service;
    service.SetRunHost(&harness.runHost);
    const int servicePort = FreeLoopbackPort();
    if (!service.Start(servicePort))
        return figures;
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"trigger_workflow_by_id","arguments":{"workflow_id":"trivial"}}})";
    const std::string expected = "Successfully triggered workflow: trivial";
    // The history fills up to its 100 entries, as it is for any flow called often.
    const httplib::Result first = httplib::Client("127.0.0.1", servicePort).Post("/mcp", call, "application/json");
    if (!first || first->body.find(expected) == std::string::npos)
    {
        std::fprintf(stderr, "tools/call failed: %s\n", first ? first->body.c_str() : "no answer");
        return figures;
    }
    const std::string answer = first->body;
    httplib::Client warm("127.0.0.1", servicePort);
    for (size_t i = 0; i < Flow::kMaxHistoryEntries + 20; ++i)
        warm.Post("/mcp", call, "application/json");
    const std::vector<std::filesystem::path> records = harness.RecordDirectories(flow);
    const size_t stateBytes = records.empty() ? 0 : FileBytes(records.back() / "state.json");
    const size_t flowBytes = FileBytes(FlowStore::FileIn(flow.directory));
    const std::string floorDirectory = (harness.m_Dir.Path() / "floor").string();

    httplib::Server bare;
    bare.set_tcp_nodelay(true);
    bare.Post("/mcp", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/json");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });

    figures.ok = true;
    for (int round = 0; round < kCallRounds && figures.ok; ++round)
    {
        // Which side goes first alternates, so neither always meets the machine as the other left it.
        CallRound serviceRound, bareRound;
        if (round % 2 == 0)
        {
            bareRound = Calls(barePort, call, expected, kCallRoundSeconds);
            serviceRound = Calls(servicePort, call, expected, kCallRoundSeconds);
        }
        else
        {
            serviceRound = Calls(servicePort, call, expected, kCallRoundSeconds);
            bareRound = Calls(barePort, call, expected, kCallRoundSeconds);
        }
        figures.ok = serviceRound.callsPerSecond > 0 && bareRound.callsPerSecond > 0;
        figures.rounds.Add(serviceRound.callsPerSecond, bareRound.callsPerSecond);
        figures.cpuMsPerCall.push_back(serviceRound.cpuMsPerCall);
        figures.durableFloor.push_back(DurableWritesPerSecond(floorDirectory, stateBytes, flowBytes, 0.5));
    }
    bare.stop();
    bareThread.join();
    service.Stop();
    return figures;
}

std::string CallJson(const CallFigures& calls)
{
    char text[768];
    std::snprintf(text, sizeof(text),
                  "\"call_one_connection\":{\"calls_per_s\":%.0f,\"bare_calls_per_s\":%.0f,\"ratio\":%.4f,"
                  "\"cpu_ms_per_call\":%.3f,\"durable_writes_floor_per_s\":%.0f,\"rounds\":%zu,"
                  "\"goal_calls_per_s\":%.0f,\"goal_met\":%s}",
                  calls.rounds.Subject(), calls.rounds.Peer(), calls.rounds.Ratio(), bench::Median(calls.cpuMsPerCall),
                  bench::Median(calls.durableFloor), calls.rounds.subject.size(), kCallGoalPerSecond,
                  calls.ok && calls.rounds.Subject() >= kCallGoalPerSecond ? "true" : "false");
    return text;
}

void PrintCalls(const CallFigures& calls)
{
    std::printf("tools/call at one connection: %7.0f calls/s, %.3f ms CPU a call (bare %7.0f, ratio %.4f, goal %.0f; "
                "the disk's two durable writes alone: %.0f a second)\n",
                calls.rounds.Subject(), bench::Median(calls.cpuMsPerCall), calls.rounds.Peer(), calls.rounds.Ratio(),
                kCallGoalPerSecond, bench::Median(calls.durableFloor));
}
} // namespace

int main(int argc, char** argv)
{
    Logger::Instance().SetLevel(LogLevelError);
    if (argc > 1 && std::strcmp(argv[1], "--calls") == 0)
    {
        const CallFigures calls = MeasureCalls();
        PrintCalls(calls);
        double load[3] = {0, 0, 0};
        ::getloadavg(load, 3);
        std::printf("{\"bench\":\"mcp\",%s,\"load_average\":%.2f,\"nproc\":%u}\n", CallJson(calls).c_str(), load[0],
                    std::thread::hardware_concurrency());
        return calls.ok ? 0 : 1;
    }

    if (std::system("command -v wrk >/dev/null 2>&1") != 0)
    {
        std::printf("{\"error\":\"wrk is not installed (scripts/setup-deps.sh installs it)\"}\n");
        return 1;
    }

    const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

    // The service, and the exact answers it gives, which the bare server hands out as they are.
    MCPServer service;
    const int servicePort = FreeLoopbackPort();
    if (const Status started = service.Start(servicePort); !started)
    {
        std::printf("{\"error\":\"the MCP service did not start: %s\"}\n", started.Error().c_str());
        return 1;
    }
    mcp::server answers(mcp::server_config{});
    answers.set_server_info(MCPServer::kServerName, MCPServer::kServerVersion);
    answers.register_tool(mcp::tool_builder("trigger_workflow")
                              .with_description("Trigger the currently active workflow's MCP Triggered event node")
                              .build(),
                          nullptr);
    answers.register_tool(mcp::tool_builder("trigger_workflow_by_id")
                              .with_description("Trigger a workflow by ID if it has an MCP Triggered event node")
                              .with_parameter("workflow_id", "The ID of the workflow to trigger", "string", true)
                              .build(),
                          nullptr);
    const std::string listAnswer = answers.HandlePost(list).body;
    const std::string pingAnswer = answers.HandlePost(ping).body;

    httplib::Server bare;
    bare.set_tcp_nodelay(true);
    bare.Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
        const bool isList = request.body.find("tools/list") != std::string::npos;
        response.set_content(isList ? listAnswer : pingAnswer, "application/json");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });

    char scriptPath[] = "/tmp/bench_mcp_XXXXXX.lua";
    const int scriptFd = ::mkstemps(scriptPath, 4);
    if (scriptFd >= 0)
        ::close(scriptFd);

    WrkFigures bareList, mcpList, barePing, mcpPing;
    const auto keepBest = [](WrkFigures& best, WrkFigures run) {
        if (run.ok && (!best.ok || run.requestsPerSecond > best.requestsPerSecond))
            best = std::move(run);
        else if (!best.ok)
            best = std::move(run);
    };
    for (int round = 0; round < 3; ++round)
    {
        keepBest(bareList, RunWrk(barePort, list, scriptPath));
        keepBest(mcpList, RunWrk(servicePort, list, scriptPath));
        keepBest(mcpPing, RunWrk(servicePort, ping, scriptPath));
        keepBest(barePing, RunWrk(barePort, ping, scriptPath));
    }
    ::unlink(scriptPath);
    bare.stop();
    bareThread.join();
    service.Stop();

    for (const auto& [name, f] : {std::pair{"bare tools/list", &bareList}, std::pair{"mcp tools/list", &mcpList},
                                  std::pair{"bare ping", &barePing}, std::pair{"mcp ping", &mcpPing}})
    {
        if (!f->ok)
        {
            std::fprintf(stderr, "%s: wrk failed:\n%s\n", name, f->output.c_str());
            continue;
        }
        std::printf("%-16s %9.0f requests/s  p99 %8.3f ms  %ld requests  %ld errors\n", name, f->requestsPerSecond,
                    f->p99Ms, f->requests, f->errors);
    }
    const CallFigures calls = MeasureCalls();
    PrintCalls(calls);
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("{\"bench\":\"mcp\",\"connections\":64,%s,%s,%s,%s,%s,\"throughput_ratio_list\":%.3f,"
                "\"throughput_ratio_ping\":%.3f,\"p99_ratio_list\":%.3f,\"p99_ratio_ping\":%.3f,\"load_average\":%.2f,"
                "\"nproc\":%u}\n",
                Json("bare_list", bareList).c_str(), Json("mcp_list", mcpList).c_str(),
                Json("bare_ping", barePing).c_str(), Json("mcp_ping", mcpPing).c_str(), CallJson(calls).c_str(),
                ratio(mcpList.requestsPerSecond, bareList.requestsPerSecond),
                ratio(mcpPing.requestsPerSecond, barePing.requestsPerSecond), ratio(mcpList.p99Ms, bareList.p99Ms),
                ratio(mcpPing.p99Ms, barePing.p99Ms), load[0], std::thread::hardware_concurrency());
    return bareList.ok && mcpList.ok && barePing.ok && mcpPing.ok && calls.ok ? 0 : 1;
}
