/*
 * Moves the assistant's settings between four places: the dialog's fixed-size text buffers, the
 * [OpenAI] section of vesk.ini, the secret store and the running manager. Opening the dialog reads
 * the file and the store into the buffers and applies them to the manager; edits in the settings
 * tab go to the manager first and then through SaveSettings back to the file and the store. The
 * config manager pointer serves only as a gate here: without it nothing is loaded, saved or
 * offered for editing. The client takes its key as it starts, so the key has to reach the manager
 * before it is enabled.
 */
#include "assistant/OpenAISettingsDialog.h"

#include <algorithm>
#include <filesystem>

#include <SimpleIni.h>
#include <imgui.h>

#include "assistant/OpenAIManager.h"
#include "core/AtomicFile.h"
#include "core/IniTextEdit.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/OpenAIKeySecret.h"
#include "core/PathManager.h"
#include "core/RegularFile.h"
#include "core/SecretStore.h"
#include "ui/TextBuffer.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kSection = "OpenAI";
constexpr const char* kDefaultApiKeyEnv = "OPENAI_API_KEY";
constexpr const char* kDefaultModel = "gpt-3.5-turbo";
// Loading and saving pass the same limit, 4 * 1024 * 1024 = 4194304 bytes, so both accept the same
// files.
constexpr size_t kMaxSettingsBytes = 4 * 1024 * 1024;
const ImVec4 kGrey(0.7f, 0.7f, 0.7f, 1.0f);
const ImVec4 kGreen(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kRed(1.0f, 0.2f, 0.2f, 1.0f);
const ImVec4 kYellow(1.0f, 1.0f, 0.0f, 1.0f);

// Must run before LoadData, since these options govern the parsing: the text is taken as UTF-8, a
// key given twice keeps its last value, a value ends with its line, and quotes count as part of
// the value. SetSpaces only matters when SimpleIni writes a document.
void ConfigureSettingsDocument(CSimpleIniA& ini)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetSpaces(true);
}

// An unreadable or missing file leaves the document empty.
void LoadSettingsDocument(CSimpleIniA& ini, const std::string& path)
{
    std::string content;
    // SI_OK is 0 and SimpleIni's errors are negative, so the comparison catches failures only.
    // After Reset each lookup gives the default its caller passes, as if the section had no
    // entries.
    if (!ReadRegularFile(path, kMaxSettingsBytes, content) || ini.LoadData(content) < SI_OK)
        ini.Reset();
}

const char* OneOrZero(bool value) { return value ? "1" : "0"; }
} // namespace

OpenAISettingsDialog::OpenAISettingsDialog()
    : Dialog({.size = {700, 600},
              .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings,
              .closeButton = true})
{
    // The header starts the buffers empty; these two need their defaults even when LoadSettings
    // returns early for want of a config manager.
    CopyToBuffer(m_ApiKeyEnvBuffer, kDefaultApiKeyEnv);
    CopyToBuffer(m_ModelBuffer, kDefaultModel);
}

std::string OpenAISettingsDialog::SettingsPath()
{
    return (fs::path(PathManager::GetExecutableDirectory()) / "vesk.ini").string();
}

// ImGui hides what follows ## but hashes the whole string, so the suffix keeps this popup's id
// apart from another with the same visible title.
std::string OpenAISettingsDialog::PopupId() const
{
    return std::string(Tr("OpenAI Settings")) + "##OpenAISettingsDialog";
}


// The order matters. LoadSettings applies the key and the enabled flag, which ManagerReady then
// asks about, and LoadWorkflowConfigurations walks the list that RefreshWorkflowList has just
// filled.
void OpenAISettingsDialog::Open()
{
    LoadSettings();
    RefreshWorkflowList();
    LoadWorkflowConfigurations();
    if (ManagerReady())
        RequestModels();
    Show();
}

// Tests the pointer first, so callers may use m_OpenAIManager without a check of their own once
// this returns true.
bool OpenAISettingsDialog::ManagerReady() const
{
    return m_OpenAIManager && m_OpenAIManager->IsEnabled() && m_OpenAIManager->GetStatus() == OpenAIStatus::Ready;
}

// Uses the manager unchecked; callers go through ManagerReady first.
void OpenAISettingsDialog::RequestModels()
{
    m_ModelsLoading = true;
    m_OpenAIManager->RefreshAvailableModels();
}

void OpenAISettingsDialog::LoadSettings()
{
    Logger& log = Logger::Instance();
    log.Info("OpenAISettingsDialog::LoadSettings() - Entry");
    if (!m_ConfigManager)
    {
        log.Warn("OpenAISettingsDialog::LoadSettings() - m_ConfigManager is null, returning early");
        return;
    }
    log.Debug("OpenAISettingsDialog::LoadSettings() - m_ConfigManager is set");
    const std::string path = SettingsPath();
    log.Debug("OpenAISettingsDialog::LoadSettings() - Loading settings from: " + path);
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    log.Debug(std::string("OpenAISettingsDialog::LoadSettings() - Config file exists: ") + (exists ? "yes" : "no"));

    // Back to defaults before anything is read: the dialog object outlives one opening, and
    // without this a file deleted in between would leave the earlier values standing.
    m_UseEnvVar = false;
    m_Enabled = false;
    CopyToBuffer(m_ApiKeyEnvBuffer, kDefaultApiKeyEnv);
    m_ApiKeyBuffer[0] = '\0';
    m_OrganizationBuffer[0] = '\0';
    CopyToBuffer(m_ModelBuffer, kDefaultModel);

    if (exists)
    {
        // A key typed into the file by hand leaves it for the secret store before anything else.
        if (m_SecretStore)
            MoveOpenAIKeyToSecretStore(path, *m_SecretStore);
        CSimpleIniA ini;
        ConfigureSettingsDocument(ini);
        LoadSettingsDocument(ini, path);
        // SimpleIni also takes yes, on and 1 as true, so values typed by hand work; SaveSettings
        // itself writes true or false.
        m_UseEnvVar = ini.GetBoolValue(kSection, "UseEnvVar", false);
        CopyToBuffer(m_ApiKeyEnvBuffer, ini.GetValue(kSection, "ApiKeyEnv", kDefaultApiKeyEnv));
        // A key from the store wins over an ApiKey entry in the file. With no store, or no key in
        // it, the file's entry is used, and a missing entry leaves the field empty.
        std::optional<std::string> storedKey;
        if (m_SecretStore)
            storedKey = m_SecretStore->Get(kOpenAIApiKeySecretName);
        // The file keeps a key only when the store refused it.
        CopyToBuffer(m_ApiKeyBuffer, storedKey ? *storedKey : std::string(ini.GetValue(kSection, "ApiKey", "")));
        CopyToBuffer(m_OrganizationBuffer, ini.GetValue(kSection, "Organization", ""));
        CopyToBuffer(m_ModelBuffer, ini.GetValue(kSection, "Model", kDefaultModel));
        m_Enabled = ini.GetBoolValue(kSection, "Enabled", false);
        log.Info(std::string("OpenAISettingsDialog::LoadSettings() - Loaded Enabled=") + OneOrZero(m_Enabled) +
                 ", UseEnvVar=" + OneOrZero(m_UseEnvVar) + ", ApiKey=" + (m_ApiKeyBuffer[0] ? "set" : "empty") +
                 ", Organization=" + (m_OrganizationBuffer[0] ? m_OrganizationBuffer : "empty") +
                 ", Model=" + m_ModelBuffer);
    }
    else
    {
        // The key is kept apart from the file, so it is still found when the file is gone.
        if (m_SecretStore)
            if (std::optional<std::string> storedKey = m_SecretStore->Get(kOpenAIApiKeySecretName))
                CopyToBuffer(m_ApiKeyBuffer, *storedKey);
        log.Debug("OpenAISettingsDialog::LoadSettings() - Using default values (config file not found)");
    }

    // The buffers are filled by now, so the values are loaded even though there is no manager to
    // take them.
    if (!m_OpenAIManager)
    {
        log.Warn("OpenAISettingsDialog::LoadSettings() - m_OpenAIManager is null, cannot apply settings");
        log.Info("OpenAISettingsDialog::LoadSettings() - Exit (no manager)");
        return;
    }
    log.Debug("OpenAISettingsDialog::LoadSettings() - m_OpenAIManager is set");
    log.Info(std::string("OpenAISettingsDialog::LoadSettings() - Applying settings to OpenAIManager: enabled=") +
             OneOrZero(m_Enabled));
    // SetEnabled comes last: the client takes its key as it starts, so enabling first would start
    // it with the previous key.
    ApplyKey();
    m_OpenAIManager->SetOrganization(m_OrganizationBuffer);
    m_OpenAIManager->SetModel(m_ModelBuffer);
    m_OpenAIManager->SetEnabled(m_Enabled);
    log.Info(std::string("OpenAISettingsDialog::LoadSettings() - Settings loaded, enabled=") + OneOrZero(m_Enabled));
    log.Info("OpenAISettingsDialog::LoadSettings() - Exit");
}

// Needs a manager; callers check for one. For the environment source it hands over the variable's
// name, not its value.
void OpenAISettingsDialog::ApplyKey()
{
    if (m_UseEnvVar)
        m_OpenAIManager->SetApiKeyFromEnv(m_ApiKeyEnvBuffer);
    else
        m_OpenAIManager->SetApiKey(m_ApiKeyBuffer);
}

// Builds the new text in memory and writes it once at the end, so a return before that leaves the
// file as it was. The secret store is updated just before the write, after every value has been
// accepted. Each failure past the first check leaves its reason in m_SaveError for the settings
// tab.
void OpenAISettingsDialog::SaveSettings()
{
    if (!m_ConfigManager)
        return;
    Logger& log = Logger::Instance();
    const std::string path = SettingsPath();
    // Only this section's values change: every other byte of the file (other sections, comments,
    // spacing, line ends) stays as it was. A file that is there but cannot be read is not replaced.
    std::string text;
    std::string readError;
    // Tells a missing file, which is normal before the first save, from one that exists but could
    // not be read.
    bool notFound = false;
    if (!ReadRegularFile(path, kMaxSettingsBytes, text, &readError, &notFound) && !notFound)
    {
        log.Error("OpenAISettingsDialog::SaveSettings() - Failed to read " + path + ": " + readError);
        m_SaveError = std::string(Tr("The settings could not be saved: ")) + readError;
        return;
    }
    // With no file yet the edit starts from empty text, and the section is built up from nothing.
    IniTextEdit ini(notFound ? std::string() : text);
    // The file reads values without the blanks around them, so they are written without them. A
    // value it still could not read back as it is stops the save: writing the rest would leave the
    // old value in the file while the dialog shows the new one as saved.
    std::string valueError;
    auto set = [&](const char* key, std::string_view value) {
        // Trims blanks and tabs at both ends: for " gpt-4 " the first kept index is 1 and the last
        // is 5, giving 5 - 1 + 1 = 5 characters, "gpt-4". A value of blanks alone has no such
        // index and becomes empty. Only the view shrinks; the buffer keeps what was typed.
        const size_t first = value.find_first_not_of(" \t");
        value = first == std::string_view::npos ? std::string_view() : value.substr(first, value.find_last_not_of(" \t") - first + 1);
        // The first refused value is the one reported; once valueError is set, the remaining calls
        // change nothing.
        if (valueError.empty() && !ini.Set(kSection, key, value))
            valueError = std::string("the value of ") + kSection + "/" + key + " cannot be written to the file as it is";
    };
    set("UseEnvVar", m_UseEnvVar ? "true" : "false");
    set("ApiKeyEnv", m_ApiKeyEnvBuffer);
    set("Organization", m_OrganizationBuffer);
    set("Model", m_ModelBuffer);
    set("Enabled", m_Enabled ? "true" : "false");
    // Returns before the secret store is touched, so a refused value leaves both the stored key
    // and the file unchanged.
    if (!valueError.empty())
    {
        log.Error("OpenAISettingsDialog::SaveSettings() - Not saved: " + valueError);
        m_SaveError = std::string(Tr("The settings could not be saved: ")) + valueError;
        return;
    }

    // The key goes to the store; only once it is kept there does the file lose a key it held.
    std::string error;
    // True when the store did what the field asks for: keep the typed key or, for an empty field,
    // erase the old one. Without the erase a cleared key would come back at the next load.
    bool keyKept = false;
    if (m_SecretStore)
        keyKept = m_ApiKeyBuffer[0] ? m_SecretStore->Set(kOpenAIApiKeySecretName, m_ApiKeyBuffer, &error)
                                    : m_SecretStore->Erase(kOpenAIApiKeySecretName, &error);
    else
        error = "no secret store";
    // A key the store refuses does not stop the save. The other settings are still written, and an
    // ApiKey entry already in the file stays there for LoadSettings to fall back on; the typed key
    // is not written in its place.
    if (keyKept)
        ini.Remove(kSection, "ApiKey");
    else
        log.Error("OpenAISettingsDialog::SaveSettings() - The API key could not be kept in the secret store: " + error);

    std::string writeError;
    if (!WriteFileAtomically(path, ini.Text(), &writeError))
    {
        log.Error("OpenAISettingsDialog::SaveSettings() - Failed to save " + path + ": " + writeError);
        m_SaveError = std::string(Tr("The settings could not be saved: ")) + writeError;
        return;
    }
    // The file is written by now, so only the key can still have failed. Success clears the
    // message of an earlier save.
    m_SaveError = keyKept ? std::string() : std::string(Tr("The API key could not be stored: ")) + error;
    log.Info("OpenAI settings saved");
}

// The settings tab and the status line use the manager without checking it, so this test has to
// come before the tabs are drawn.
void OpenAISettingsDialog::RenderContent()
{
    if (!m_OpenAIManager || !m_ConfigManager)
    {
        ImGui::TextUnformatted(Tr("OpenAI Manager or Config Manager not available"));
        if (ImGui::Button(Tr("Close"), ImVec2(120, 0)))
            Close();
        return;
    }
    // ImGui wants EndTabBar and EndTabItem called only when the matching Begin returned true.
    if (ImGui::BeginTabBar("OpenAISettingsTabs"))
    {
        if (ImGui::BeginTabItem(Tr("Settings")))
        {
            RenderSettingsTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(Tr("Workflow Functions")))
        {
            RenderWorkflowFunctionsTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::Separator();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() * 0.5f - 100.0f);
    if (ImGui::Button(Tr("Close"), ImVec2(100, 0)))
        Close();
}

// Expects the manager to have the new key already, so that the model list is requested with it.
void OpenAISettingsDialog::OnKeyChanged()
{
    SaveSettings();
    if (ManagerReady())
        RequestModels();
}

// Does nothing while disabled: the manager already holds the key and uses it when it is next
// enabled.
void OpenAISettingsDialog::StartWithKey()
{
    if (!m_Enabled || !m_OpenAIManager)
        return;
    // The client takes its key as it starts: a key given while enabled (also before any key was
    // there) starts it again with that key.
    m_OpenAIManager->SetEnabled(false);
    m_OpenAIManager->SetEnabled(true);
}

void OpenAISettingsDialog::RenderSettingsTab()
{
    auto section = [] {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    };

    ImGui::TextUnformatted(Tr("Enable OpenAI:"));
    ImGui::SameLine();
    if (ImGui::Checkbox("##EnableOpenAI", &m_Enabled))
    {
        m_OpenAIManager->SetEnabled(m_Enabled);
        SaveSettings();
    }
    section();

    ImGui::TextUnformatted(Tr("API Key:"));
    // A radio button reports a click even when it is already chosen, hence the second test. The
    // flag changes first because ApplyKey reads it, and ApplyKey runs before OnKeyChanged so that
    // the models are requested with the key of the new source.
    if (ImGui::RadioButton(Tr("Direct Input"), !m_UseEnvVar) && m_UseEnvVar)
    {
        m_UseEnvVar = false;
        ApplyKey();
        OnKeyChanged();
        StartWithKey();
    }
    ImGui::SameLine();
    if (ImGui::RadioButton(Tr("Environment Variable"), m_UseEnvVar) && !m_UseEnvVar)
    {
        m_UseEnvVar = true;
        ApplyKey();
        OnKeyChanged();
        StartWithKey();
    }
    if (m_UseEnvVar)
    {
        ImGui::TextUnformatted(Tr("Environment Variable Name:"));
        // InputText reports every edit, but the name is saved at that point only if the manager
        // accepts it.
        if (ImGui::InputText("##ApiKeyEnv", m_ApiKeyEnvBuffer, sizeof(m_ApiKeyEnvBuffer)) &&
            m_OpenAIManager->SetApiKeyFromEnv(m_ApiKeyEnvBuffer))
            OnKeyChanged();
        // True once, when the field loses focus after a change, so the client restarts once per
        // edit and not at each character.
        if (ImGui::IsItemDeactivatedAfterEdit())
            StartWithKey();
    }
    else
    {
        ImGui::TextUnformatted(Tr("API Key:"));
        if (ImGui::InputText("##ApiKey", m_ApiKeyBuffer, sizeof(m_ApiKeyBuffer), ImGuiInputTextFlags_Password))
        {
            m_OpenAIManager->SetApiKey(m_ApiKeyBuffer);
            OnKeyChanged();
        }
        if (ImGui::IsItemDeactivatedAfterEdit())
            StartWithKey();
    }
    section();

    ImGui::TextUnformatted(Tr("Organization ID (Optional):"));
    if (ImGui::InputText("##Organization", m_OrganizationBuffer, sizeof(m_OrganizationBuffer)))
    {
        m_OpenAIManager->SetOrganization(m_OrganizationBuffer);
        SaveSettings();
    }
    section();

    ImGui::TextUnformatted(Tr("Model:"));
    RenderModelControl();
    section();

    RenderStatus();
    if (!m_SaveError.empty())
        ImGui::TextColored(kRed, "%s", m_SaveError.c_str());
}

// Shows one of several controls: a free text field while the manager is not ready, a loading note,
// a refresh button when the list is empty, or the combo box.
void OpenAISettingsDialog::RenderModelControl()
{
    if (!ManagerReady())
    {
        if (ImGui::InputText("##Model", m_ModelBuffer, sizeof(m_ModelBuffer)))
        {
            if (m_OpenAIManager)
                m_OpenAIManager->SetModel(m_ModelBuffer);
            SaveSettings();
        }
        ImGui::TextDisabled("%s", Tr("(e.g., gpt-3.5-turbo, gpt-4)"));
        return;
    }
    const std::vector<std::string> models = m_OpenAIManager->GetAvailableModels();
    // Compares with the list as fetched, not with m_AvailableModels, which may hold one more
    // entry. With "x" chosen and "a", "b" fetched, the box holds "x", "a", "b"; comparing against
    // that would rebuild it in every frame.
    if (models != m_FetchedModels)
    {
        m_FetchedModels = models;
        m_AvailableModels = models;
        m_ModelsLoading = false;
        // The box shows the model requests go with: one the list lacks is kept at its head, and
        // with none chosen yet the first listed becomes the model.
        if (!m_AvailableModels.empty())
        {
            if (m_ModelBuffer[0] == '\0')
            {
                CopyToBuffer(m_ModelBuffer, m_AvailableModels.front());
                m_OpenAIManager->SetModel(m_ModelBuffer);
            }
            else if (std::find(m_AvailableModels.begin(), m_AvailableModels.end(), m_ModelBuffer) ==
                     m_AvailableModels.end())
                m_AvailableModels.insert(m_AvailableModels.begin(), m_ModelBuffer);
        }
        // Searched again because a new list, or a model put at its head, moves the positions. An
        // empty list leaves -1, no selection.
        m_SelectedModelIndex = -1;
        for (size_t i = 0; i < m_AvailableModels.size(); ++i)
        {
            if (m_AvailableModels[i] == m_ModelBuffer)
            {
                m_SelectedModelIndex = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (m_ModelsLoading)
    {
        ImGui::TextDisabled("%s", Tr("Loading models..."));
        return;
    }
    if (m_AvailableModels.empty())
    {
        ImGui::TextDisabled("%s", Tr("No models available. Click 'Refresh Models' to load."));
        ImGui::SameLine();
        if (ImGui::Button(Tr("Refresh Models")))
            RequestModels();
        return;
    }
    // ImGui's Combo takes its items as one string, each ended by a zero and the whole by one more:
    // "a" and "b" become a, zero, b, zero, zero.
    std::string items;
    for (const std::string& model : m_AvailableModels)
        items += model + '\0';
    items += '\0';
    if (ImGui::Combo("##Model", &m_SelectedModelIndex, items.c_str()) && m_SelectedModelIndex >= 0 &&
        m_SelectedModelIndex < static_cast<int32_t>(m_AvailableModels.size()))
    {
        CopyToBuffer(m_ModelBuffer, m_AvailableModels[static_cast<size_t>(m_SelectedModelIndex)]);
        m_OpenAIManager->SetModel(m_ModelBuffer);
        SaveSettings();
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Refresh Models")))
        RequestModels();
}

// Being disabled is tested first and hides whatever status the manager reports. The last branch is
// reached when the assistant is enabled but its status is none of the three named before it.
void OpenAISettingsDialog::RenderStatus()
{
    ImGui::TextUnformatted(Tr("Status:"));
    ImGui::SameLine();
    const std::string lastError = m_OpenAIManager->GetLastError();
    const OpenAIStatus status = m_OpenAIManager->GetStatus();
    if (!m_OpenAIManager->IsEnabled())
        ImGui::TextColored(kGrey, "%s", Tr("Disabled"));
    else if (status == OpenAIStatus::Ready)
        ImGui::TextColored(kGreen, "%s", Tr("Ready"));
    else if (status == OpenAIStatus::Error)
        ImGui::TextColored(kRed, "%s", lastError.empty() ? Tr("API key verification failed") : lastError.c_str());
    else if (status == OpenAIStatus::Initializing)
        ImGui::TextColored(kYellow, "%s", Tr("Initializing"));
    else
        ImGui::TextColored(kRed, "%s", Tr("API key missing"));
    // Shown in whatever status, so an error can also stand below Ready. The text goes through "%s"
    // because a percent sign in it would otherwise be read as a format.
    if (!lastError.empty())
    {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, kRed);
        ImGui::TextWrapped("%s", lastError.c_str());
        ImGui::PopStyleColor();
    }
}
