#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Status.h"
#include "triggers/McpMessages.h"

class RunHost;

namespace mcp
{
class server;
}

enum class MCPServerStatus : int
{
    Stopped = 0,
    Starting = 1,
    Running = 2,
    Stopping = 3,
    Error = 4,
};

// The application's MCP service: the endpoint http://127.0.0.1:<port>/mcp with two tools that run
// flows from their MCPTriggered node, `trigger_workflow` (the flow open in the editor) and
// `trigger_workflow_by_id` (a flow of the flows directory).
//
// It holds no pointer to the application: the tools start their runs through a run host, which
// the editor fills with its own services and tests with theirs. Tool calls arrive on HTTP worker
// threads and are served one at a time under the service lock, flow run included. Start, Stop and
// Restart wait for a call in progress; the status (an atomic) never waits.
class MCPServer
{
public:
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr const char* kEndpoint = "/mcp";
    static constexpr const char* kServerName = "VESK MCP Server";
    static constexpr const char* kServerVersion = "1.0.0";

    MCPServer();
    ~MCPServer();
    MCPServer(const MCPServer&) = delete;
    MCPServer& operator=(const MCPServer&) = delete;

    // Where the tools start their runs; until it is set every tool call is refused. The host
    // outlives the server.
    void SetRunHost(RunHost* host);

    // Ok when the endpoint listens. Refused (nothing changed) while starting or running; on any
    // other failure the status is Error, and GetStateError holds the same message as the result.
    Status Start(int port);
    void Stop();
    // Stops and starts again on the port. While the server runs on another port, a port that is
    // not available is refused first and the server keeps running (its status unchanged).
    Status Restart(int port);

    MCPServerStatus GetStatus() const { return m_Status.load(); }
    // "Stopped", "Starting", "Running", "Stopping" or "Error: " + the last error; takes no lock.
    std::string GetStatusText() const;
    // The registered tool names in name order; empty while stopped.
    std::vector<std::string> GetToolNames() const;
    // The port of the last start that got as far as binding; 0 before any.
    int GetPort() const { return m_Port.load(); }
    // The address clients use while the server runs, as it was bound: "http://127.0.0.1:<port>/mcp".
    static std::string EndpointUrl(int port);
    // Why the server last entered the Error status, for a status line drawn each frame while the
    // status is Error. A start's own outcome is what Start or Restart returned.
    std::string GetStateError() const;

    static bool IsPortAvailable(int port);

private:
    void RegisterTools();
    mcp::json HandleTriggerWorkflow(const mcp::json& arguments, const std::string& sessionId);
    mcp::json HandleTriggerWorkflowById(const mcp::json& arguments, const std::string& sessionId);
    void SetStateError(const std::string& text);
    // Enters the Error status with the message, logs it, and returns it as the failure.
    Status Fail(const std::string& error);

    std::unique_ptr<mcp::server> m_Server;
    // The service lock: the protocol server, the run host, and every tool call from start to end.
    mutable std::mutex m_Mutex;
    // Serialises Start, Stop and Restart, since Stop lets go of the service lock while it waits.
    std::mutex m_ControlMutex;
    std::atomic<MCPServerStatus> m_Status{MCPServerStatus::Stopped};
    std::atomic<int> m_Port{0};
    mutable std::mutex m_ErrorMutex;
    std::string m_StateError;
    RunHost* m_RunHost = nullptr;
};
