#pragma once

#include "ui/Dialog.h"

#include <functional>
#include <string>

class ConfigManager;
class FirstTimeSetupDialog;
class MCPServer;
class TrayIcon;

// The Application Settings window: language, logging, security, window behaviour, the MCP server
// and the directories. A plain window beside the editor with no OK or Cancel: every change is put
// into the settings, applied where the running program can take it, and saved at once (a typed port
// or directory once its field is left or Enter pressed). A save that
// fails is shown in the window; the values stay as chosen and are saved again with the next change
// or "Save Again".
class ApplicationSettingsWindow : public Dialog
{
public:
    static constexpr size_t kPortSize = 32;
    static constexpr size_t kPathSize = 512;

    struct Hooks
    {
        // "Export Base Language File": the application asks for a folder in the next frame.
        std::function<void()> exportBaseLanguage;
        // "Disable Directory Sandboxing" changed: plugins get the file-system access it allows.
        std::function<void(bool disabled)> sandboxingChanged;
    };

    ApplicationSettingsWindow(ConfigManager& config, std::string settingsFile, MCPServer& mcp, TrayIcon& tray,
                              FirstTimeSetupDialog& setup, Hooks hooks);

    // Takes the check boxes from the settings and shows the window.
    void Open();
    // The folder picker for the base-language export failed: shown under its button.
    void ShowPickerError(const std::string& error) { m_PickerError = error; }
    const char* Name() const override { return "ApplicationSettings"; }

protected:
    // The translated title itself: after a change of language it is another window.
    std::string PopupId() const override;
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;

    void RenderLanguage();
    void RenderLogging();
    void RenderSecurity();
    void RenderMcp();
    void RenderDirectories();
    // A directory field; true with the new text when an edit of it ended. An empty text is refused
    // for a required directory.
    bool RenderDirectoryField(const char* label, const char* id, char* buffer, bool required, std::string& error);
    void ChangePort(const char* text);
    void Save();

    ConfigManager& m_Config;
    std::string m_SettingsFile;
    MCPServer& m_MCPServer;
    TrayIcon& m_TrayIcon;
    FirstTimeSetupDialog& m_SetupDialog;
    Hooks m_Hooks;

    bool m_Initialized = false;
    std::string m_LanguageCode;
    bool m_DisableSandboxing = false;
    bool m_EnvAccess = false;
    bool m_MinimizeToTaskbar = false;
    bool m_MinimizeOnClose = false;
    bool m_DoNotAskOnClose = false;
    // The MCP and directory fields are taken from the settings once per process; later openings
    // show the window's own values.
    bool m_McpLoaded = false;
    bool m_EnableMcpServer = false;
    int m_McpPort = 42000;
    char m_McpPortBuffer[kPortSize] = "42000";
    std::string m_McpPortError;
    bool m_DirectoriesLoaded = false;
    char m_CacheDirBuffer[kPathSize] = "";
    char m_FlowsDirBuffer[kPathSize] = "";
    char m_PluginsDirBuffer[kPathSize] = "plugins";
    std::string m_DirectoryError;
    // Why the last save failed; empty once a save succeeded.
    std::string m_SaveError;
    // Why the folder picker could not be used.
    std::string m_PickerError;
};
