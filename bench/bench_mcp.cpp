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
// on the machine weighs on both alike. The last line is JSON.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <httplib.h>
#include <unistd.h>

#include "core/Logger.h"
#include "support/LoopbackHttp.h"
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
} // namespace

int main()
{
    if (std::system("command -v wrk >/dev/null 2>&1") != 0)
    {
        std::printf("{\"error\":\"wrk is not installed (scripts/setup-deps.sh installs it)\"}\n");
        return 1;
    }
    Logger::Instance().SetLevel(LogLevelError);

    const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

    // The service, and the exact answers it gives, which the bare server hands out as they are.
    MCPServer service;
    const int servicePort = FreeLoopbackPort();
    if (!service.Start(servicePort))
    {
        std::printf("{\"error\":\"the MCP service did not start: %s\"}\n", service.GetLastError().c_str());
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
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("{\"bench\":\"mcp\",\"connections\":64,%s,%s,%s,%s,\"throughput_ratio_list\":%.3f,"
                "\"throughput_ratio_ping\":%.3f,\"p99_ratio_list\":%.3f,\"p99_ratio_ping\":%.3f,\"load_average\":%.2f,"
                "\"nproc\":%u}\n",
                Json("bare_list", bareList).c_str(), Json("mcp_list", mcpList).c_str(),
                Json("bare_ping", barePing).c_str(), Json("mcp_ping", mcpPing).c_str(),
                ratio(mcpList.requestsPerSecond, bareList.requestsPerSecond),
                ratio(mcpPing.requestsPerSecond, barePing.requestsPerSecond), ratio(mcpList.p99Ms, bareList.p99Ms),
                ratio(mcpPing.p99Ms, barePing.p99Ms), load[0], std::thread::hardware_concurrency());
    return bareList.ok && mcpList.ok && barePing.ok && mcpPing.ok ? 0 : 1;
}
