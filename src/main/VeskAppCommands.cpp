// The one place where what the user asks for is carried out: every command of the menu bar, the
// shortcuts, the flow list and the dialogs.
#include "main/VeskApp.h"

#include "core/Logger.h"

namespace
{
bool FromMenu(const Command& command)
{
    return command.source == CommandSource::Menu || command.source == CommandSource::Shortcut;
}
} // namespace

void VeskApp::RunCommands()
{
    // A command may post others (a dialog's answer); they run in the same pass, a bounded number.
    for (int pass = 0; pass < 8 && !m_Commands.Empty(); ++pass)
        for (const Command& command : m_Commands.Take())
            RunCommand(command);
}

bool VeskApp::ConfirmDropFlow(const Command& command, const char* reason)
{
    // A save asked for while a run held the flow comes first; the program's end applies it itself.
    if (m_QueuedSaves > 0 && command.id != CommandId::Quit)
    {
        m_AfterSave = command;
        Logger::Instance().Info(std::string("Waiting for the flow to be saved before ") + reason);
        return false;
    }
    if (command.changesAnswered || !m_CurrentFlow || !m_FlowModified)
        return true;
    m_SaveChangesModal.Open(command);
    Logger::Instance().Info(std::string("Prompting to save dirty flow before ") + reason);
    return false;
}

void VeskApp::RunCommand(const Command& command)
{
    Logger& logger = Logger::Instance();
    // Asked again after the save-changes question, a command logs its request no more.
    const bool logRequest = FromMenu(command) && !command.changesAnswered;
    switch (command.id)
    {
    case CommandId::Exit:
        logger.Info("Exit requested from menu");
        if (CanClose())
            m_ShouldQuit = true;
        break;
    case CommandId::Quit:
        m_ShouldQuit = true;
        break;
    case CommandId::NewFlow:
        if (logRequest)
            logger.Info("New flow requested from menu");
        if (ConfirmDropFlow(command, "a new flow replaces it"))
            NewFlow("", "");
        break;
    case CommandId::ShowFlowManager:
        logger.Info("Open flow requested from menu");
        m_ShowFlowManager = true;
        m_ShowEditor = false;
        break;
    case CommandId::SaveFlow:
        logger.Info("Save flow requested from menu");
        SaveFlow();
        break;
    case CommandId::SaveFlowAs:
        logger.Info("Save flow as requested from menu");
        m_SaveFlowAsDialog.Open(m_CurrentFlow ? m_CurrentFlow->name : std::string());
        break;
    case CommandId::ExitFlow:
        if (command.changesAnswered)
        {
            if (ConfirmDropFlow(command, "exit"))
                CloseFlow();
            break;
        }
        logger.Info("Exit flow requested from menu");
        ExitFlow();
        break;
    case CommandId::ExportFlow:
        logger.Info("Export flow requested from menu");
        ExportFlow();
        break;
    case CommandId::ImportFlow:
        logger.Info("Import flow requested from menu");
        logger.Info("RequestImportFlow called - opening import dialog");
        m_ImportFlowDialog.Open();
        break;
    case CommandId::FlowSettings:
        logger.Info("Flow settings requested from menu");
        if (m_CurrentFlow)
            m_FlowSettingsDialog.Open(m_CurrentFlow->name, m_CurrentFlow->logLevel);
        break;
    case CommandId::ApplicationSettings:
        logger.Info("Application settings requested from menu");
        m_ApplicationSettingsWindow.Open();
        break;
    case CommandId::EnvironmentSettings:
        logger.Info("Environment settings requested from menu");
        m_EnvSettingsDialog.Open(&m_AppEnvironment, m_CurrentFlow ? m_CurrentFlow->directory : std::string());
        break;
    case CommandId::Undo:
        logger.Info("Undo requested (not yet implemented)");
        break;
    case CommandId::Redo:
        logger.Info("Redo requested (not yet implemented)");
        break;
    // The canvas's own commands act on the flow shown in the editor.
    case CommandId::Cut:
    case CommandId::Copy:
    case CommandId::Paste:
    case CommandId::Duplicate:
    case CommandId::SelectAll:
    case CommandId::DeleteNode:
    case CommandId::DisconnectPin:
        if (m_CurrentFlow && m_ShowEditor)
            m_NodeEditorView.RunCommand(command);
        break;
    case CommandId::ShowEditor:
        if (m_CurrentFlow)
        {
            m_ShowFlowManager = false;
            m_ShowEditor = true;
        }
        break;
    case CommandId::PluginSettings:
        logger.Info("Plugin settings requested from menu: " + command.target);
        m_PluginSettingsDialog.Open(command.target);
        break;
    case CommandId::MCPInformation:
        logger.Info("MCP information requested from menu");
        m_MCPInfoDialog.Open();
        break;
    case CommandId::MCPSettings:
        logger.Info("MCP settings requested from menu");
        m_MCPSettingsDialog.Open();
        break;
    case CommandId::OpenAISettings:
        logger.Info("OpenAI settings requested from menu");
        m_OpenAISettingsDialog.Open();
        break;
    case CommandId::SelectAIPlatform:
        m_AIPlatformManager.SetActivePlatform(command.target);
        break;
    case CommandId::About:
        m_AboutDialog.Open();
        break;
    case CommandId::Community:
        m_CommunityDialog.Open();
        break;
    case CommandId::Documentation:
        m_WebLinks.Open(m_WebLinks.m_DocumentationUrl);
        break;
    case CommandId::OpenFlow:
    case CommandId::CreateFlow:
    {
        const bool create = command.id == CommandId::CreateFlow;
        const bool fromSelection = command.source == CommandSource::FlowSelection;
        if (command.source == CommandSource::FlowManager && !command.changesAnswered)
            logger.Info(create ? "Create flow requested from list" : "Flow selected from list: " + command.target);
        if (!ConfirmDropFlow(command, "another flow replaces it"))
            break;
        const std::string error = create ? NewFlow(command.name, command.target) : OpenFlow(command.target);
        m_FlowListWindow.SetError(error);
        if (fromSelection)
        {
            logger.Debug(create ? "Flow creation requested from selection modal" : "Flow opened from selection modal");
            // The modal closes whether or not that worked; the Flow Manager then shows the error.
            m_ShowFlowSelection = false;
        }
        break;
    }
    case CommandId::DeleteFlow:
        m_DeleteFlowModal.Open(command.target);
        break;
    case CommandId::ConfirmDeleteFlow:
        DeleteFlow(command.target);
        break;
    case CommandId::OpenFlowLocation:
        m_FlowListWindow.SetError(OpenFlowLocation(command.target));
        break;
    }
}
