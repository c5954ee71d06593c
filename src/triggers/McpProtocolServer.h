#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "triggers/McpMessages.h"
#include "triggers/McpTool.h"

class McpHttpServer;

// A small Model Context Protocol server: one JSON-RPC 2.0 message per HTTP POST on one endpoint,
// answered in the HTTP response. No server-sent events, sessions or batches.
namespace mcp
{
struct server_config
{
    std::string host = "127.0.0.1";
    int port = 8080; // 0: any free port (see server::port)
    std::string endpoint = "/mcp";
    std::string name = "MCP Server";
    std::string version = "0.0.1";
    // Limits of the HTTP side; the defaults suit the program, tests shorten the times.
    size_t max_body_bytes = size_t(1) << 20;
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds request_timeout{10000};
    std::chrono::milliseconds keep_alive_timeout{5000};
};

// The protocol versions the server speaks, oldest first.
const std::vector<std::string>& supported_protocol_versions();

class server
{
public:
    explicit server(const server_config& config);
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Non-blocking: binds the port on the calling thread, then accepts on a thread of the server's
    // own and returns true; when the port cannot be bound the failure is logged and is_running turns
    // false before start returns. Blocking: binds and accepts on the calling thread until stop;
    // false when the port cannot be bound. A start while running does nothing and returns true.
    bool start(bool blocking);
    // Stops accepting, waits for the requests in progress and joins the accept thread.
    void stop();
    bool is_running() const { return m_Running.load(); }
    // The port bound by the last start; the configured one before.
    int port() const;

    void register_tool(const tool& definition, tool_handler handler);
    void set_capabilities(const json& capabilities);
    void set_server_info(const std::string& name, const std::string& version);
    std::vector<tool> get_tools() const;

    // One POST body in, the HTTP status and JSON text (empty: no body) out.
    McpHttpAnswer HandlePost(const std::string& body);

    json HandleInitialize(const request& message);
    json HandlePing(const request& message);
    json HandleToolsList(const request& message);
    json HandleToolsCall(const request& message);

private:
    struct tool_entry
    {
        tool definition;
        tool_handler handler;
    };

    json Dispatch(const request& message);
    std::string ToolsListAnswerText(const json& id) const;
    std::string Where() const;

    server_config m_Config;
    std::unique_ptr<McpHttpServer> m_Http;
    std::thread m_ListenThread;
    std::atomic<bool> m_Running{false};
    std::atomic<int> m_BoundPort{0};
    std::string m_Name;
    std::string m_Version;
    json m_Capabilities;
    mutable std::mutex m_Mutex; // guards the name, version, capabilities and tools
    std::map<std::string, tool_entry> m_Tools;
    json m_ToolsListResult;      // the result of tools/list, built when a tool is registered
    std::string m_ToolsListText; // the same as compact JSON text
};
}
