/*
 * Static accessors that open a VeskApp's own state, and that of its dialogs, tray icon, layout and
 * command queue, to tests. An accessor that returns a plain reference or a char pointer hands out
 * the live member, so a test can write it as well as read it; one that returns a const reference
 * or a plain value is for looking only. Commands take the application's own route: Post leaves a
 * command waiting, RunCommands has the application work on what waits, and TriggerButton and
 * CreateNode do both in one call. Nothing is stored here, so the VeskApp passed in must outlive
 * every reference taken from it.
 */
#pragma once

#include "main/VeskApp.h"
#include "ui/TextBuffer.h"

// Reaches the application's state for the tests; a friend of VeskApp and of the parts of its window.
struct VeskAppTestAccess
{
    static bool& SetupMode(VeskApp& a) { return a.m_ShowFirstTimeSetup; }
    static bool& FlowSelectionMode(VeskApp& a) { return a.m_ShowFlowSelection; }
    static bool& ShowFlowManager(VeskApp& a) { return a.m_ShowFlowManager; }
    static bool& ShowEditor(VeskApp& a) { return a.m_ShowEditor; }
    // The cast to a reference makes no copy: it names the flag through the Dialog base, and
    // writing to the result changes the application's own close dialog.
    static bool& ShowCloseConfirm(VeskApp& a) { return static_cast<Dialog&>(a.m_CloseDialog).m_Shown; }
    static bool& CloseDoNotAskAgain(VeskApp& a) { return a.m_CloseDialog.m_DoNotAskAgain; }
    static bool& RestoringFromTray(VeskApp& a) { return a.m_TrayIcon.m_RestoringFromTray; }
    static bool& ShouldQuit(VeskApp& a) { return a.m_ShouldQuit; }
    static float DeltaTime(VeskApp& a) { return a.m_DeltaTime; }
    static int InitializeFromConfigCount(VeskApp& a) { return a.m_InitializeFromConfigCount; }
    static ConfigManager& Config(VeskApp& a) { return a.m_ConfigManager; }
    static PathManager& Paths(VeskApp& a) { return a.m_PathManager; }
    static MenuBar& Bar(VeskApp& a) { return a.m_MenuBar; }
    static bool SaveAsShown(VeskApp& a) { return a.m_SaveFlowAsDialog.IsShown(); }
    static FirstTimeSetupDialog& Setup(VeskApp& a) { return a.m_FirstTimeSetupDialog; }
    static SDL_Tray* Tray(VeskApp& a) { return a.m_TrayIcon.Get(); }
    static float& NodeMenuWidth(VeskApp& a) { return a.m_Layout.m_NodeMenuWidth; }
    static float& EditorHeight(VeskApp& a) { return a.m_Layout.m_EditorHeight; }
    static float& LogHeight(VeskApp& a) { return a.m_Layout.m_LogHeight; }
    static const std::vector<std::string>& WindowErrors(VeskApp& a) { return a.m_WindowErrors.GetErrors(); }
    static void RunCommands(VeskApp& a) { a.RunCommands(); }
    static CommandTable& Commands(VeskApp& a) { return a.m_CommandTable; }
    // The Trigger button of a ButtonEvent node pressed.
    static void TriggerButton(VeskApp& a, int32_t nodeId)
    {
        // Fills in the fields a press on the canvas needs: the node field says which button was
        // pressed. RunCommands is not told which command to run, so a test with others still
        // pending should not count on this one running alone.
        Command command;
        command.id = CommandId::TriggerButton;
        command.source = CommandSource::Canvas;
        command.node = nodeId;
        a.m_Commands.Post(std::move(command));
        a.RunCommands();
    }
    // A node type dropped on the canvas at (x, y), as the canvas asks for it.
    static void CreateNode(VeskApp& a, const std::string& type, float x, float y)
    {
        // The type travels in target and the drop point in x and y. The node field that
        // TriggerButton fills keeps its default here, because there is no node yet to name.
        Command command;
        command.id = CommandId::CreateNode;
        command.source = CommandSource::Canvas;
        command.target = type;
        command.x = x;
        command.y = y;
        a.m_Commands.Post(std::move(command));
        a.RunCommands();
    }
    // Posts without running, so a test can inspect the queue first or choose when to call
    // RunCommands. This form gives only the id; a command that needs a target, a node or a
    // position goes through the overload below.
    static void Post(VeskApp& a, CommandId id) { a.m_Commands.Post(id); }
    static void Post(VeskApp& a, Command command) { a.m_Commands.Post(std::move(command)); }
    static WebLinks& Links(VeskApp& a) { return a.m_WebLinks; }
    // The pointer is taken by value and moved on, so a test that passes a copy keeps its own share
    // of the flow and can still look at it afterwards.
    static void SetCurrentFlow(VeskApp& a, std::shared_ptr<Flow> flow) { a.SetCurrentFlow(std::move(flow)); }
    static CronScheduler& Cron(VeskApp& a) { return a.m_CronScheduler; }
    static NodeEditorView& View(VeskApp& a) { return a.m_NodeEditorView; }
    static bool& FlowModified(VeskApp& a) { return a.m_FlowModified; }
    static FlowListWindow& FlowList(VeskApp& a) { return a.m_FlowListWindow; }
    // The reference follows the member, so it reads the new id once the application changes it.
    // Copy the string to compare before and after.
    static const std::string& CurrentFlowId(VeskApp& a) { return a.m_CurrentFlowId; }
    static bool SaveChangesShown(VeskApp& a) { return a.m_SaveChangesModal.IsShown(); }
    static const Command& SaveChangesNext(VeskApp& a) { return a.m_SaveChangesModal.GetNext(); }
    static const std::string& SaveChangesError(VeskApp& a) { return a.m_SaveChangesModal.GetError(); }
    static bool FlowSettingsShown(VeskApp& a) { return a.m_FlowSettingsDialog.IsShown(); }
    // The pointer carries no buffer size. Whoever writes through it must stay within the dialog's
    // buffer and end the text with a zero byte; the same holds for the other char pointers handed
    // out here.
    static char* FlowSettingsName(VeskApp& a) { return a.m_FlowSettingsDialog.m_FlowNameBuffer; }
    static int& FlowSettingsLevel(VeskApp& a) { return a.m_FlowSettingsDialog.m_LogLevelIndex; }
    static bool EnvSettingsShown(VeskApp& a) { return a.m_EnvSettingsDialog.IsShown(); }
    static char* EnvNewKey(VeskApp& a) { return a.m_EnvSettingsDialog.m_NewKeyBuffer; }
    static char* EnvNewValue(VeskApp& a) { return a.m_EnvSettingsDialog.m_NewValueBuffer; }
    static const std::string& EnvError(VeskApp& a) { return a.m_EnvSettingsDialog.m_Error; }
    static const std::string& EnvDeleteKey(VeskApp& a) { return a.m_EnvSettingsDialog.m_DeleteKey; }
    static bool EnvReferenceWarning(VeskApp& a) { return a.m_EnvSettingsDialog.m_ReferenceWarning; }
    static bool DeleteModalShown(VeskApp& a) { return a.m_DeleteFlowModal.IsShown(); }
    // Calls the application directly instead of posting a command, so the test gets the Status
    // back at once. OpenFlow and SaveFlowAs work the same way, while DeleteFlow returns nothing
    // here.
    static Status NewFlow(VeskApp& a, const std::string& name, const std::string& id) { return a.NewFlow(name, id); }
    static Status OpenFlow(VeskApp& a, const std::string& id) { return a.OpenFlow(id); }
    static Status SaveFlowAs(VeskApp& a, const std::string& id) { return a.SaveFlowAs(id); }
    static void DeleteFlow(VeskApp& a, const std::string& id) { a.DeleteFlow(id); }
    static MCPServer& Mcp(VeskApp& a) { return a.m_MCPServer; }
    static AIPlatformManager& Platforms(VeskApp& a) { return a.m_AIPlatformManager; }
    static OpenAIManager& Assistant(VeskApp& a) { return a.m_OpenAIManager; }
    // A borrowed pointer: the application's smart pointer keeps ownership, so the caller must not
    // delete it. It is null while the application holds no store.
    static SecretStore* Secrets(VeskApp& a) { return a.m_SecretStore.get(); }
    static void CreateTrayIcon(VeskApp& a) { a.m_TrayIcon.Create(); }
    static void DestroyTrayIcon(VeskApp& a) { a.m_TrayIcon.Destroy(); }
    // Calls the tray callback by hand in the form SDL uses: user data first, here the
    // application's tray icon, then the menu entry. The entry is null as no menu was clicked, so
    // the callback must not depend on it.
    static void TrayRestore(VeskApp& a) { TrayIcon::OnRestore(&a.m_TrayIcon, nullptr); }
    static void TrayExit(VeskApp& a) { TrayIcon::OnExit(&a.m_TrayIcon, nullptr); }
    static ApplicationSettingsWindow& AppSettings(VeskApp& a) { return a.m_ApplicationSettingsWindow; }
    static void AppSettingsPortTyped(VeskApp& a, const char* text)
    {
        // The text has to reach the buffer before ChangePort is given that buffer; the other way
        // round, ChangePort would work on the text from before.
        CopyToBuffer(a.m_ApplicationSettingsWindow.m_McpPortBuffer, text);
        a.m_ApplicationSettingsWindow.ChangePort(a.m_ApplicationSettingsWindow.m_McpPortBuffer);
    }
    static const char* AppSettingsPortText(VeskApp& a) { return a.m_ApplicationSettingsWindow.m_McpPortBuffer; }
    static const std::string& AppSettingsPortError(VeskApp& a) { return a.m_ApplicationSettingsWindow.m_McpPortError; }
    static const std::string& AppSettingsSaveError(VeskApp& a) { return a.m_ApplicationSettingsWindow.m_SaveError; }
    static MCPInfoDialog& McpInfo(VeskApp& a) { return a.m_MCPInfoDialog; }
    static bool McpSettingsShown(VeskApp& a) { return a.m_MCPSettingsDialog.IsShown(); }
    static void McpPortTyped(VeskApp& a, const char* text)
    {
        // This dialog has a port buffer of its own, apart from the one in the application settings
        // window, so it needs its own helper with the same order of steps.
        CopyToBuffer(a.m_MCPSettingsDialog.m_PortBuffer, text);
        a.m_MCPSettingsDialog.ChangePort(a.m_MCPSettingsDialog.m_PortBuffer);
    }
    static const char* McpPortText(VeskApp& a) { return a.m_MCPSettingsDialog.m_PortBuffer; }
    static const std::string& McpError(VeskApp& a) { return a.m_MCPSettingsDialog.m_Error; }
    static const std::string& McpPortWarning(VeskApp& a) { return a.m_MCPSettingsDialog.m_PortWarning; }
    static PluginSettingsDialog& PluginSettings(VeskApp& a) { return a.m_PluginSettingsDialog; }
    // Takes the dialog rather than the application, so it works on any PluginSettingsDialog a test
    // has at hand.
    static std::string& PluginRawText(PluginSettingsDialog& d) { return d.m_RawText; }
    static const std::string& PluginError(PluginSettingsDialog& d) { return d.m_Error; }
    static ImportFlowDialog& ImportDialog(VeskApp& a) { return a.m_ImportFlowDialog; }
    static char* ImportPath(VeskApp& a) { return a.m_ImportFlowDialog.m_ImportFilePath; }
    static char* ImportName(VeskApp& a) { return a.m_ImportFlowDialog.m_FlowNameBuffer; }
    static char* ImportId(VeskApp& a) { return a.m_ImportFlowDialog.m_FlowIdBuffer; }
    static bool ImportPreviewReady(VeskApp& a) { return a.m_ImportFlowDialog.m_ImportPreviewReady; }
    static const std::string& ImportPickerError(VeskApp& a) { return a.m_ImportFlowDialog.m_PickerError; }
    static const std::vector<std::string>& ImportErrors(VeskApp& a) { return a.m_ImportFlowDialog.m_ImportErrors; }
    // Stores the pointer as given and takes no ownership, so the caller must keep the object alive
    // for as long as the application may use it.
    static void SetFileDialogs(VeskApp& a, FileDialogs* dialogs) { a.m_FileDialogs = dialogs; }
    static bool ExportLanguageRequested(VeskApp& a)
    {
        // Reads the queue without running it, so the answer covers only a request that is still
        // waiting. An empty queue gives false.
        for (const Command& command : a.m_Commands.Pending())
            if (command.id == CommandId::ExportBaseLanguage)
                return true;
        return false;
    }
    static void RenderGuarded(VeskApp& a, const char* name, const std::function<void()>& draw)
    {
        // Draws through the same m_WindowErrors object that WindowErrors reads, so a test can pass
        // a draw function here and then look there for what was recorded.
        a.m_WindowErrors.RenderGuarded(name, draw);
    }
};
