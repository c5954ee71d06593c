/*
 * Runs the JSON-RPC endpoint on top of McpHttpServer. start binds the port and serves on the
 * caller's thread or on m_ListenThread; each POST body then reaches HandlePost on a worker thread,
 * which parses it, sorts out messages that need no answer, and replies from the kept tools/list
 * text or through Dispatch. m_Running decides which start or stop call acts, and m_Mutex guards
 * the tool list that requests share.
 */
#include "triggers/McpProtocolServer.h"

#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "triggers/McpHttpServer.h"

namespace mcp
{
// m_ToolsListText is built from m_ToolsListResult, so the header must keep declaring it after that
// member. Until a tool is registered the text is {"tools":[]}.
server::server(const server_config& config)
    : m_Config(config),
      m_Name(config.name),
      m_Version(config.version),
      m_Capabilities({{"tools", {{"listChanged", false}}}}),
      m_ToolsListResult({{"tools", json::array()}}),
      m_ToolsListText(dump_compact(m_ToolsListResult))
{
    Logger::Instance().Debug("mcp::server constructed (host=" + m_Config.host +
                             ", port=" + std::to_string(m_Config.port) + ", endpoint=" + m_Config.endpoint + ")");
}

server::~server() { stop(); }

// Zero means that no port was bound yet. After a stop the last bound port is still returned.
int server::port() const
{
    const int bound = m_BoundPort.load();
    return bound != 0 ? bound : m_Config.port;
}

std::string server::Where() const { return m_Config.host + ":" + std::to_string(port()); }

bool server::start(bool blocking)
{
    Logger& logger = Logger::Instance();
    logger.Debug(std::string("mcp::server::start(") + (blocking ? "blocking" : "non-blocking") + ") requested on " +
                 Where() + " endpoint=" + m_Config.endpoint);
    // Testing and setting the flag in one step lets only one of several concurrent starts go on.
    if (m_Running.exchange(true))
    {
        logger.Debug("mcp::server::start() ignored; server already running");
        return true;
    }
    // An accept thread whose Serve failed has ended but is still joinable, and assigning a new
    // thread over it would terminate the program.
    if (m_ListenThread.joinable())
        m_ListenThread.join();

    // A fresh HTTP server for every start: a stopped one does not accept again.
    McpHttpServer::Limits limits;
    limits.maxBodyBytes = m_Config.max_body_bytes;
    limits.readTimeout = m_Config.read_timeout;
    limits.requestTimeout = m_Config.request_timeout;
    limits.keepAliveTimeout = m_Config.keep_alive_timeout;
    m_Http = std::make_unique<McpHttpServer>(m_Config.endpoint, limits,
                                             [this](const std::string& body) { return HandlePost(body); });
    logger.Debug("mcp::server routes installed for endpoint " + m_Config.endpoint);

    // The port is bound before start returns, so a caller knows at once whether it listens.
    if (!m_Http->Bind(m_Config.host, m_Config.port))
    {
        // Gives the flag back, so a later start can try again.
        m_Running.store(false);
        if (blocking)
        {
            logger.Error("mcp::server blocking listen() failed on " + Where());
            return false;
        }
        logger.Error("mcp::server non-blocking listen() failed on " + Where() + m_Config.endpoint);
        return true;
    }
    m_BoundPort.store(m_Http->BoundPort());

    if (blocking)
    {
        const bool served = m_Http->Serve();
        if (!served)
        {
            m_Running.store(false);
            logger.Error("mcp::server blocking listen() failed on " + Where());
            return false;
        }
        logger.Info("mcp::server started in blocking mode on " + Where() + m_Config.endpoint);
        return true;
    }

    // The thread keeps its own pointer to the HTTP server; start joins an earlier accept thread
    // before it replaces m_Http.
    McpHttpServer* http = m_Http.get();
    m_ListenThread = std::thread([this, http] {
        if (http->Serve())
        {
            Logger::Instance().Debug("mcp::server non-blocking listen() loop exited normally for " + Where() +
                                     m_Config.endpoint);
            return;
        }
        m_Running.store(false);
        Logger::Instance().Error("mcp::server non-blocking listen() failed on " + Where() + m_Config.endpoint);
    });
    return true;
}

void server::stop()
{
    Logger& logger = Logger::Instance();
    logger.Debug("mcp::server::stop() requested");
    if (!m_Running.exchange(false))
    {
        logger.Debug("mcp::server::stop() ignored; not running");
        // The flag is also clear when accepting failed by itself; that thread still has to be
        // joined before m_ListenThread is destroyed.
        if (m_ListenThread.joinable() && m_ListenThread.get_id() != std::this_thread::get_id())
            m_ListenThread.join();
        return;
    }
    // This must come before the join, which otherwise waits for a Serve that nobody ends.
    if (m_Http)
        m_Http->Stop();
    if (m_ListenThread.joinable())
    {
        // A thread cannot join itself, so a stop from the accept thread lets it run out on its
        // own.
        if (m_ListenThread.get_id() == std::this_thread::get_id())
            m_ListenThread.detach();
        else
            m_ListenThread.join();
    }
    logger.Debug("mcp::server stopped");
}

// Status 400 means the body was not JSON or not a valid request, 202 with no body that nothing is
// to be answered, and 200 an answer to a request with an id, even when that answer is a JSON-RPC
// error.
McpHttpAnswer server::HandlePost(const std::string& body)
{
    Logger& logger = Logger::Instance();
    logger.Debug("mcp::server received HTTP POST on " + m_Config.endpoint +
                 " (content-length=" + std::to_string(body.size()) + ")");

    json message;
    try
    {
        // Nesting is bounded: an id is echoed, and writing it back is recursive.
        message = ParseJsonWithinNesting(body);
    }
    catch (const std::exception&)
    {
        logger.Error("mcp::server JSON parse error while handling HTTP POST on " + m_Config.endpoint);
        return {400, dump_compact(make_error_response(nullptr, kParseError, "Invalid JSON").to_json())};
    }

    // {"id":7,"result":{}} has an id but no method, so it gets 202. An array has neither and goes
    // on to from_json, which refuses it with a 400 and a null id.
    const bool isCall = message.is_object() && message.contains("method") && message["method"].is_string();
    const bool hasId = message.is_object() && message.contains("id");
    if (!isCall && hasId)
    {
        logger.Debug("mcp::server received client response message (id only), ignoring");
        return {202, ""};
    }

    request call;
    try
    {
        call = request::from_json(message);
    }
    catch (const mcp_exception& e)
    {
        logger.Error(std::string("mcp::server request::from_json error: ") + e.what());
        // A message with an id gets here only if its method is a string, so the jsonrpc member is
        // what failed and the id can be echoed.
        const json id = hasId ? message["id"] : json();
        return {400, dump_compact(make_error_response(id, e.code(), e.what()).to_json())};
    }
    // A notification is accepted but not dispatched: a tools/call without an id runs no tool.
    if (call.id.is_null())
        return {202, ""};

    logger.Debug("mcp::server handling JSON-RPC method '" + call.method + "'");
    // Clients list the tools often and the list rarely changes: its text is kept, and only the id
    // is written for each answer (the same text HandleToolsList's answer serialises to).
    if (call.method == "tools/list")
        return {200, ToolsListAnswerText(call.id)};
    json answer;
    // mcp_exception derives from std::exception, so it is caught first; in the other order its own
    // code would be lost to kInternalError.
    try
    {
        answer = Dispatch(call);
    }
    catch (const mcp_exception& e)
    {
        logger.Error("mcp::server mcp_exception while handling method '" + call.method + "': " + e.what());
        answer = make_error_response(call.id, e.code(), e.what()).to_json();
    }
    catch (const std::exception& e)
    {
        logger.Error("mcp::server std::exception while handling method '" + call.method + "': " + e.what());
        answer = make_error_response(call.id, kInternalError, std::string("Internal error: ") + e.what()).to_json();
    }
    return {200, dump_compact(answer)};
}

// Joins the answer from text pieces. The keys stand in alphabetical order because nlohmann::json
// sorts them when it writes an object. Id 7 with no tools gives
// {"id":7,"jsonrpc":"2.0","result":{"tools":[]}}.
std::string server::ToolsListAnswerText(const json& id) const
{
    std::string text = "{\"id\":" + dump_compact(id) + ",\"jsonrpc\":\"2.0\",\"result\":";
    size_t count;
    {
        // Text and count are read under one lock, so both describe the same list even if a tool is
        // being registered.
        std::lock_guard<std::mutex> lock(m_Mutex);
        text += m_ToolsListText;
        count = m_ToolsListResult["tools"].size();
    }
    text += '}';
    Logger::Instance().Debug("mcp::server tools/list returned " + std::to_string(count) + " tools");
    return text;
}

// An unknown method is returned as an error answer, not thrown, while exceptions from the handlers
// pass through to HandlePost.
json server::Dispatch(const request& message)
{
    if (message.method == "initialize")
        return HandleInitialize(message);
    if (message.method == "ping")
        return HandlePing(message);
    // HandlePost answers this method before it calls Dispatch, so a change to the list's form must
    // be made in both paths.
    if (message.method == "tools/list")
        return HandleToolsList(message);
    if (message.method == "tools/call")
        return HandleToolsCall(message);
    return make_error_response(message.id, kMethodNotFound, "Method not found: " + message.method).to_json();
}
}
