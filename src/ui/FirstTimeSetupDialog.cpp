/*
 * Collects the application's first settings in one form: language, logging, security switches, MCP
 * port and three directories. The setters fill both the stored values and the widgets' own buffers
 * or indices before the form is drawn. Most choices reach their stored value as soon as they are
 * clicked, but directory text is copied only when "Save" is pressed, which also sets m_Saved and
 * closes the dialog. A folder picker answers through a mutex-guarded slot that RenderContent
 * empties at the start of a frame, so the buffers are written only while the form is being drawn
 * or set up.
 */
#include "ui/FirstTimeSetupDialog.h"

#include "core/LocalizationManager.h"
#include "core/PathManager.h"
#include "core/PortProbe.h"
#include "core/Utf8Text.h"
#include "ui/FileDialogs.h"
#include "ui/TextBuffer.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdio>
#include <stdexcept>

namespace
{
// std::stoi's reading: leading blanks and a sign, then digits; the rest is ignored.
std::optional<int> ParseDecimal(const char* text)
{
    // std::stoi throws both when there are no digits and when the number does not fit an int. So
    // "80abc" gives 80, while "" and "99999999999" give nothing.
    try
    {
        return std::stoi(text);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// The catalogue's text is data, never a format: "%d" is replaced by the port, nothing else is read.
// At most 255 bytes, cut on a character boundary.
std::string FormatPortMessage(const std::string& pattern, int port)
{
    std::string message = pattern;
    const size_t at = message.find("%d");
    // With port 8080, "Port %d is in use" becomes "Port 8080 is in use"; a translation without
    // "%d" is shown as it is.
    if (at != std::string::npos)
        message.replace(at, 2, std::to_string(port));
    return std::string(Utf8Prefix(message, 255));
}

// Takes the place of a port that cannot be read or lies outside 1 to 65535.
constexpr int kDefaultPort = 42000;

// Explanations under the fields wrap at the dialog's edge, in every language.
void HelpText(const char* key) { ImGui::TextWrapped("%s", Tr(key)); }
// The row index is the stored log level, so the order of these names must not change. The same
// holds for the two flow log rows, stored as 0 and 1.
const char* const kLogLevelRows[] = {"Error", "Warn", "Info", "Debug"};
const char* const kFlowLogRows[] = {"Disabled", "Per Flow"};
} // namespace

FirstTimeSetupDialog::FirstTimeSetupDialog()
    : Dialog({.placement = DialogStyle::Placement::Pinned,
              .size = {500, 300},
              .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove,
              .closeButton = true}),
      m_PortProbe(IsTcpPortAvailable)
{
}

// Fills the text field and the stored value together. Later typing changes only the buffer until
// "Save" copies it back, and the other two directories work the same way.
void FirstTimeSetupDialog::SetCacheDirectory(const std::string& directory)
{
    CopyToBuffer(m_CacheDirBuffer, directory);
    m_CacheDirectory = directory;
}

void FirstTimeSetupDialog::SetFlowsDirectory(const std::string& directory)
{
    CopyToBuffer(m_FlowsDirBuffer, directory);
    m_FlowsDirectory = directory;
}

void FirstTimeSetupDialog::SetPluginsDirectory(const std::string& directory)
{
    CopyToBuffer(m_PluginsDirBuffer, directory);
    m_PluginsDirectory = directory;
}

void FirstTimeSetupDialog::SetLogLevel(int level)
{
    m_LogLevel = level;
    // A level without a row is shown as row 2, "Info", while m_LogLevel keeps the given number.
    // For level 7 the getter value stays 7 until the user picks a row or saves, which then stores
    // the row's index.
    m_LogLevelIndex = (level == 0 || level == 1 || level == 3) ? level : 2;
}

void FirstTimeSetupDialog::SetFlowLogMode(int mode)
{
    m_FlowLogMode = mode;
    // Any mode other than 0 shows as "Per Flow".
    m_FlowLogModeIndex = mode != 0 ? 1 : 0;
}

void FirstTimeSetupDialog::SetMcpPort(int port)
{
    m_McpPort = port;
    std::snprintf(m_McpPortBuffer, sizeof(m_McpPortBuffer), "%d", port);
}

void FirstTimeSetupDialog::TakePendingFolder()
{
    // The kind tells whether an answer has arrived, because the path is also missing after a
    // cancel or a failure.
    std::optional<int> kind;
    std::optional<std::string> path;
    std::string error;
    {
        // The swaps empty the slot, so an answer is handled once, and the lock is released before
        // the fields are changed.
        std::lock_guard<std::mutex> lock(m_PendingFolder->mutex);
        kind.swap(m_PendingFolder->kind);
        path.swap(m_PendingFolder->path);
        error.swap(m_PendingFolder->error);
    }
    if (!kind)
        return;
    // This also removes an older message, since the error is empty after a choice or a cancel.
    m_PickerError = error;
    OnFolderChosen(*kind, path);
}

void FirstTimeSetupDialog::OnFolderChosen(int kind, const std::optional<std::string>& path)
{
    if (!path)
        return; // cancelled or failed: the field keeps its text
    if (kind == FlowsDirectoryKind)
        CopyToBuffer(m_FlowsDirBuffer, *path);
    else if (kind == PluginsDirectoryKind)
        CopyToBuffer(m_PluginsDirBuffer, *path);
    else
        CopyToBuffer(m_CacheDirBuffer, *path);
}

void FirstTimeSetupDialog::BrowseForDirectory(int kind)
{
    // The picker needs an owner window; without one the button has no effect.
    if (!m_Window)
        return;
    const char* current = kind == FlowsDirectoryKind     ? m_FlowsDirBuffer
                          : kind == PluginsDirectoryKind ? m_PluginsDirBuffer
                                                         : m_CacheDirBuffer;
    // The callback captures this weak pointer and not the dialog, so an answer that comes after
    // the dialog is gone finds no slot and is dropped.
    std::weak_ptr<PendingFolder> pending = m_PendingFolder;
    FileDialogs& dialogs = m_FileDialogs ? *m_FileDialogs : FileDialogs::System();
    // A relative field means a directory beside the executable, as the saved setting will.
    const std::string start = PathManager::ResolveFromExecutableDirectory(current);
    m_PickerError.clear();
    // Keeps an error left by an earlier SDL call on this thread from being shown as the picker's.
    SDL_ClearError();
    dialogs.ShowOpenFolder(m_Window, start, [pending, kind](std::optional<std::string> chosen) {
        if (auto slot = pending.lock())
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            // There is one slot for all three fields, so a second answer that comes before the
            // next frame replaces the first.
            slot->kind = kind;
            // SDL keeps its error text per thread, so it must be read here inside the callback and
            // not later on the UI thread. The test of chosen also has to come before the move
            // below.
            const char* error = chosen ? nullptr : SDL_GetError();
            slot->error = error ? error : "";
            slot->path = std::move(chosen);
        }
    });
}

std::string FirstTimeSetupDialog::PopupId() const { return std::string(Tr("First Time Setup")) + "##SetupDialog"; }

void FirstTimeSetupDialog::RenderContent()
{
    // Runs before the fields are drawn, so a chosen folder shows in this same frame.
    TakePendingFolder();
    ImGui::TextWrapped("%s", Tr("Welcome to VESK Interface!"));
    ImGui::TextWrapped("%s", Tr("Please configure the directories for cache and flows."));
    ImGui::Spacing();
    RenderLanguage();
    ImGui::Spacing();
    RenderLogging();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    RenderSecurity();
    ImGui::Separator();
    ImGui::Spacing();
    RenderMcp();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // True only in the frame "Save" is pressed; the directories, log settings and port have been
    // copied to their stored values by then.
    if (RenderDirectories())
    {
        m_Saved = true;
        Close();
    }
}

void FirstTimeSetupDialog::RenderLanguage()
{
    LocalizationManager& localization = LocalizationManager::Instance();
    ImGui::TextUnformatted(Tr("Language:"));
    const auto& languages = localization.GetLanguages();
    if (languages.empty())
    {
        ImGui::TextDisabled("%s", Tr("No languages found"));
        return;
    }

    const std::string& defaultCode = localization.GetDefaultLanguage();
    // An empty m_Language stands for the default language. The row is looked up again by code in
    // each frame, so a changed list cannot leave the index on another language. A code that is not
    // listed shows row 0 but leaves m_Language as it was.
    const std::string& wanted = m_Language.empty() ? defaultCode : m_Language;
    m_LanguageIndex = 0;
    for (size_t i = 0; i < languages.size(); ++i)
    {
        if (languages[i].code == wanted)
        {
            m_LanguageIndex = static_cast<int>(i);
            break;
        }
    }

    auto rowLabel = [&](const LanguageInfo& info) {
        std::string label = info.nativeName;
        // The English name is added only when it differs: "Deutsch / German (de)", but "English
        // (en)". The default language also gets " *", which the line under the list explains.
        if (!info.englishName.empty() && info.englishName != info.nativeName)
            label += " / " + info.englishName;
        label += " (" + info.code + ")";
        if (info.code == defaultCode)
            label += " *";
        return label;
    };

    ImGui::SetNextItemWidth(-1.0f);
    const std::string preview = rowLabel(languages[static_cast<size_t>(m_LanguageIndex)]);
    if (ImGui::BeginCombo("##LanguageCombo", preview.c_str()))
    {
        for (size_t i = 0; i < languages.size(); ++i)
        {
            const bool selected = static_cast<int>(i) == m_LanguageIndex;
            if (ImGui::Selectable((rowLabel(languages[i]) + "##" + languages[i].code).c_str(), selected))
            {
                // The preview text was built before the list opened, so the new choice shows there
                // from the next frame.
                m_LanguageIndex = static_cast<int>(i);
                m_Language = languages[i].code;
            }
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::TextDisabled("* %s", Tr("Default language"));
}

void FirstTimeSetupDialog::RenderLogging()
{
    ImGui::TextUnformatted(Tr("Log Verbosity:"));
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::Combo("##LogLevel", &m_LogLevelIndex, kLogLevelRows, IM_ARRAYSIZE(kLogLevelRows)))
        m_LogLevel = m_LogLevelIndex;
    HelpText("Determines how much detail is written to log files");
    ImGui::Spacing();

    ImGui::TextUnformatted(Tr("Flow Logging:"));
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::Combo("##FlowLogMode", &m_FlowLogModeIndex, kFlowLogRows, IM_ARRAYSIZE(kFlowLogRows)))
        m_FlowLogMode = m_FlowLogModeIndex == 1 ? 1 : 0;
    HelpText("Create dedicated log files whenever flows execute");
}

void FirstTimeSetupDialog::RenderSecurity()
{
    struct Row
    {
        const char* label;
        bool* field;
        const char* help;
        const char* note = nullptr;
    };
    // Each row points at the setting's own member, so a click changes it at once, without waiting
    // for "Save". The labels and help texts are catalogue keys, translated when drawn.
    const Row rows[] = {
        {"Allow Environment Variable Access", &m_EnvAccess,
         "Allow vesk/davuzid to access environment variables outside of memory"},
        // Commands keep the working directory and environment they are started with; a user must
        // not take the two switches for a confinement of them.
        {"Disable Directory Sandboxing", &m_DisableDirectorySandboxing,
         "Allow lua/luau scripts and nodes to access files outside the flow directory",
         "Shell commands (executeCommand in scripts, the Commandline node) are not confined by these two settings: "
         "they run with your own access to every file and environment variable"},
        {"Minimize to Taskbar", &m_MinimizeToTaskbar,
         "When minimizing the application, hide it in the system tray instead of the taskbar"},
        {"Minimize on Close", &m_MinimizeOnClose,
         "When clicking the window close button (X), minimize the window instead of closing"},
        {"Do Not Ask on Close Again", &m_DoNotAskOnClose,
         "Close the application directly without confirmation when clicking the close button"},
    };
    ImGui::TextUnformatted(Tr("Security:"));
    for (const Row& row : rows)
    {
        ImGui::Checkbox(Tr(row.label), row.field);
        HelpText(row.help);
        if (row.note)
            HelpText(row.note);
        ImGui::Spacing();
    }
}

void FirstTimeSetupDialog::RenderMcp()
{
    ImGui::TextUnformatted(Tr("MCP Server:"));
    // Checkbox returns true on a toggle and has already written the new state, so this block runs
    // only when the server is switched on. It takes over the number in the field, or puts the
    // default in both the field and the value when there is none to read.
    if (ImGui::Checkbox(Tr("Enable MCP Server"), &m_EnableMcpServer) && m_EnableMcpServer)
    {
        if (std::optional<int> port = ParseDecimal(m_McpPortBuffer))
            m_McpPort = *port;
        else
            SetMcpPort(kDefaultPort);
    }
    HelpText("Enable Model Context Protocol server for AI tool integration");
    // While the server is off, the port is neither shown nor probed.
    if (!m_EnableMcpServer)
        return;

    ImGui::Spacing();
    ImGui::TextUnformatted(Tr("Port:"));
    if (ImGui::InputText("##MCPServerPort", m_McpPortBuffer, sizeof(m_McpPortBuffer)))
        OnPortEdited();
    // While the field is edited it shows the typed text, and the message is about that text. Once
    // the edit ends it shows the corrected value instead, which is then probed like any other.
    if (ImGui::IsItemDeactivated() && m_PortCorrected)
    {
        m_PortCorrected = false;
        // Clearing the message lets the check below probe the corrected port in this same frame.
        m_PortError.clear();
        m_McpPort = kDefaultPort;
    }
    // A message already set blocks the probe, so an "invalid" or "between 1 and 65535" text is not
    // overwritten while the user types. A port found in use keeps its message until an edit clears
    // it.
    if (m_PortError.empty() && m_McpPort > 0)
        ProbePort();
    if (!m_PortError.empty())
    {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
        ImGui::TextWrapped("%s", m_PortError.c_str());
        ImGui::PopStyleColor();
    }
}

void FirstTimeSetupDialog::OnPortEdited()
{
    std::optional<int> port = ParseDecimal(m_McpPortBuffer);
    // Typing "70000" sets this flag, writes 42000 to the buffer and leaves m_McpPort at its old
    // value until the edit ends. Text without a number, such as "abc", changes m_McpPort to 42000
    // right away.
    m_PortCorrected = !port || *port < 1 || *port > 65535;
    if (!port)
    {
        std::snprintf(m_McpPortBuffer, sizeof(m_McpPortBuffer), "%d", kDefaultPort);
        m_PortError = Tr("Invalid port number");
        m_McpPort = kDefaultPort;
    }
    else if (m_PortCorrected)
    {
        std::snprintf(m_McpPortBuffer, sizeof(m_McpPortBuffer), "%d", kDefaultPort);
        m_PortError = Tr("Port must be between 1 and 65535");
    }
    else
    {
        // With the message gone, RenderMcp probes the new value right after this call. Typing 8080
        // digit by digit therefore probes 8, 80, 808 and 8080.
        m_PortError.clear();
        m_McpPort = *port;
    }
}

// Probes once per new port value, not every frame; an unchanged value brings back its message.
void FirstTimeSetupDialog::ProbePort()
{
    if (m_McpPort != m_LastProbedPort)
    {
        // Without a probe function the port counts as free.
        if (m_PortProbe && !m_PortProbe(m_McpPort))
        {
            m_LastProbeMessage = FormatPortMessage(Tr("Port %d is in use. Change port."), m_McpPort);
            m_PortError = m_LastProbeMessage;
        }
        else
        {
            m_LastProbeMessage.clear();
            m_PortError.clear();
        }
        m_LastProbedPort = m_McpPort;
    }
    else if (!m_LastProbeMessage.empty())
    {
        // Suppose 8080 is in use and the user types one more 0. 80800 is out of range, so
        // m_McpPort stays 8080 and the range message shows. Deleting the 0 clears that message,
        // and as 8080 was the last port probed, its stored message returns without another probe.
        m_PortError = m_LastProbeMessage;
    }
}

bool FirstTimeSetupDialog::RenderDirectories()
{
    struct Row
    {
        const char* label;
        const char* id;
        char* buffer;
        int kind;
        const char* help;
    };
    // The id serves twice: alone for the text field, and after the "Browse" label to tell the
    // three buttons apart.
    const Row rows[] = {
        {"Cache Directory:", "##CacheDir", m_CacheDirBuffer, CacheDirectoryKind,
         "(Where temporary files and cache will be stored)"},
        {"Flows Directory:", "##FlowsDir", m_FlowsDirBuffer, FlowsDirectoryKind,
         "(Where your flow files will be stored)"},
        {"Plugins Directory:", "##PluginsDir", m_PluginsDirBuffer, PluginsDirectoryKind,
         "(Where plugin modules are loaded from)"},
    };
    for (const Row& row : rows)
    {
        ImGui::TextUnformatted(Tr(row.label));
        // The row holds a bare pointer, so sizeof cannot give the length; 512 must not exceed the
        // size of any of the three buffers.
        ImGui::InputText(row.id, row.buffer, 512);
        ImGui::SameLine();
        if (ImGui::Button((std::string(Tr("Browse")) + row.id).c_str()))
            BrowseForDirectory(row.kind);
        HelpText(row.help);
        ImGui::Spacing();
    }
    if (!m_PickerError.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "%s %s %s", Tr("The folder picker could not be used:"),
                           m_PickerError.c_str(), Tr("Type the directory instead."));
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    if (!ImGui::Button(Tr("Save"), ImVec2(120, 0)))
        return false;
    // Directory text is taken over as typed, with no check that it is filled in or that the
    // directory exists.
    m_CacheDirectory = m_CacheDirBuffer;
    m_FlowsDirectory = m_FlowsDirBuffer;
    m_PluginsDirectory = m_PluginsDirBuffer;
    m_LogLevel = (m_LogLevelIndex >= 0 && m_LogLevelIndex <= 3) ? m_LogLevelIndex : 2;
    m_FlowLogMode = m_FlowLogModeIndex != 0 ? 1 : 0;
    if (m_EnableMcpServer)
    {
        // The field is read once more, so the saved port follows its text: "8080" gives 8080,
        // while an empty field, "0" or "70000" gives 42000. A port in use does not stop the save,
        // and with the server off m_McpPort keeps its value.
        m_McpPort = ParseDecimal(m_McpPortBuffer).value_or(kDefaultPort);
        if (m_McpPort < 1 || m_McpPort > 65535)
            m_McpPort = kDefaultPort;
    }
    return true;
}
