/*
 * Runs an MCP server whose two tools start workflows, either the open one or one loaded by its id.
 * Three locks divide the work: m_ControlMutex lets one Start or Stop proceed at a time, m_Mutex
 * guards the server object and the run host and is held through a tool call, and m_ErrorMutex
 * guards just the error text. Where both are needed, m_ControlMutex is taken before m_Mutex. A
 * tool call passes from the registered lambda to its handler, which finds the trigger node, runs
 * the flow through the host and returns text or throws.
 */
#include "triggers/MCPServer.h"

#include <stdexcept>

#include "core/Logger.h"
#include "core/PortProbe.h"
#include "engine/Flow.h"
#include "engine/FlowStore.h"
#include "engine/RunHost.h"
#include "triggers/McpProtocolServer.h"

namespace
{
constexpr const char* kMcpTriggeredType = "MCPTriggered";

// A tool result is a list of content items, so even a single text is wrapped in an array.
mcp::json TextContent(const std::string& text) { return mcp::json::array({{{"type", "text"}, {"text", text}}}); }

// A failed call: the text reaches the client as the tool result, marked "isError".
[[noreturn]] void Refuse(const std::string& text) { throw std::runtime_error(text); }

struct TriggerNode
{
    // Tells a hit from the defaults, since an id of 0 does not by itself mean that no node was
    // found. The flow's name is filled in either way.
    bool found = false;
    int32_t id = 0;
    std::string flowName;
};

// The first MCPTriggered node in node order. The flow's lock keeps an edit or a run on another
// thread from changing the nodes while they are read; it is let go before the run takes it again.
TriggerNode FindTriggerNode(Flow& flow)
{
    std::lock_guard<std::recursive_mutex> lock(flow.lock.Mutex());
    TriggerNode trigger;
    trigger.flowName = flow.name;
    for (const FlowNode& node : flow.nodes)
    {
        if (node.type == kMcpTriggeredType)
        {
            trigger.found = true;
            trigger.id = node.id;
            break;
        }
    }
    // Returned by value, so the id and the name stay usable after the lock is gone, whatever
    // happens to the nodes.
    return trigger;
}
} // namespace

MCPServer::MCPServer() = default;

// The tool lambdas hold a plain pointer to this object, so the server must be stopped before the
// members are destroyed.
MCPServer::~MCPServer() { Stop(); }

void MCPServer::SetRunHost(RunHost* host)
{
    // A tool call holds this lock for its whole run, so changing the host waits until that run is
    // over and never pulls the host from under it.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_RunHost = host;
}

bool MCPServer::IsPortAvailable(int port) { return IsTcpPortAvailable(port); }

std::string MCPServer::EndpointUrl(int port)
{
    return std::string("http://") + kHost + ":" + std::to_string(port) + kEndpoint;
}

std::string MCPServer::GetStatusText() const
{
    // Reads the atomic status without m_Mutex. Stop calls this while holding that lock, which is
    // not recursive, and a status query need not wait for a running tool call.
    switch (m_Status.load())
    {
    case MCPServerStatus::Stopped:
        return "Stopped";
    case MCPServerStatus::Starting:
        return "Starting";
    case MCPServerStatus::Running:
        return "Running";
    case MCPServerStatus::Stopping:
        return "Stopping";
    case MCPServerStatus::Error:
        return "Error: " + GetStateError();
    }
    return "Unknown";
}

std::string MCPServer::GetStateError() const
{
    std::lock_guard<std::mutex> lock(m_ErrorMutex);
    return m_StateError;
}

void MCPServer::SetStateError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_ErrorMutex);
    m_StateError = text;
}

Status MCPServer::Fail(const std::string& error)
{
    // The text is stored before the status, so a reader that sees Error finds the message
    // belonging to it. No service lock is taken here, because Start calls this with m_Mutex held.
    SetStateError(error);
    m_Status.store(MCPServerStatus::Error);
    Logger::Instance().Error("MCP Server: " + error);
    return Status::Failure(error);
}

std::vector<std::string> MCPServer::GetToolNames() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::string> names;
    if (!m_Server)
        return names;
    // If the library throws, the list is returned with what it holds, normally nothing, so a
    // caller cannot tell that case from having no server.
    try
    {
        for (const mcp::tool& definition : m_Server->get_tools())
            names.push_back(definition.name);
    }
    catch (const std::exception&)
    {
    }
    return names;
}

Status MCPServer::Start(int port)
{
    // Held to the end. Stop lets go of m_Mutex while the old server shuts down, and this lock is
    // what keeps a Start from slipping in during that time.
    std::lock_guard<std::mutex> control(m_ControlMutex);
    std::lock_guard<std::mutex> lock(m_Mutex);
    Logger& logger = Logger::Instance();
    const std::string portText = std::to_string(port);
    logger.Debug("MCP Server Start requested on port " + portText);
    const MCPServerStatus status = m_Status.load();
    // Error is not refused, so a start can simply be tried again after a failed one.
    if (status == MCPServerStatus::Running || status == MCPServerStatus::Starting)
    {
        const std::string refusal = "MCP Server is already running or starting";
        logger.Warn(refusal);
        return Status::Failure(refusal);
    }

    try
    {
        // An early answer with a clear message. Another program can still take the port after this
        // probe, so the outcome of the start is checked as well.
        if (!IsPortAvailable(port))
        {
            const std::string error = "Port " + portText + " is not available";
            logger.Debug("MCP Server Start failed port availability check: " + error);
            return Fail(error);
        }

        logger.Debug("MCP Server creating mcp::server instance for port " + portText);
        mcp::server_config config;
        config.host = kHost;
        config.port = port;
        config.endpoint = kEndpoint;
        config.name = kServerName;
        config.version = kServerVersion;
        m_Server.reset(); // a failed earlier server goes first: it may still hold the port
        m_Server = std::make_unique<mcp::server>(config);
        m_Server->set_server_info(kServerName, kServerVersion);
        // The set of tools is fixed once registered, so clients are told not to expect change
        // notices.
        m_Server->set_capabilities({{"tools", {{"listChanged", false}}}});
        // Tools are in place before the server starts listening, so the first client to connect
        // already finds them.
        RegisterTools();

        m_Port.store(port);
        m_Status.store(MCPServerStatus::Starting);
        SetStateError("");

        logger.Debug("MCP Server calling mcp::server::start(false) for port " + portText);
        bool started = false;
        // An exception here leaves started false and so ends in the same failure as a plain
        // refusal; its own text goes only to the log.
        try
        {
            started = m_Server->start(false);
        }
        catch (const std::exception& e)
        {
            logger.Error(std::string("MCP Server: exception from mcp::server::start(false): ") + e.what());
        }
        // The failed server object stays in m_Server with the status at Error. Either Stop or the
        // next Start disposes of it.
        if (!started)
            return Fail("mcp::server::start(false) returned false");
        // The port is bound by the time start returns; no wait is needed to know the outcome.
        if (!m_Server->is_running())
            return Fail("Underlying HTTP server is not running after start(false) on 127.0.0.1:" + portText);
        m_Status.store(MCPServerStatus::Running);
        logger.Info("MCP Server started successfully on port " + portText);
        logger.Debug("MCP Server Start completed successfully on port " + portText);
        return Status::Ok();
    }
    catch (const std::exception& e)
    {
        Status failed = Fail(std::string("Failed to start server: ") + e.what());
        logger.Debug(std::string("MCP Server Start threw exception: ") + e.what());
        return failed;
    }
}

void MCPServer::Stop()
{
    std::lock_guard<std::mutex> control(m_ControlMutex);
    Logger& logger = Logger::Instance();
    std::unique_ptr<mcp::server> server;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        logger.Debug("MCP Server Stop requested (status=" + GetStatusText() + ")");
        const MCPServerStatus status = m_Status.load();
        // Error is not among the ignored states: after a failed Start there may still be a server
        // object to shut down.
        if (status == MCPServerStatus::Stopped || status == MCPServerStatus::Stopping)
        {
            logger.Debug("MCP Server Stop ignored; already stopped or stopping");
            return;
        }
        m_Status.store(MCPServerStatus::Stopping);
        // Moving the server into a local lets it be stopped after the lock is released. From here
        // on GetToolNames finds no server and returns an empty list.
        server = std::move(m_Server);
    }

    // Without the service lock: stopping waits for the requests in progress, and a tool call
    // waiting for that lock is one of them.
    if (server)
    {
        logger.Debug("MCP Server calling mcp::server::stop()");
        // A failing stop is logged and no more; the object is still destroyed and the status still
        // reaches Stopped, so a later Start is possible.
        try
        {
            server->stop();
        }
        catch (const std::exception& e)
        {
            logger.Error(std::string("Error stopping MCP Server: ") + e.what());
            logger.Debug(std::string("MCP Server Stop exception: ") + e.what());
        }
    }
    // Destroyed before the status changes, so Stopped is not reported while the old server object
    // still exists.
    server.reset();
    m_Status.store(MCPServerStatus::Stopped);
    logger.Info("MCP Server stopped");
    logger.Debug("MCP Server Stop completed");
}

Status MCPServer::Restart(int port)
{
    Logger& logger = Logger::Instance();
    logger.Debug("MCP Server Restart requested on port " + std::to_string(port));
    // A port another program holds is found out while the server still serves on its own port:
    // stopping first would leave the clients with no server at all.
    if (m_Status.load() == MCPServerStatus::Running && port != m_Port.load() && !IsPortAvailable(port))
    {
        logger.Warn("MCP Server Restart refused: port " + std::to_string(port) +
                    " is not available; the server keeps running on port " + std::to_string(m_Port.load()));
        return Status::Failure("Port " + std::to_string(port) + " is not available");
    }
    // Restart takes no lock of its own, because Stop and Start each lock m_ControlMutex and
    // holding it here would deadlock. If another caller starts the server between the two, this
    // Start returns a failure.
    Stop();
    return Start(port);
}

void MCPServer::RegisterTools()
{
    if (!m_Server)
        return;
    // The handlers run on the server's threads, and the captured pointer stays valid because the
    // destructor stops the server first.
    m_Server->register_tool(mcp::tool_builder("trigger_workflow")
                                .with_description("Trigger the currently active workflow's MCP Triggered event node")
                                .build(),
                            [this](const mcp::json& arguments, const std::string& sessionId) {
                                return HandleTriggerWorkflow(arguments, sessionId);
                            });
    m_Server->register_tool(mcp::tool_builder("trigger_workflow_by_id")
                                .with_description("Trigger a workflow by ID if it has an MCP Triggered event node")
                                .with_parameter("workflow_id", "The ID of the workflow to trigger", "string", true)
                                .build(),
                            [this](const mcp::json& arguments, const std::string& sessionId) {
                                return HandleTriggerWorkflowById(arguments, sessionId);
                            });
    Logger::Instance().Info("MCP tools registered: trigger_workflow, trigger_workflow_by_id");
}

mcp::json MCPServer::HandleTriggerWorkflow(const mcp::json&, const std::string&)
{
    Logger& logger = Logger::Instance();
    logger.Debug("MCP tool 'trigger_workflow' invoked");
    // Held until the run has finished, so tool calls are carried out one after another, across
    // both tools.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_RunHost)
    {
        logger.Debug("MCP tool 'trigger_workflow' error: callbacks not initialized");
        // A missing host is a fault of the server and is thrown as a protocol error, unlike the
        // refusals below, which reach the client as tool results.
        throw mcp::mcp_exception(mcp::kInternalError, "MCP Server callbacks not initialized");
    }
    // The shared pointer keeps the flow alive for the length of the run, even if the editor opens
    // another one meanwhile.
    const std::shared_ptr<Flow> flow = m_RunHost->OpenFlow();
    if (!flow)
    {
        logger.Debug("MCP tool 'trigger_workflow' error: no active workflow");
        Refuse("Error: No active workflow");
    }
    const TriggerNode trigger = FindTriggerNode(*flow);
    if (!trigger.found)
        Refuse("Error: Active workflow does not have an MCP Triggered event node");

    const RunOutcome outcome = m_RunHost->Run(flow, trigger.id, "");
    if (!outcome.success)
    {
        logger.Debug("MCP tool 'trigger_workflow' failed for workflow: " + trigger.flowName +
                     " error: " + outcome.error);
        Refuse("Error triggering workflow: " + outcome.error);
    }
    logger.Debug("MCP tool 'trigger_workflow' executed successfully for workflow: " + trigger.flowName);
    // This is the name read along with the trigger node, so a rename during the run does not show
    // here.
    return TextContent("Successfully triggered workflow: " + trigger.flowName);
}

mcp::json MCPServer::HandleTriggerWorkflowById(const mcp::json& arguments, const std::string& sessionId)
{
    Logger& logger = Logger::Instance();
    logger.Debug("MCP tool 'trigger_workflow_by_id' invoked, sessionId=" + sessionId);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_RunHost)
    {
        logger.Debug("MCP tool 'trigger_workflow_by_id' error: callbacks not initialized");
        throw mcp::mcp_exception(mcp::kInternalError, "MCP Server callbacks not initialized");
    }
    // The arguments are const, so indexing cannot add a missing key; both tests have to pass
    // before "workflow_id" is read.
    if (!arguments.is_object() || !arguments.contains("workflow_id"))
    {
        logger.Debug("MCP tool 'trigger_workflow_by_id' error: missing workflow_id parameter");
        throw mcp::mcp_exception(mcp::kInvalidParams, "Missing 'workflow_id' parameter");
    }
    const mcp::json& idValue = arguments["workflow_id"];
    // A value of the wrong type is answered as a tool result that names the type found: for 42 the
    // text is "type must be string, but is number".
    if (!idValue.is_string())
        Refuse(std::string("type must be string, but is ") + idValue.type_name());
    const std::string workflowId = idValue.get<std::string>();
    logger.Debug("MCP tool 'trigger_workflow_by_id' workflowId=" + workflowId);

    // The id names one directory directly inside the flows directory; anything else is answered
    // as a flow that does not exist, without touching a file.
    const std::string notFound = "Error: Workflow not found: " + workflowId;
    const FlowStore flows = m_RunHost->Flows();
    if (!FlowStore::IsValidId(workflowId))
    {
        logger.Debug("MCP tool 'trigger_workflow_by_id' error: invalid workflow id");
        Refuse(notFound);
    }
    const std::string flowFile = flows.FileOf(workflowId);
    std::shared_ptr<Flow> flow;
    // A throwing load leaves flow null and so joins the case of a null result. The refusal comes
    // after this block because the runtime_error it throws would be caught here.
    try
    {
        // With the node types of its own nodes directory, as a headless run has them.
        flow = flows.Load(workflowId);
    }
    catch (const std::exception& e)
    {
        logger.Debug(std::string("MCP tool 'trigger_workflow_by_id' load error: ") + e.what());
    }
    if (!flow)
    {
        logger.Debug("MCP tool 'trigger_workflow_by_id' error: workflow not found at " + flowFile);
        Refuse(notFound);
    }

    const TriggerNode trigger = FindTriggerNode(*flow);
    if (!trigger.found)
    {
        logger.Debug("MCP tool 'trigger_workflow_by_id' error: workflow missing MCPTriggered node, id=" + workflowId);
        Refuse("Error: Workflow '" + workflowId + "' does not have an MCP Triggered event node");
    }

    // The loaded flow need not be the one open in the editor. This handler's own shared pointer
    // keeps it alive until the run returns.
    const RunOutcome outcome = m_RunHost->Run(flow, trigger.id, "");
    if (!outcome.success)
    {
        logger.Debug("MCP tool 'trigger_workflow_by_id' failed for workflow: " + workflowId +
                     " error: " + outcome.error);
        Refuse("Error triggering workflow: " + outcome.error);
    }
    logger.Debug("MCP tool 'trigger_workflow_by_id' executed successfully for workflow: " + workflowId);
    // Answers with the id the client sent, where the other tool answers with the flow's name.
    return TextContent("Successfully triggered workflow: " + workflowId);
}
