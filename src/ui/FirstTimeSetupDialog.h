#pragma once

#include "ui/Dialog.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

struct SDL_Window;
class FileDialogs;

// The modal shown on the first start, when no vesk.ini lies beside the executable. It only
// collects the settings; the application copies them into ConfigManager, saves vesk.ini and goes on
// with the start-up once TakeSaved returns true.
class FirstTimeSetupDialog : public Dialog
{
public:
    enum DirectoryKind
    {
        CacheDirectoryKind = 0,
        FlowsDirectoryKind = 1,
        PluginsDirectoryKind = 2,
    };

    FirstTimeSetupDialog();

    void SetCacheDirectory(const std::string& directory);
    void SetFlowsDirectory(const std::string& directory);
    void SetPluginsDirectory(const std::string& directory);
    void SetLanguage(const std::string& code) { m_Language = code; }
    void SetLogLevel(int level);
    void SetFlowLogMode(int mode);
    void SetMcpPort(int port);
    void SetEnvAccess(bool value) { m_EnvAccess = value; }
    void SetDisableDirectorySandboxing(bool value) { m_DisableDirectorySandboxing = value; }
    void SetMinimizeToTaskbar(bool value) { m_MinimizeToTaskbar = value; }
    void SetMinimizeOnClose(bool value) { m_MinimizeOnClose = value; }
    void SetDoNotAskOnClose(bool value) { m_DoNotAskOnClose = value; }
    void SetEnableMcpServer(bool value) { m_EnableMcpServer = value; }

    void Open() { Show(); }
    const char* Name() const override { return "FirstTimeSetupDialog"; }
    // True once after Save was pressed; the dialog has closed.
    bool TakeSaved() { return std::exchange(m_Saved, false); }

    // Opens the platform's folder picker for a directory field; nothing without a window.
    void BrowseForDirectory(int kind);

    // Where a picked folder lands: the buffer of its kind (flows, plugins, anything else the cache),
    // cut to the buffer. Called from the hand-over at the start of Render.
    void OnFolderChosen(int kind, const std::optional<std::string>& path);

    // Tests answer the folder picker and the port probe themselves.
    void SetFileDialogsForTesting(FileDialogs* dialogs) { m_FileDialogs = dialogs; }
    void SetPortProbeForTesting(std::function<bool(int)> probe) { m_PortProbe = std::move(probe); }

    // Results, read by the application after Save.
    std::string m_CacheDirectory;
    std::string m_FlowsDirectory;
    std::string m_Language = "en_US";
    int m_LogLevel = 2;
    int m_FlowLogMode = 1;
    bool m_EnvAccess = false;
    bool m_DisableDirectorySandboxing = false;
    bool m_MinimizeToTaskbar = false;
    bool m_MinimizeOnClose = false;
    bool m_DoNotAskOnClose = false;
    bool m_EnableMcpServer = false;
    int m_McpPort = 42000;
    std::string m_PluginsDirectory;

    SDL_Window* m_Window = nullptr; // owner of the folder picker; set by the application

    char m_CacheDirBuffer[512] = "cache";
    char m_FlowsDirBuffer[512] = "flows";
    char m_PluginsDirBuffer[512] = "plugins";
    char m_McpPortBuffer[32] = "42000";
    int m_LogLevelIndex = 2;
    int m_FlowLogModeIndex = 1;
    int m_LanguageIndex = 0;
    std::string m_PortError;
    // Why the folder picker could not be used; the directory is typed instead.
    std::string m_PickerError;

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    // A folder chosen on the picker's thread waits here until the next frame takes it. Shared with
    // the picker's callback so a late answer never touches a dialog that is gone.
    struct PendingFolder
    {
        std::mutex mutex;
        std::optional<int> kind;
        std::optional<std::string> path;
        std::string error; // why the picker failed
    };

    void TakePendingFolder();
    void RenderLanguage();
    void RenderLogging();
    void RenderSecurity();
    void RenderMcp();
    void OnPortEdited();
    void ProbePort();
    bool RenderDirectories();

    bool m_Saved = false;

    std::shared_ptr<PendingFolder> m_PendingFolder = std::make_shared<PendingFolder>();
    FileDialogs* m_FileDialogs = nullptr;
    std::function<bool(int)> m_PortProbe;
    int m_LastProbedPort = 0;
    std::string m_LastProbeMessage;
    // The typed port was refused and the buffer holds the default in its place.
    bool m_PortCorrected = false;
};
