// The application's own commands: the flow, settings and help commands of the menu bar, the
// shortcuts, the flow list and the dialogs, each registered with what it does and when it can be
// done. The canvas registers its editing commands itself (NodeEditorView::RegisterCommands).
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
            m_CommandTable.Run(command);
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

void VeskApp::RegisterCommands()
{
    CommandTable& table = m_CommandTable;
    // Commands that only log their request and open something.
    const auto logged = [](const char* line, auto open) {
        return [line, open](const Command&) {
            Logger::Instance().Info(line);
            open();
        };
    };
    const auto flowOpen = [this] { return m_CurrentFlow != nullptr; };

    table.Register(CommandId::Exit, [this](const Command&) {
        Logger::Instance().Info("Exit requested from menu");
        if (CanClose())
            m_ShouldQuit = true;
    });
    table.Register(CommandId::Quit, [this](const Command&) { m_ShouldQuit = true; });
    table.Register(CommandId::NewFlow, [this](const Command& command) {
        // Asked again after the save-changes question, a command logs its request no more.
        if (FromMenu(command) && !command.changesAnswered)
            Logger::Instance().Info("New flow requested from menu");
        if (ConfirmDropFlow(command, "a new flow replaces it"))
            static_cast<void>(NewFlow("", "")); // a failure is logged
    });
    table.Register(CommandId::ShowFlowManager, logged("Open flow requested from menu", [this] {
                       m_ShowFlowManager = true;
                       m_ShowEditor = false;
                   }));
    table.Register(
        CommandId::ShowEditor,
        [this](const Command&) {
            m_ShowFlowManager = false;
            m_ShowEditor = true;
        },
        flowOpen);
    // A failed save is logged, and a failed write shown in the menu bar.
    table.Register(CommandId::SaveFlow,
                   logged("Save flow requested from menu", [this] { static_cast<void>(SaveFlow()); }), flowOpen);
    table.Register(CommandId::SaveFlowAs, logged("Save flow as requested from menu", [this] {
                       m_SaveFlowAsDialog.Open(m_CurrentFlow ? m_CurrentFlow->name : std::string());
                   }));
    table.Register(CommandId::ExitFlow, [this](const Command& command) {
        if (command.changesAnswered)
        {
            if (ConfirmDropFlow(command, "exit"))
                CloseFlow();
            return;
        }
        Logger::Instance().Info("Exit flow requested from menu");
        ExitFlow();
    });
    table.Register(CommandId::ExportFlow, logged("Export flow requested from menu", [this] { ExportFlow(); }));
    table.Register(CommandId::ImportFlow, logged("Import flow requested from menu", [this] {
                       Logger::Instance().Info("RequestImportFlow called - opening import dialog");
                       m_ImportFlowDialog.Open();
                   }));
    table.Register(CommandId::FlowSettings, logged("Flow settings requested from menu", [this] {
                       if (m_CurrentFlow)
                           m_FlowSettingsDialog.Open(m_CurrentFlow->name, m_CurrentFlow->logLevel);
                   }));
    table.Register(CommandId::ApplicationSettings,
                   logged("Application settings requested from menu", [this] { m_ApplicationSettingsWindow.Open(); }));
    table.Register(CommandId::EnvironmentSettings, logged("Environment settings requested from menu", [this] {
                       m_EnvSettingsDialog.Open(&m_AppEnvironment,
                                                m_CurrentFlow ? m_CurrentFlow->directory : std::string());
                   }));
    table.Register(CommandId::Undo, logged("Undo requested (not yet implemented)", [] {}));
    table.Register(CommandId::Redo, logged("Redo requested (not yet implemented)", [] {}));
    table.Register(CommandId::PluginSettings, [this](const Command& command) {
        Logger::Instance().Info("Plugin settings requested from menu: " + command.target);
        m_PluginSettingsDialog.Open(command.target);
    });
    table.Register(CommandId::MCPInformation,
                   logged("MCP information requested from menu", [this] { m_MCPInfoDialog.Open(); }));
    table.Register(CommandId::MCPSettings,
                   logged("MCP settings requested from menu", [this] { m_MCPSettingsDialog.Open(); }));
    table.Register(CommandId::OpenAISettings,
                   logged("OpenAI settings requested from menu", [this] { m_OpenAISettingsDialog.Open(); }));
    table.Register(CommandId::SelectAIPlatform,
                   [this](const Command& command) { m_AIPlatformManager.SetActivePlatform(command.target); });
    table.Register(CommandId::About, [this](const Command&) { m_AboutDialog.Open(); });
    table.Register(CommandId::Community, [this](const Command&) { m_CommunityDialog.Open(); });
    table.Register(
        CommandId::Documentation, [this](const Command&) { m_WebLinks.Open(m_WebLinks.m_DocumentationUrl); },
        [this] { return !m_WebLinks.m_DocumentationUrl.empty(); });
    const auto openOrCreate = [this](const Command& command) {
        Logger& logger = Logger::Instance();
        const bool create = command.id == CommandId::CreateFlow;
        if (command.source == CommandSource::FlowManager && !command.changesAnswered)
            logger.Info(create ? "Create flow requested from list" : "Flow selected from list: " + command.target);
        if (!ConfirmDropFlow(command, "another flow replaces it"))
            return;
        const Status done = create ? NewFlow(command.name, command.target) : OpenFlow(command.target);
        m_FlowListWindow.SetError(done.Error());
        if (command.source == CommandSource::FlowSelection)
        {
            logger.Debug(create ? "Flow creation requested from selection modal" : "Flow opened from selection modal");
            // The modal closes whether or not that worked; the Flow Manager then shows the error.
            m_ShowFlowSelection = false;
        }
    };
    table.Register(CommandId::OpenFlow, openOrCreate);
    table.Register(CommandId::CreateFlow, openOrCreate);
    table.Register(CommandId::DeleteFlow, [this](const Command& command) { m_DeleteFlowModal.Open(command.target); });
    table.Register(CommandId::ConfirmDeleteFlow, [this](const Command& command) { DeleteFlow(command.target); });
    table.Register(CommandId::ConfirmExportFlow, [this](const Command& command) {
        // The answer is for the flow that was open when the question was asked.
        if (m_CurrentFlow && command.target == m_CurrentFlowId)
            WriteFlowArchive(command.includeEnvironment);
    });
    table.Register(CommandId::OpenFlowLocation, [this](const Command& command) {
        m_FlowListWindow.SetError(OpenFlowLocation(command.target).Error());
    });
    table.Register(
        CommandId::CreateNode, [this](const Command& command) { OnNodeCreated(command.target, command.x, command.y); },
        flowOpen);
    table.Register(
        CommandId::TriggerButton, [this](const Command& command) { OnButtonTriggered(command.node); }, flowOpen);
    table.Register(CommandId::BrowseImportFile, [this](const Command&) { OpenImportFileDialog(); });
    table.Register(CommandId::ExportBaseLanguage, [this](const Command&) { OpenExportLanguageFolderDialog(); });

    // The canvas's own commands act on the flow shown in the editor.
    m_NodeEditorView.RegisterCommands(table, [this] { return m_CurrentFlow && m_ShowEditor; });
}
