#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assistant/WorkflowFunctionConfig.h"
#include "ui/Dialog.h"

class ConfigManager;
class OpenAIManager;
class SecretStore;

// The assistant's settings: whether it runs, where its API key comes from, the organisation and
// the model, with its status; and which flows the model may call as functions. It owns the
// [OpenAI] section of vesk.ini, reads it at start-up and at every opening and writes it after
// every change. A typed key goes to the secret store, never into the file; the key field is
// masked and the key never logged.
class OpenAISettingsDialog : public Dialog
{
public:
    static constexpr size_t kApiKeySize = 512;
    static constexpr size_t kApiKeyEnvSize = 256;
    static constexpr size_t kOrganizationSize = 256;
    static constexpr size_t kModelSize = 128;
    static constexpr size_t kFunctionNameSize = 256;
    static constexpr size_t kDescriptionSize = 512;

    OpenAISettingsDialog();

    void SetOpenAIManager(OpenAIManager* manager) { m_OpenAIManager = manager; }
    void SetConfigManager(ConfigManager* configManager) { m_ConfigManager = configManager; }
    void SetSecretStore(SecretStore* store) { m_SecretStore = store; }

    // Reloads the settings and the workflow records, asks for the model list, and shows the dialog.
    void Open();
    const char* Name() const override { return "OpenAISettingsDialog"; }

    // Reads the [OpenAI] section (and the key from the secret store) and applies it to the manager.
    void LoadSettings();
    // Writes the [OpenAI] section, keeping everything else in the file; the key goes to the store.
    void SaveSettings();
    void RenderSettingsTab();

    void RefreshWorkflowList();
    void LoadWorkflowConfigurations();
    void RenderWorkflowFunctionsTab();
    void SaveWorkflowConfigurations();

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    friend struct OpenAISettingsDialogTestAccess;

    static std::string SettingsPath();
    // Applies the key of the chosen source to the manager.
    void ApplyKey();
    // After the key or its source changed: save, and ask for the models the key can use.
    void OnKeyChanged();
    void StartWithKey();
    void RequestModels();
    bool ManagerReady() const;
    void RenderModelControl();
    void RenderStatus();
    void RenderWorkflowRow(const std::string& id);
    void AnalyzeRow(const std::string& id);

    OpenAIManager* m_OpenAIManager = nullptr;
    ConfigManager* m_ConfigManager = nullptr;
    SecretStore* m_SecretStore = nullptr;
    char m_ApiKeyBuffer[kApiKeySize] = "";
    char m_ApiKeyEnvBuffer[kApiKeyEnvSize] = "";
    char m_OrganizationBuffer[kOrganizationSize] = "";
    char m_ModelBuffer[kModelSize] = "";
    bool m_UseEnvVar = false;
    bool m_Enabled = false;
    std::vector<std::string> m_AvailableWorkflows;
    std::map<std::string, WorkflowFunctionConfig> m_WorkflowConfigs;
    std::map<std::string, std::string> m_FunctionNameEdits;
    std::map<std::string, std::string> m_DescriptionEdits;
    std::vector<std::string> m_AvailableModels;
    // The manager's list as last seen; m_AvailableModels may also hold the chosen model.
    std::vector<std::string> m_FetchedModels;
    int32_t m_SelectedModelIndex = -1;
    bool m_ModelsLoading = false;
    // Why the last save failed; shown in the dialog until a save works.
    std::string m_SaveError;
    // The flows the last "Save All" could not offer to the model.
    std::string m_WorkflowError;
};
