/*
 * Draws the settings dialog and carries out each accepted edit as it is made: the new value goes
 * into the shared config, the running part that depends on it is told where there is one, and Save
 * writes the config to disk. Open refreshes the checkbox copies and has the language reread, while
 * the MCP and directory sections fill their edit buffers when first drawn. A failed save undoes
 * nothing; its message stays at the top with a retry button until a save succeeds. New directories
 * need a restart, and a new port waits for the server's next start.
 */
#include "main/ApplicationSettingsWindow.h"

#include "core/ConfigManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "main/PortText.h"
#include "main/TrayIcon.h"
#include "triggers/MCPServer.h"
#include "ui/FirstTimeSetupDialog.h"
#include "ui/TextBuffer.h"

#include <imgui.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace
{
constexpr ImVec4 kErrorColour(1.0f, 0.0f, 0.0f, 1.0f);
// Replaces a stored port that is out of range when the server is enabled, and refills the port
// field after a refused entry.
constexpr int kDefaultPort = ConfigManager::kDefaultMcpPort;

const char* EnabledWord(bool enabled) { return enabled ? "enabled" : "disabled"; }

void SectionBreak()
{
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}
} // namespace

// The config, server, tray icon and setup dialog are borrowed and must outlive the window; the
// file name and hooks are its own. A hook may be empty, as each is tested before it is called. No
// setting is read here: Open and the first drawing do that.
ApplicationSettingsWindow::ApplicationSettingsWindow(ConfigManager& config, std::string settingsFile, MCPServer& mcp,
                                                     TrayIcon& tray, FirstTimeSetupDialog& setup, Hooks hooks)
    : Dialog({.placement = DialogStyle::Placement::Free,
              .size = {520, 640},
              .flags = ImGuiWindowFlags_None,
              .modal = false,
              .closeButton = true}),
      m_Config(config),
      m_SettingsFile(std::move(settingsFile)),
      m_MCPServer(mcp),
      m_TrayIcon(tray),
      m_SetupDialog(setup),
      m_Hooks(std::move(hooks))
{
}

void ApplicationSettingsWindow::Open()
{
    // Makes the next RenderContent take the language code from the config again. The MCP and
    // directory sections have their own loaded flags, which are left alone here, so their fields
    // keep their text when the window is reopened.
    m_Initialized = false;
    // ImGui::Checkbox edits a plain bool through a pointer, which an atomic cannot offer, so the
    // boxes work on copies and RenderSecurity stores the result back.
    m_DisableSandboxing = m_Config.m_DisableDirectorySandboxing.load();
    m_EnvAccess = m_Config.m_EnvAccess.load();
    m_MinimizeToTaskbar = m_Config.m_MinimizeToTaskbar;
    m_MinimizeOnClose = m_Config.m_MinimizeOnClose;
    m_DoNotAskOnClose = m_Config.m_DoNotAskOnClose;
    Show();
}

// The id is translated text, so it changes when the language does.
std::string ApplicationSettingsWindow::PopupId() const { return Tr("Application Settings"); }


// Called after a setting has been changed in the config. A false return and an exception both
// count as failure and leave the new value in force in memory; only the exception is logged here.
void ApplicationSettingsWindow::Save()
{
    bool saved = false;
    // This runs in the middle of drawing a frame, where an escaping exception would skip the ImGui
    // calls that close what is open.
    try
    {
        saved = m_Config.Save(m_SettingsFile);
    }
    catch (const std::exception& e)
    {
        Logger::Instance().Error(std::string("Failed to save config to ") + m_SettingsFile + ": " + e.what());
    }
    // Success clears the message, which removes the banner. The failure text names the config's
    // own path when it has one, and otherwise the file given to the constructor.
    if (saved)
        m_SaveError.clear();
    else
        m_SaveError = std::string(Tr("The settings could not be saved to")) + " " +
                      (m_Config.m_ConfigFilePath.empty() ? m_SettingsFile : m_Config.m_ConfigFilePath) + ". " +
                      Tr("They stay as chosen for this session and are saved again with the next change.");
}

void ApplicationSettingsWindow::RenderContent()
{
    if (!m_Initialized)
    {
        m_LanguageCode = m_Config.m_Language;
        m_Initialized = true;
    }
    if (!m_SaveError.empty())
    {
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        // The message goes in as an argument because it holds a path, and a "%" in it must not be
        // read as a format. The colour pushed above has to be popped again, or the rest of the
        // dialog would turn red.
        ImGui::TextWrapped("%s", m_SaveError.c_str());
        ImGui::PopStyleColor();
        if (ImGui::Button(Tr("Save Again")))
            Save();
        SectionBreak();
    }
    RenderLanguage();
    SectionBreak();
    RenderLogging();
    SectionBreak();
    RenderSecurity();
    SectionBreak();
    RenderMcp();
    SectionBreak();
    RenderDirectories();
}

// Rebuilds the list each frame. A default language "Deutsch" with the English name "German" and
// code "de" gives the row "Deutsch / German (de) *"; when both names are equal, the name appears
// once.
void ApplicationSettingsWindow::RenderLanguage()
{
    LocalizationManager& localization = LocalizationManager::Instance();
    const std::vector<LanguageInfo>& languages = localization.GetLanguages();
    if (languages.empty())
    {
        ImGui::TextDisabled("%s", Tr("No languages available"));
        return;
    }
    const std::string defaultCode = localization.GetDefaultLanguage();
    std::vector<std::string> rows;
    int selected = -1;
    int defaultRow = -1;
    for (size_t i = 0; i < languages.size(); ++i)
    {
        const LanguageInfo& language = languages[i];
        std::string row = language.nativeName;
        if (!language.englishName.empty() && language.englishName != language.nativeName)
            row += " / " + language.englishName;
        row += " (" + language.code + ")";
        if (language.code == defaultCode)
        {
            row += " *";
            defaultRow = static_cast<int>(i);
        }
        if (language.code == m_LanguageCode)
            selected = static_cast<int>(i);
        rows.push_back(std::move(row));
    }
    // A saved code that is not in the list shows the default language's row, or the first row if
    // the default is missing too. Only the display falls back: m_LanguageCode keeps the unknown
    // code, so picking the row already shown still counts as a change below.
    if (selected < 0)
        selected = defaultRow >= 0 ? defaultRow : 0;

    ImGui::TextUnformatted(Tr("Language"));
    // The choice is only noted inside the combo and applied after EndCombo, so the language does
    // not change halfway through drawing the list.
    int picked = -1;
    if (ImGui::BeginCombo("##AppLanguageCombo", rows[static_cast<size_t>(selected)].c_str()))
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (ImGui::Selectable(rows[i].c_str(), static_cast<int>(i) == selected))
                picked = static_cast<int>(i);
        }
        ImGui::EndCombo();
    }
    if (picked >= 0 && languages[static_cast<size_t>(picked)].code != m_LanguageCode)
    {
        // A copy: applying the language rebuilds nothing, but the list belongs to the manager.
        const std::string code = languages[static_cast<size_t>(picked)].code;
        localization.SetLanguage(code);
        // Has to precede Save, which writes out what the config holds. The setup dialog is told as
        // well, so that it does not stay on the former language.
        m_Config.m_Language = code;
        m_SetupDialog.SetLanguage(code);
        Save();
        m_LanguageCode = code;
        Logger::Instance().Info("Language changed via settings menu: " + code);
    }
    ImGui::TextDisabled("* %s", Tr("Default language"));
    SectionBreak();
    if (ImGui::Button(Tr("Export Base Language File")) && m_Hooks.exportBaseLanguage)
    {
        // Drops the message of an earlier attempt before the hook starts a new one.
        m_PickerError.clear();
        m_Hooks.exportBaseLanguage();
    }
    if (!m_PickerError.empty())
        ImGui::TextColored(kErrorColour, "%s %s", Tr("The folder picker could not be used:"), m_PickerError.c_str());
}

void ApplicationSettingsWindow::RenderLogging()
{
    ImGui::TextUnformatted(Tr("Logging"));
    // A stored level outside 0 to 3 is shown as 2, Info. The config keeps its own value until
    // another level is picked.
    int level = m_Config.m_LogLevel >= 0 && m_Config.m_LogLevel <= 3 ? m_Config.m_LogLevel : 2;
    // The position is the level number handed to the config and the logger, so the order is fixed:
    // 0 is Error and 3 is Debug.
    const char* levels[] = {Tr("Error"), Tr("Warn"), Tr("Info"), Tr("Debug")};
    ImGui::TextUnformatted(Tr("Log Level:"));
    ImGui::SameLine();
    if (ImGui::Combo("##AppLogLevel", &level, levels, IM_ARRAYSIZE(levels)))
    {
        // The config keeps the level for the next start and the logger applies it now; neither
        // call here replaces the other.
        m_Config.SetLogLevel(level);
        Logger::Instance().SetLevel(level);
        Save();
        Logger::Instance().Info("Log level changed via settings menu: " + Logger::LevelName(level));
    }
    // Any mode other than 0 shows as ticked. A click writes 1 or 0, so another value lasts only
    // until the box is used.
    bool perFlow = m_Config.m_FlowLogMode != 0;
    if (ImGui::Checkbox(Tr("Write a log file for each flow run"), &perFlow))
    {
        m_Config.SetFlowLogMode(perFlow ? 1 : 0);
        Logger::Instance().SetPerFlowLogs(perFlow);
        Save();
        Logger::Instance().Info(std::string("Flow log mode changed: ") + EnabledWord(perFlow));
    }
    ImGui::TextWrapped("%s", Tr("Both take effect at once; the log file of a run already started stays as it is"));
}

// Draws the boxes from a table and handles a click in one shared place. Labels and explanations
// are kept untranslated in the table and pass through Tr as they are drawn; the log prefixes stay
// untranslated.
void ApplicationSettingsWindow::RenderSecurity()
{
    ImGui::TextUnformatted(Tr("Security"));
    struct Box
    {
        const char* label;
        // Points at the member the box edits and also identifies the row when a click is handled.
        bool* value;
        const char* explanation;
        const char* logPrefix;
    };
    const Box boxes[] = {
        {"Allow Environment Variable Access", &m_EnvAccess,
         "Allow vesk/davuzid to access environment variables outside of memory",
         "Environment variable access setting changed: "},
        {"Disable Directory Sandboxing", &m_DisableSandboxing,
         "Allow lua/luau scripts and nodes to access files outside the flow directory",
         "Directory sandboxing setting changed: "},
        {"Minimize to Taskbar", &m_MinimizeToTaskbar,
         "When minimizing the application, hide it in the system tray instead of the taskbar",
         "Minimize to taskbar setting changed: "},
        {"Minimize on Close", &m_MinimizeOnClose,
         "When clicking the close button, minimize the window instead of closing the application",
         "Minimize on close setting changed: "},
        {"Do Not Ask Again on Close", &m_DoNotAskOnClose,
         "Skip the close confirmation dialog when closing the application",
         "Do not ask again on close setting changed: "},
    };
    for (const Box& box : boxes)
    {
        if (ImGui::Checkbox(Tr(box.label), box.value))
        {
            const bool value = *box.value;
            // Sandboxing is logged by what it does: ticking the box disables it.
            bool enabledWord = value;
            // The pointer tells which setting the row stands for. A new row needs its own branch,
            // since the final else takes whatever is left and writes m_DoNotAskOnClose.
            if (box.value == &m_EnvAccess)
                m_Config.m_EnvAccess.store(value);
            else if (box.value == &m_DisableSandboxing)
            {
                m_Config.m_DisableDirectorySandboxing.store(value);
                enabledWord = !value;
                // The hook receives the box's value, so true means sandboxing is now off. It runs
                // after the config has been updated.
                if (m_Hooks.sandboxingChanged)
                    m_Hooks.sandboxingChanged(value);
            }
            else if (box.value == &m_MinimizeToTaskbar)
                m_Config.m_MinimizeToTaskbar = value;
            else if (box.value == &m_MinimizeOnClose)
                m_Config.m_MinimizeOnClose = value;
            else
                m_Config.m_DoNotAskOnClose = value;
            // One save serves all the branches, so each must have stored its value by now.
            Save();
            Logger::Instance().Info(std::string(box.logPrefix) + EnabledWord(enabledWord));
            if (box.value == &m_MinimizeToTaskbar)
            {
                // Testing for an existing icon first keeps a second one from being created and a
                // missing one from being destroyed.
                if (value && !m_TrayIcon.Get())
                    m_TrayIcon.Create();
                else if (!value && m_TrayIcon.Get())
                    m_TrayIcon.Destroy();
            }
        }
        ImGui::TextWrapped("%s", Tr(box.explanation));
        ImGui::Spacing();
    }
}

void ApplicationSettingsWindow::RenderMcp()
{
    Logger& logger = Logger::Instance();
    // Loaded once rather than each frame, which would overwrite the port while it is being typed.
    if (!m_McpLoaded)
    {
        m_McpLoaded = true;
        m_EnableMcpServer = m_Config.m_MCPServerEnabled;
        m_McpPort = m_Config.m_MCPPort;
        std::snprintf(m_McpPortBuffer, kPortSize, "%d", m_McpPort);
    }
    ImGui::TextUnformatted(Tr("MCP Server:"));
    if (ImGui::Checkbox(Tr("Enable MCP Server"), &m_EnableMcpServer))
    {
        // The setting is saved before the server is started, so a failed start leaves it enabled
        // in the config.
        m_Config.m_MCPServerEnabled = m_EnableMcpServer;
        Save();
        logger.Info(std::string("MCP Server setting changed: ") + EnabledWord(m_EnableMcpServer));
        if (m_EnableMcpServer)
        {
            int port = m_Config.m_MCPPort;
            // A stored 0 or 70000, for instance, is replaced by the default. The config is saved a
            // second time for it, and the field and its error are brought into line with the port
            // about to be used.
            if (port < 1 || port > 65535)
            {
                logger.Warn("Application settings MCP port " + std::to_string(port) +
                            " is invalid; defaulting to 42000");
                port = kDefaultPort;
                m_Config.m_MCPPort = port;
                Save();
                m_McpPort = port;
                CopyToBuffer(m_McpPortBuffer, std::to_string(port));
                m_McpPortError.clear();
            }
            // A server that is already running is left as it is, not restarted on another port.
            if (m_MCPServer.GetStatus() != MCPServerStatus::Running)
            {
                if (const Status started = m_MCPServer.Start(port); !started)
                {
                    logger.Error("Failed to start MCP Server from application settings: " + started.Error());
                    // A message already shown about the port is kept; the reason for the failed
                    // start is then only in the log.
                    if (m_McpPortError.empty())
                        m_McpPortError = "Failed to start MCP Server: " + started.Error();
                }
            }
        }
        else if (m_MCPServer.GetStatus() == MCPServerStatus::Running)
        {
            m_MCPServer.Stop();
            logger.Info("MCP Server stopped from application settings");
        }
    }
    ImGui::TextWrapped("%s", Tr("Enable Model Context Protocol server for AI tool integration"));

    // With the server disabled, the port field is hidden along with its error.
    if (m_EnableMcpServer)
    {
        ImGui::Spacing();
        ImGui::TextUnformatted(Tr("Port:"));
        ImGui::SameLine();
        // The test after this asks about the last item drawn, so no other widget may come between
        // them.
        ImGui::InputText("##AppMCPServerPort", m_McpPortBuffer, kPortSize);
        // Taken once the field is left or Enter pressed: the keys on the way to a port spell other
        // ports.
        if (ImGui::IsItemDeactivatedAfterEdit())
            ChangePort(m_McpPortBuffer);
        if (!m_McpPortError.empty())
            ImGui::TextColored(kErrorColour, "%s", m_McpPortError.c_str());
    }
    // Drawn whether or not the server is enabled, since it reports the server's state and not the
    // setting.
    ImGui::Text("%s %s", Tr("Server Status:"), m_MCPServer.GetStatusText().c_str());
    // The port the server really listens on; a changed port waits for the next start.
    if (m_MCPServer.GetStatus() == MCPServerStatus::Running && m_MCPServer.GetPort() != m_Config.m_MCPPort)
        ImGui::TextWrapped("%s %d. %s", Tr("The running server keeps listening on port"), m_MCPServer.GetPort(),
                           Tr("The new port is used from the next start of the server."));
}

// Takes over a finished port entry. A refused text puts the default port in the field and sets an
// error, but changes nothing in the config and saves nothing: with 5000 stored, entering "70000"
// leaves 5000 stored. The text may be the field's own buffer, so it is read before that buffer is
// rewritten.
void ApplicationSettingsWindow::ChangePort(const char* text)
{
    int port = 0;
    switch (ReadPortText(text, port))
    {
    case PortTextResult::NotANumber:
        CopyToBuffer(m_McpPortBuffer, std::to_string(kDefaultPort));
        m_McpPortError = Tr("Invalid port number");
        m_McpPort = kDefaultPort;
        return;
    case PortTextResult::OutOfRange:
        CopyToBuffer(m_McpPortBuffer, std::to_string(kDefaultPort));
        m_McpPortError = Tr("Port must be between 1 and 65535");
        return;
    case PortTextResult::Valid:
        break;
    }
    // Clears the error of an earlier refused entry, or of a failed start, since both use the same
    // message.
    m_McpPortError.clear();
    m_McpPort = port;
    m_Config.m_MCPPort = port;
    Save();
    Logger::Instance().Info("MCP Server port changed to: " + std::to_string(port));
}

// Returns true only in the frame in which an edit ends with an acceptable text; the caller then
// copies the buffer into the config and saves. The buffer must hold kPathSize bytes. Only
// emptiness is tested, not whether the directory exists.
bool ApplicationSettingsWindow::RenderDirectoryField(const char* label, const char* id, char* buffer, bool required,
                                                     std::string& error)
{
    ImGui::TextUnformatted(Tr(label));
    ImGui::InputText(id, buffer, kPathSize);
    // Taken once the field is left or Enter pressed, not each prefix of the path on the way.
    if (!ImGui::IsItemDeactivatedAfterEdit())
        return false;
    // The field stays blank while the config keeps its former path, as the caller stores nothing
    // on false.
    if (required && buffer[0] == '\0')
    {
        error = std::string(Tr(label)) + " " + Tr("cannot be empty; the setting keeps its last value.");
        return false;
    }
    // The directory fields share one message, so an accepted edit in one also clears what another
    // left.
    error.clear();
    return true;
}

void ApplicationSettingsWindow::RenderDirectories()
{
    // Filled once, as copying from the config each frame would undo the user's typing.
    if (!m_DirectoriesLoaded)
    {
        m_DirectoriesLoaded = true;
        CopyToBuffer(m_CacheDirBuffer, m_Config.m_CacheDirectory);
        CopyToBuffer(m_FlowsDirBuffer, m_Config.m_FlowsDirectory);
        CopyToBuffer(m_PluginsDirBuffer, m_Config.m_PluginsDirectory);
    }
    Logger& logger = Logger::Instance();
    if (RenderDirectoryField("Cache Directory:", "##AppCacheDir", m_CacheDirBuffer, true, m_DirectoryError))
    {
        m_Config.m_CacheDirectory = m_CacheDirBuffer;
        Save();
        logger.Info(std::string("Cache directory changed to: ") + m_CacheDirBuffer);
    }
    if (RenderDirectoryField("Flows Directory:", "##AppFlowsDir", m_FlowsDirBuffer, true, m_DirectoryError))
    {
        m_Config.m_FlowsDirectory = m_FlowsDirBuffer;
        Save();
        logger.Info(std::string("Flows directory changed to: ") + m_FlowsDirBuffer);
    }
    // Unlike the two above, this path may be left empty, and the empty text is then stored.
    if (RenderDirectoryField("Plugins Directory:", "##AppPluginsDir", m_PluginsDirBuffer, false, m_DirectoryError))
    {
        m_Config.m_PluginsDirectory = m_PluginsDirBuffer;
        Save();
        logger.Info(std::string("Plugins directory changed to: ") + m_PluginsDirBuffer);
    }
    if (!m_DirectoryError.empty())
        ImGui::TextColored(kErrorColour, "%s", m_DirectoryError.c_str());
    ImGui::TextDisabled("%s", Tr("(Requires restart to take effect)"));
}
