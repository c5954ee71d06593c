#pragma once

#include "main/VeskApp.h"

// Reaches the application's state for the tests; a friend of VeskApp and of the parts of its window.
struct VeskAppTestAccess
{
    static bool& SetupMode(VeskApp& a) { return a.m_ShowFirstTimeSetup; }
    static bool& FlowSelectionMode(VeskApp& a) { return a.m_ShowFlowSelection; }
    static bool& ShowFlowManager(VeskApp& a) { return a.m_ShowFlowManager; }
    static bool& ShowEditor(VeskApp& a) { return a.m_ShowEditor; }
    static bool& ShowCloseConfirm(VeskApp& a) { return static_cast<Dialog&>(a.m_CloseDialog).m_Shown; }
    static bool& CloseDoNotAskAgain(VeskApp& a) { return a.m_CloseDialog.m_DoNotAskAgain; }
    static bool& RestoringFromTray(VeskApp& a) { return a.m_TrayIcon.m_RestoringFromTray; }
    static bool& ShouldQuit(VeskApp& a) { return a.m_ShouldQuit; }
    static float DeltaTime(VeskApp& a) { return a.m_DeltaTime; }
    static int InitializeFromConfigCount(VeskApp& a) { return a.m_InitializeFromConfigCount; }
    static ConfigManager& Config(VeskApp& a) { return a.m_ConfigManager; }
    static PathManager& Paths(VeskApp& a) { return a.m_PathManager; }
    static MenuBar& Bar(VeskApp& a) { return a.m_MenuBar; }
    static FirstTimeSetupDialog& Setup(VeskApp& a) { return a.m_FirstTimeSetupDialog; }
    static SDL_Tray* Tray(VeskApp& a) { return a.m_TrayIcon.Get(); }
    static float& NodeMenuWidth(VeskApp& a) { return a.m_Layout.m_NodeMenuWidth; }
    static float& EditorHeight(VeskApp& a) { return a.m_Layout.m_EditorHeight; }
    static float& LogHeight(VeskApp& a) { return a.m_Layout.m_LogHeight; }
    static const std::vector<std::string>& WindowErrors(VeskApp& a) { return a.m_WindowErrors.GetErrors(); }
    static void RunCommands(VeskApp& a) { a.RunCommands(); }
    static void Post(VeskApp& a, CommandId id) { a.m_Commands.Post(id); }
    static void Post(VeskApp& a, Command command) { a.m_Commands.Post(std::move(command)); }
    static WebLinks& Links(VeskApp& a) { return a.m_WebLinks; }
    static void SetCurrentFlow(VeskApp& a, std::shared_ptr<Flow> flow) { a.SetCurrentFlow(std::move(flow)); }
    static CronScheduler& Cron(VeskApp& a) { return a.m_CronScheduler; }
    static NodeEditorView& View(VeskApp& a) { return a.m_NodeEditorView; }
    static bool& FlowModified(VeskApp& a) { return a.m_FlowModified; }
    static FlowListWindow& FlowList(VeskApp& a) { return a.m_FlowListWindow; }
    static const std::string& CurrentFlowId(VeskApp& a) { return a.m_CurrentFlowId; }
    static bool SaveChangesShown(VeskApp& a) { return a.m_SaveChangesModal.IsShown(); }
    static const Command& SaveChangesNext(VeskApp& a) { return a.m_SaveChangesModal.GetNext(); }
    static const std::string& SaveChangesError(VeskApp& a) { return a.m_SaveChangesModal.GetError(); }
    static bool FlowSettingsShown(VeskApp& a) { return a.m_FlowSettingsDialog.IsShown(); }
    static char* FlowSettingsName(VeskApp& a) { return a.m_FlowSettingsDialog.m_FlowNameBuffer; }
    static int& FlowSettingsLevel(VeskApp& a) { return a.m_FlowSettingsDialog.m_LogLevelIndex; }
    static bool EnvSettingsShown(VeskApp& a) { return a.m_EnvSettingsDialog.IsShown(); }
    static char* EnvNewKey(VeskApp& a) { return a.m_EnvSettingsDialog.m_NewKeyBuffer; }
    static char* EnvNewValue(VeskApp& a) { return a.m_EnvSettingsDialog.m_NewValueBuffer; }
    static const std::string& EnvError(VeskApp& a) { return a.m_EnvSettingsDialog.m_Error; }
    static bool DeleteModalShown(VeskApp& a) { return a.m_DeleteFlowModal.IsShown(); }
    static void NewFlow(VeskApp& a, const std::string& name, const std::string& id) { a.NewFlow(name, id); }
    static void OpenFlow(VeskApp& a, const std::string& id) { a.OpenFlow(id); }
    static std::string SaveFlowAs(VeskApp& a, const std::string& id) { return a.SaveFlowAs(id); }
    static void DeleteFlow(VeskApp& a, const std::string& id) { a.DeleteFlow(id); }
    static MCPServer& Mcp(VeskApp& a) { return a.m_MCPServer; }
    static AIPlatformManager& Platforms(VeskApp& a) { return a.m_AIPlatformManager; }
    static OpenAIManager& Assistant(VeskApp& a) { return a.m_OpenAIManager; }
    static SecretStore* Secrets(VeskApp& a) { return a.m_SecretStore.get(); }
    static void CreateTrayIcon(VeskApp& a) { a.m_TrayIcon.Create(); }
    static void DestroyTrayIcon(VeskApp& a) { a.m_TrayIcon.Destroy(); }
    static void TrayRestore(VeskApp& a) { TrayIcon::OnRestore(&a.m_TrayIcon, nullptr); }
    static void TrayExit(VeskApp& a) { TrayIcon::OnExit(&a.m_TrayIcon, nullptr); }
    static void RenderGuarded(VeskApp& a, const char* name, const std::function<void()>& draw)
    {
        a.m_WindowErrors.RenderGuarded(name, draw);
    }
};
