// The flow commands of the editor: create, open, save, close, delete and leave the open flow, and
// the two requests of the canvas view (a Trigger button pressed, a node type dropped).
#include "main/VeskApp.h"

#include "core/Logger.h"
#include "engine/FlowCheck.h"
#include "engine/FlowEditSave.h"
#include "engine/FlowStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

FlowStore VeskApp::Flows() const { return FlowStore(m_PathManager.m_FlowsDirectory); }

Status VeskApp::NewFlow(const std::string& name, const std::string& id)
{
    Logger& logger = Logger::Instance();
    const std::string flowName = name.empty() ? "NewFlow" : name;
    std::string flowId = id;
    if (flowId.empty())
    {
        // Flow > New Flow names no id: the first free one of newflow, newflow-2, newflow-3 ...
        flowId = "newflow";
        for (int n = 2; Flows().Exists(flowId); ++n)
            flowId = "newflow-" + std::to_string(n);
    }
    if (!FlowStore::IsValidId(flowId))
    {
        const std::string error = "Cannot create flow: '" + flowId + "' is not a valid flow ID";
        logger.Error(error);
        return Status::Failure(error);
    }
    // An existing flow is never replaced by an empty one.
    if (Flows().Exists(flowId))
    {
        const std::string error = "Cannot create flow: a flow with the ID '" + flowId + "' already exists";
        logger.Error(error);
        return Status::Failure(error);
    }

    auto flow = std::make_shared<Flow>();
    // The name typed for the flow is its name; without one the id stands for it.
    flow->name = name.empty() ? flowId : name;
    SetCurrentFlow(flow, flowId);

    const std::string directory = Flows().DirectoryOf(flowId);
    std::error_code ec;
    if (!fs::exists(directory, ec))
    {
        if (fs::create_directories(directory, ec))
            logger.Info("Created flow directory: " + directory);
        else if (ec)
            logger.Error("Failed to create flow directory: " + directory + " (" + ec.message() + ")");
    }
    const std::string file = Flows().FileOf(flowId);
    bool saved = false;
    {
        std::lock_guard<std::recursive_mutex> lock(flow->lock.Mutex());
        saved = Flow::SaveToFile(flow.get(), file);
    }
    if (saved)
        logger.Info("Created flow.json: " + file);
    else
        logger.Error("Failed to create flow.json: " + file);

    m_ShowFlowManager = false;
    m_ShowEditor = true;
    m_LogPanel.ScrollToBottom();
    m_FlowModified = false;
    UpdateWindowTitle();
    m_FlowListWindow.RefreshFlowList();
    logger.Info("Created new flow: " + flowName + " (ID: " + flowId + ")");
    return saved ? Status::Ok() : Status::Failure("Failed to create flow.json: " + file);
}

Status VeskApp::OpenFlow(const std::string& id)
{
    if (id.empty())
        return Status::Ok();
    Logger& logger = Logger::Instance();
    if (!FlowStore::IsValidId(id))
    {
        const std::string error = "Failed to open flow: '" + id + "' is not a valid flow ID";
        logger.Error(error);
        return Status::Failure(error);
    }
    const std::string path = Flows().FileOf(id);
    std::shared_ptr<Flow> flow = Flows().Load(id);
    if (!flow)
    {
        // The flow that was open has been replaced by nothing: no part of the editor may go on
        // with it.
        SetCurrentFlow(nullptr);
        UpdateWindowTitle();
        const std::string error = "Failed to open flow: " + id + " (" + path + ")";
        logger.Error(error);
        return Status::Failure(error);
    }

    // The global definitions, then the flow's own ones, which go when the flow does.
    m_NodeRegistry.LoadCustomNodes(m_PathManager.m_FlowsDirectory, "");
    m_NodeRegistry.SetFlowNodes(m_PathManager.m_FlowsDirectory, id);
    m_FlowNodesId = id;
    // A flow that would not run as drawn still opens, for the user to mend: links to nodes it does
    // not hold cannot be drawn and are dropped (saving makes that stick); nodes of unknown types stay,
    // drawn without pins, to be deleted or given their definitions. The log panel says which.
    const std::vector<FlowProblem> problems = DropLinksToMissingNodes(*flow, m_NodeRegistry);
    logger.SetLevel(flow->logLevel);
    SetCurrentFlow(flow, id);

    m_ShowFlowManager = false;
    m_ShowEditor = true;
    m_LogPanel.ScrollToBottom();
    m_FlowModified = false;
    for (const FlowProblem& problem : problems)
    {
        if (problem.kind == FlowProblem::Kind::LinkToMissingNode)
        {
            logger.Warn("Flow " + id + ": dropped a link that cannot be drawn: " + problem.message);
            m_FlowModified = true;
        }
        else
            logger.Warn("Flow " + id + ": " + problem.message +
                        "; it cannot run until the node is deleted or its type is defined");
    }
    UpdateWindowTitle();
    logger.Info("Opened flow: " + id);
    return Status::Ok();
}

void VeskApp::ApplyFlowSettings(const std::string& name, int32_t logLevel)
{
    if (!m_CurrentFlow)
        return;
    // A run may be using the flow: the new name waits for it like any edit.
    m_NodeEditorView.Edit([name, logLevel](Flow& flow) {
        flow.name = name;
        flow.logLevel = logLevel;
    });
    Logger::Instance().SetLevel(logLevel);
    MarkFlowModified();
    UpdateWindowTitle();
}

Status VeskApp::QueueSave(std::function<Status(Flow&)> save)
{
    // Set when the save has run: at once, or later on this thread from the queue of edits.
    auto saved = std::make_shared<std::optional<Status>>();
    ++m_QueuedSaves;
    m_NodeEditorView.Edit([this, save = std::move(save), saved](Flow& flow) {
        --m_QueuedSaves;
        saved->emplace(save(flow));
        FinishSave(**saved);
    });
    if (*saved)
        return **saved;
    Logger::Instance().Info("A run holds flow " + m_CurrentFlowId + ": it will be saved when the run ends");
    return Status::Ok();
}

void VeskApp::FinishSave(const Status& saved)
{
    if (!saved)
    {
        Logger::Instance().Error(saved.Error());
        m_SaveError = saved.Error();
        // What was to follow the save would lose the changes.
        m_AfterSave.reset();
        return;
    }
    m_SaveError.clear();
    // Edits queued behind the save came after it and are not in the file.
    m_FlowModified = m_NodeEditorView.PendingEdits() > 0;
    if (m_QueuedSaves == 0 && m_AfterSave)
    {
        m_Commands.Post(std::move(*m_AfterSave));
        m_AfterSave.reset();
    }
}

Status VeskApp::SaveFlow()
{
    if (!m_CurrentFlow)
        return Status::Ok();
    const std::string path = Flows().FileOf(m_CurrentFlowId);
    if (m_CurrentFlowId.empty())
    {
        const std::string error = "Failed to save flow: " + path;
        Logger::Instance().Error(error);
        return Status::Failure(error);
    }
    // The history that runs of other processes wrote meanwhile is kept (SaveEditedFlow).
    return QueueSave([path](Flow& flow) {
        if (!SaveEditedFlow(flow, path))
            return Status::Failure("Failed to save flow: " + path);
        Logger::Instance().Info("Saved flow: " + flow.name);
        return Status::Ok();
    });
}

Status VeskApp::SaveFlowAs(const std::string& id, const std::string& name)
{
    if (!m_CurrentFlow)
        return Status::Ok();
    Logger& logger = Logger::Instance();
    const std::string path = Flows().FileOf(id);
    if (!FlowStore::IsValidId(id))
    {
        const std::string error = "Failed to save flow as: '" + id + "' is not a valid flow ID";
        logger.Error(error);
        return Status::Failure(error);
    }
    if (id != m_CurrentFlowId && Flows().Exists(id))
    {
        const std::string error = "Failed to save flow as: a flow with the ID '" + id + "' already exists";
        logger.Error(error);
        return Status::Failure(error);
    }

    return QueueSave([this, id, name, path](Flow& flow) {
        const std::string previousName = flow.name;
        flow.name = name.empty() ? id : name;
        if (!SaveEditedFlow(flow, path))
        {
            flow.name = previousName;
            return Status::Failure("Failed to save flow as: " + path);
        }
        // From now on the flow belongs to its new directory: its saves, runs and records go there.
        // (A queued save runs only while its flow is the open one.)
        m_CurrentFlowId = id;
        Logger::Instance().Info("Saved flow as: " + id);
        UpdateWindowTitle();
        m_FlowListWindow.RefreshFlowList();
        return Status::Ok();
    });
}

void VeskApp::CloseFlow()
{
    if (m_CurrentFlow)
        Logger::Instance().Info("Closed flow: " + m_CurrentFlow->name);
    SetCurrentFlow(nullptr);
    m_ShowFlowManager = true;
    m_ShowEditor = false;
    m_FlowModified = false;
    UpdateWindowTitle();
    ShowFlowSelection();
}

void VeskApp::DeleteFlow(const std::string& id)
{
    if (id.empty())
        return;
    Logger& logger = Logger::Instance();
    if (!FlowStore::IsValidId(id))
    {
        logger.Error("Failed to delete flow: " + id + " - not a valid flow ID");
        return;
    }
    if (m_CurrentFlow && m_CurrentFlowId == id)
        CloseFlow();
    const std::string directory = Flows().DirectoryOf(id);
    try
    {
        if (fs::exists(fs::symlink_status(directory)))
        {
            // A directory that is a link loses the link only, never what it points to.
            fs::remove_all(directory);
            logger.Info("Deleted flow: " + id);
            m_FlowListWindow.RefreshFlowList();
        }
    }
    catch (const fs::filesystem_error& e)
    {
        logger.Error("Failed to delete flow: " + id + " - " + e.what());
    }
}

void VeskApp::ExitFlow()
{
    Logger& logger = Logger::Instance();
    if (!m_CurrentFlow)
    {
        logger.Info("Exiting flow (no active flow)");
        CloseFlow();
        return;
    }
    Command exitFlow;
    exitFlow.id = CommandId::ExitFlow;
    if (!ConfirmDropFlow(exitFlow, "exit"))
        return;
    logger.Info("Exiting flow without prompt (no unsaved changes)");
    CloseFlow();
}

void VeskApp::OnButtonTriggered(int32_t nodeId)
{
    if (!m_CurrentFlow)
        return;
    Logger::Instance().Info("Node execution requested from button trigger: node " + std::to_string(nodeId));
    // On the run host's worker, so the window goes on drawing while the flow runs. The run shares
    // the flow, so closing it meanwhile is safe. The outcome line follows the run's real result.
    const std::string name = m_CurrentFlow->name;
    m_RunHost.Start(m_CurrentFlow, nodeId, "", [name](const RunOutcome& outcome) {
        if (outcome.success)
            Logger::Instance().Info("Flow execution completed: " + name);
        else
            Logger::Instance().Error("Flow execution failed: " + name + " (" + outcome.error + ")");
    });
}

void VeskApp::OnNodeCreated(const std::string& type, float x, float y)
{
    if (!m_CurrentFlow)
        return;
    Logger& logger = Logger::Instance();
    char position[96];
    std::snprintf(position, sizeof(position), "(%f, %f)", static_cast<double>(x), static_cast<double>(y));
    logger.Info("OnNodeCreated callback: Creating " + type + " at " + position);

    // Only the UI thread adds or removes nodes, so the id is known before the edit takes effect
    // (at once, or once a run of the flow lets go of it); the view hands out ids for pastes too.
    const int32_t newId = m_NodeEditorView.ReserveNodeIds(1);
    if (newId == 0)
    {
        logger.Error("OnNodeCreated: no node id is left in the flow");
        return;
    }
    FlowNode node;
    node.id = newId;
    node.type = type;
    node.x = x;
    node.y = y;
    logger.Info("OnNodeCreated: Node ID " + std::to_string(node.id) + ", position set to " + position);
    m_NodeEditorView.Edit([this, node = std::move(node)](Flow& flow) {
        flow.AddNode(node);
        flow.UpdateModifiedTime();
        Logger::Instance().Info("OnNodeCreated: Node added to flow. Total nodes: " + std::to_string(flow.nodes.size()));
        m_NodeEditorView.NodeAdded(node.id, node.type);
    });
    m_FlowModified = true;
}

void VeskApp::OnNodeAdded(int32_t nodeId, const std::string& type)
{
    // A plugin's event node listens from the moment it is in the flow (dropped or pasted); a
    // CronEvent node's timer starts when the flow is opened again.
    if (!m_CurrentFlow || !m_PluginEventScheduler.IsPluginEventNode(type))
        return;
    m_PluginEventScheduler.RegisterEventNode(m_CurrentFlow, nodeId, type);
    m_PluginEventScheduler.StartListening(m_CurrentFlow.get());
}
