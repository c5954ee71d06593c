/*
 * Answers the MCP methods initialize, ping, tools/list and tools/call, and fills in the state
 * those answers report. A handler takes a parsed request and returns a whole JSON-RPC response,
 * result or error, built with the request's id. The tools, the cached tool list, the capabilities
 * and the server's name and version are shared under m_Mutex. Registering a tool rebuilds the
 * cached list, which tools/list then copies, while tools/call looks its tool up by name and runs
 * it with the lock released.
 */
#include <algorithm>

#include "core/Logger.h"
#include "triggers/McpProtocolServer.h"

namespace mcp
{
// The newest version must stay last: HandleInitialize offers the last entry to a client whose
// version is not listed.
const std::vector<std::string>& supported_protocol_versions()
{
    static const std::vector<std::string> versions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
    return versions;
}

void server::register_tool(const tool& definition, tool_handler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Tools are keyed by name, so registering a name again replaces both the definition and the
    // handler.
    m_Tools[definition.name] = tool_entry{definition, std::move(handler)};
    // The list is rebuilt whole, not appended to, so a replaced tool appears once. The JSON and
    // its text change under the same lock and stay in step.
    json tools = json::array();
    for (const auto& [name, entry] : m_Tools)
        tools.push_back(entry.definition.to_json());
    m_ToolsListResult = {{"tools", std::move(tools)}};
    m_ToolsListText = dump_compact(m_ToolsListResult);
}

void server::set_capabilities(const json& capabilities)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Capabilities = capabilities;
}

void server::set_server_info(const std::string& name, const std::string& version)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Name = name;
    m_Version = version;
}

// Returns copies of the definitions without their handlers, so the caller can use them after the
// lock is gone.
std::vector<tool> server::get_tools() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<tool> tools;
    tools.reserve(m_Tools.size());
    for (const auto& [name, entry] : m_Tools)
        tools.push_back(entry.definition);
    return tools;
}

// A version the server does not speak is answered with the newest one it does, as MCP's version
// negotiation asks; the client then decides whether it can go on.
json server::HandleInitialize(const request& message)
{
    const json& params = message.params;
    // The order of these tests matters: the key may be read only once params is known to be an
    // object that contains it.
    if (!params.is_object() || !params.contains("protocolVersion") || !params["protocolVersion"].is_string())
        return make_error_response(message.id, kInvalidParams, "Expected string for 'protocolVersion' parameter")
            .to_json();
    const std::string requested = params["protocolVersion"].get<std::string>();
    const std::vector<std::string>& versions = supported_protocol_versions();
    std::string version = requested;
    // A listed version is echoed, so "2025-03-26" gets "2025-03-26"; an unlisted "2024-01-01" gets
    // "2025-11-25".
    if (std::find(versions.begin(), versions.end(), requested) == versions.end())
    {
        version = versions.back();
        Logger::Instance().Info("mcp::server initialize asked for unsupported protocolVersion='" + requested +
                                "', offering '" + version + "'");
    }

    json result = json::object();
    result["protocolVersion"] = version;
    {
        // One lock covers all three values, so a name is not paired with the version from another
        // set_server_info call.
        std::lock_guard<std::mutex> lock(m_Mutex);
        result["capabilities"] = m_Capabilities;
        result["serverInfo"] = {{"name", m_Name}, {"version", m_Version}};
    }
    Logger::Instance().Info("mcp::server initialize successful with protocolVersion='" + version + "'");
    return make_result_response(message.id, std::move(result)).to_json();
}

json server::HandlePing(const request& message)
{
    Logger::Instance().Debug("mcp::server ping received");
    return make_result_response(message.id, json::object()).to_json();
}

json server::HandleToolsList(const request& message)
{
    json result;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Copied under the lock because register_tool may replace the list from another thread;
        // the answer is then built from the copy.
        result = m_ToolsListResult;
    }
    Logger::Instance().Debug("mcp::server tools/list returned " + std::to_string(result["tools"].size()) + " tools");
    return make_result_response(message.id, std::move(result)).to_json();
}

// A tool that fails is a result with "isError" true; only a bad tool name is a JSON-RPC error.
json server::HandleToolsCall(const request& message)
{
    Logger& logger = Logger::Instance();
    const json& params = message.params;
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
    {
        logger.Error("mcp::server tools/call missing or invalid 'name' parameter");
        return make_error_response(message.id, kInvalidParams, "Missing or invalid 'name' parameter").to_json();
    }
    const std::string name = params["name"].get<std::string>();
    // A call without arguments hands the tool an empty object, not null.
    const json arguments = params.contains("arguments") ? params["arguments"] : json::object();

    tool_handler handler;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto entry = m_Tools.find(name);
        if (entry == m_Tools.end())
        {
            logger.Error("mcp::server tools/call unknown tool '" + name + "'");
            return make_error_response(message.id, kInvalidParams, "Unknown tool: " + name).to_json();
        }
        // The handler is copied out so that it runs unlocked. A slow tool then does not hold up
        // other requests, a tool may itself call methods that take m_Mutex, and registering the
        // name again does not destroy the function being run.
        handler = entry->second.handler;
    }

    json result = {{"isError", false}};
    try
    {
        // The session id passed here is empty. A handler that holds no function throws
        // std::bad_function_call, which is reported below like any other tool failure.
        result["content"] = handler(arguments, "");
        logger.Info("mcp::server tools/call succeeded for tool '" + name + "'");
    }
    catch (const std::exception& e)
    {
        result["isError"] = true;
        result["content"] = json::array({{{"type", "text"}, {"text", e.what()}}});
        logger.Error("mcp::server tools/call failed for tool '" + name + "': " + e.what());
    }
    return make_result_response(message.id, std::move(result)).to_json();
}
}
