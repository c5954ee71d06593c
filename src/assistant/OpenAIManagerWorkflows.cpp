// The flows OpenAIManager offers the model as functions, and running one when the model calls it.

#include <filesystem>
#include <system_error>

#include "assistant/OpenAIManager.h"
#include "assistant/WorkflowArguments.h"
#include "assistant/WorkflowConfigFile.h"
#include "assistant/WorkflowFunctionSet.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/FlowStore.h"
#include "engine/NodeRegistry.h"
#include "engine/RunHost.h"

namespace fs = std::filesystem;

namespace
{
// Makes flows callable by the model: a flow qualifies by containing a trigger node of the type
// below. AnalyzeWorkflow derives a function configuration from that node type's pins, and
// RegisterWorkflowFunction checks and keeps it in m_WorkflowFunctions, keyed by flow id. When the
// model calls a function, ExecuteWorkflowFunction finds its configuration by name, writes the
// arguments to the trigger node, runs the flow and reads the outputs back from the same node.
// m_WorkflowMutex guards the map and is released before a flow is loaded or run.
constexpr const char* kOpenAITriggeredType = "OpenAITriggered";

bool HasOpenAITrigger(const Flow& flow)
{
    for (const FlowNode& node : flow.nodes)
        if (node.type == kOpenAITriggeredType)
            return true;
    return false;
}

// Failures travel as {"error": text} in place of a result, so the model is told of them and the
// chat turn goes on.
nlohmann::json FunctionFailure(const std::string& text)
{
    nlohmann::json failure = nlohmann::json::object();
    failure["error"] = text;
    return failure;
}
} // namespace

// Lists the ids of flows that contain a trigger node. Each flow has to be loaded to find out, so
// the cost grows with the number of flows.
std::vector<std::string> OpenAIManager::GetAvailableWorkflows()
{
    std::vector<std::string> workflows;
    if (!m_RunHostProvider || !m_NodeRegistryProvider)
        return workflows;
    const FlowStore store(FlowsDirectory());
    std::error_code ec;
    // Passing ec selects the overload of exists that reports errors through it instead of
    // throwing.
    if (store.Directory().empty() || !fs::exists(store.Directory(), ec) || !m_NodeRegistryProvider())
        return workflows;
    // A directory that cannot be read gives the flows found so far; the settings dialog that asks
    // must not be brought down by it.
    store.Scan(
        [&](const FlowStore::ScanEntry& entry) {
            // Returns true for skipped entries just as for listed ones, so one unreadable flow
            // does not end the scan.
            if (entry.error || !entry.hasFlowFile)
                return true;
            std::shared_ptr<Flow> flow = store.Load(entry.id);
            if (flow && HasOpenAITrigger(*flow))
                workflows.push_back(entry.id);
            return true;
        },
        ec);
    if (ec)
        Logger::Instance().Error("Failed to list the flows in " + store.Directory() + ": " + ec.message());
    return workflows;
}

// Fills config for a flow the model could call. The checks come before the first assignment, so a
// false return leaves config unchanged. On success the pins are replaced, while a function name or
// description already present is kept, as is the enabled flag.
bool OpenAIManager::AnalyzeWorkflow(const std::string& workflowId, WorkflowFunctionConfig& config)
{
    if (!m_RunHostProvider || !m_NodeRegistryProvider || !FlowStore::IsValidId(workflowId))
        return false;
    const FlowStore store(FlowsDirectory());
    if (store.Directory().empty() || !store.Exists(workflowId))
        return false;
    std::shared_ptr<Flow> flow = store.Load(workflowId);
    if (!flow || !HasOpenAITrigger(*flow))
        return false;
    NodeRegistry* registry = m_NodeRegistryProvider();
    std::shared_ptr<const NodeDefinition> definition =
        registry ? registry->GetNodeDefinition(kOpenAITriggeredType) : nullptr;
    if (!definition)
        return false;

    config.workflowId = workflowId;
    config.inputPins.clear();
    config.outputPins.clear();
    config.pinTypes.clear();
    // The pins come from the registered node type, not from the node in this flow, so flows
    // analyzed with the same definition get the same pins.
    for (const PinDefinition& pin : definition->inputs)
    {
        config.inputPins.push_back(pin.name);
        config.pinTypes[pin.name] = pin.type;
    }
    for (const PinDefinition& pin : definition->outputs)
    {
        config.outputPins.push_back(pin.name);
        config.pinTypes[pin.name] = pin.type;
    }
    if (config.functionName.empty())
    {
        // Flow "daily-report" becomes "execute_daily_report". Only spaces and hyphens are
        // replaced; whether the result is a valid name is decided by ValidateWorkflowConfig.
        config.functionName = "execute_" + workflowId;
        for (char& c : config.functionName)
            if (c == ' ' || c == '-')
                c = '_';
    }
    if (config.description.empty())
        config.description = "Executes the workflow: " + workflowId;
    return true;
}

// Checks the function name, the id and that the flow exists, but does not open the flow. A missing
// trigger node shows only when ExecuteWorkflowFunction runs it. The id is checked before it is
// used to look in the flows directory.
bool OpenAIManager::ValidateWorkflowConfig(const WorkflowFunctionConfig& config)
{
    if (!WorkflowConfigFile::IsValidFunctionName(config.functionName) || !m_RunHostProvider ||
        !FlowStore::IsValidId(config.workflowId))
        return false;
    const FlowStore store(FlowsDirectory());
    return !store.Directory().empty() && store.Exists(config.workflowId);
}

bool OpenAIManager::RegisterWorkflowFunction(const WorkflowFunctionConfig& config)
{
    if (!ValidateWorkflowConfig(config))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_WorkflowMutex);
        // Keyed by flow id, so registering a flow again replaces its earlier configuration.
        m_WorkflowFunctions[config.workflowId] = config;
    }
    // The lock is released by now, so this call and the next are free to take m_WorkflowMutex
    // themselves.
    SaveWorkflowConfig();
    RefreshWorkflowTools();
    Logger::Instance().Info("Registered workflow as OpenAI function: " + config.functionName);
    return true;
}

bool OpenAIManager::UnregisterWorkflowFunction(const std::string& workflowId)
{
    {
        std::lock_guard<std::mutex> lock(m_WorkflowMutex);
        // An id that is not registered changes nothing, so nothing is saved or refreshed.
        if (m_WorkflowFunctions.erase(workflowId) == 0)
            return false;
    }
    SaveWorkflowConfig();
    RefreshWorkflowTools();
    Logger::Instance().Info("Unregistered workflow: " + workflowId);
    return true;
}

// Returns a copy, so a chat turn can build its functions from it without holding the lock.
std::map<std::string, WorkflowFunctionConfig> OpenAIManager::GetWorkflowConfigs()
{
    std::lock_guard<std::mutex> lock(m_WorkflowMutex);
    return m_WorkflowFunctions;
}

void OpenAIManager::RegisterWorkflowTools()
{
    if (!m_Client)
    {
        Logger::Instance().Error("OpenAI client not initialized - cannot register workflow tools");
        return;
    }
    Logger::Instance().Debug("Registering workflow tools for OpenAI");
    const std::map<std::string, WorkflowFunctionConfig> configs = GetWorkflowConfigs();
    size_t enabled = 0;
    // The returned set is not kept: ProcessSendMessage builds its own for each turn.
    WorkflowFunctionSet::Build(configs, WorkflowFunctionSet::Caller::RegisterTools, enabled);
}

// Carries out one function call and reports the failures it detects as a result object instead of
// throwing. The arguments are checked before the flow is loaded, so refused ones cost no run.
nlohmann::json OpenAIManager::ExecuteWorkflowFunction(const std::string& functionName, const nlohmann::json& arguments)
{
    Logger& log = Logger::Instance();
    WorkflowFunctionConfig config;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_WorkflowMutex);
        // A disabled configuration counts as not found. Should two enabled ones share a name, the
        // first in the map's order is taken. It is copied, so the lock need not be held during the
        // run.
        for (const auto& [id, candidate] : m_WorkflowFunctions)
        {
            if (candidate.enabled && candidate.functionName == functionName)
            {
                config = candidate;
                found = true;
                break;
            }
        }
    }
    if (!found)
    {
        log.Error("Function not found: " + functionName);
        return FunctionFailure("Function not found: " + functionName);
    }

    std::map<std::string, std::string> properties;
    std::string argumentError;
    if (!WorkflowArguments::ToProperties(config, arguments, properties, argumentError))
    {
        log.Error("Refused the arguments of function " + functionName + ": " + argumentError);
        return FunctionFailure(argumentError);
    }

    RunHost* host = m_RunHostProvider ? m_RunHostProvider() : nullptr;
    if (!host)
        return FunctionFailure("Flows directory not available");

    // The id came from a settings file: Load refuses one that is not a plain directory name.
    std::shared_ptr<Flow> flow = host->Flows().Load(config.workflowId);
    if (!flow)
    {
        log.Error("Failed to load workflow: " + config.workflowId);
        return FunctionFailure("Failed to load workflow: " + config.workflowId);
    }

    int32_t triggerId = 0;
    bool hasTrigger = false;
    {
        std::lock_guard<std::recursive_mutex> lock(flow->lock.Mutex());
        for (FlowNode& node : flow->nodes)
        {
            if (node.type != kOpenAITriggeredType)
                continue;
            hasTrigger = true;
            // The id is kept, not a reference to the node: the lock is released for the run, after
            // which the node is looked up again.
            triggerId = node.id;
            // Set before the run begins, so the run's save takes them for the node's configuration,
            // not for its outputs, and flow.json never receives them.
            for (const auto& [name, value] : properties)
                node.properties[name] = value;
            // Only the first trigger node receives the arguments and starts the run.
            break;
        }
    }
    if (!hasTrigger)
    {
        log.Error("OpenAITriggered node not found in workflow: " + config.workflowId);
        return FunctionFailure("OpenAITriggered node not found");
    }

    // The caller waits here until the run returns its outcome. In a chat turn that is the worker
    // thread, so queued requests wait as well.
    const RunOutcome outcome = host->Run(flow, triggerId, "");
    if (!outcome.success)
    {
        log.Error("Failed to execute workflow: " + config.workflowId);
        return FunctionFailure("Failed to execute workflow: " + config.workflowId);
    }

    // The outputs as the run left them on the trigger node.
    nlohmann::json outputs = nlohmann::json::object();
    {
        std::lock_guard<std::recursive_mutex> lock(flow->lock.Mutex());
        if (const FlowNode* trigger = flow->FindNode(triggerId))
        {
            // Only the configured output pins are reported, since the node's properties also hold
            // the arguments set above. A pin the run left without a value is omitted.
            for (const std::string& pin : config.outputPins)
            {
                auto property = trigger->properties.find(pin);
                if (property == trigger->properties.end())
                    continue;
                // A value that is JSON goes as JSON, anything else (too deep included) as text.
                nlohmann::json value;
                // A property "42" becomes the number 42, while "hello" is not JSON and becomes a
                // string. The parse runs first, so value is moved only after it has been filled.
                outputs[pin] = TryParseJsonWithinNesting(property->second, value) ? std::move(value)
                                                                                  : nlohmann::json(property->second);
            }
        }
    }
    nlohmann::json result = nlohmann::json::object();
    result["success"] = true;
    result["workflowId"] = config.workflowId;
    // With no outputs to report, a plain message takes their place, so the model still learns that
    // the run succeeded.
    if (!outputs.empty())
        result["outputs"] = std::move(outputs);
    else
        result["message"] = "Workflow executed successfully";
    log.Info("Executed workflow function: " + functionName + " -> " + config.workflowId);
    return result;
}
