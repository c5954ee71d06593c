#pragma once

#include "core/EnvFile.h"
#include "ui/Dialog.h"

#include <set>
#include <string>

class EnvironmentManager;

// The environment variables the user can set without a text editor: the open flow's own .env
// file, and the application environment that plugins read (kept in memory for this session).
// The file is saved whole with every change, its comments and other lines kept; a save that fails
// is shown in the dialog, the file and the fields as they were.
class EnvSettingsDialog : public Dialog
{
public:
    static constexpr size_t kKeySize = 256;
    static constexpr size_t kValueSize = 1024;

    EnvSettingsDialog()
        : Dialog({.placement = DialogStyle::Placement::Pinned,
                  .size = {600, 450},
                  .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings,
                  .closeButton = true})
    {
    }

    // flowDirectory is the open flow's directory (empty without one); its .env is read now.
    void Open(EnvironmentManager* appEnvironment, const std::string& flowDirectory);
    const char* Name() const override { return "EnvSettingsDialog"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;

    void RenderFlowTable();
    void RenderAppTable();
    // One row of the table; true when its delete button was pressed.
    bool RenderRow(const std::string& name, const std::string& key, const std::string& value);
    // The question under the table after a row's delete button; true when the deletion was
    // confirmed. It stands apart from the rows, so no second click lands on a row moved up.
    bool RenderDeleteQuestion(const std::string& name);
    // The add row; true with the key and value when "Add" was pressed with a key.
    bool RenderAddRow(const std::string& name);

    EnvironmentManager* m_AppEnvironment = nullptr;
    bool m_HasFlow = false;
    EnvFile m_FlowFile;
    std::string m_Error;
    // A value with a reference the loader would replace waits for "Save anyway"; the key and value
    // it was given for, so an edit of the fields asks again.
    bool m_ReferenceWarning = false;
    std::string m_WarnedKey;
    std::string m_WarnedValue;
    // Keys whose secret value the user asked to see.
    std::set<std::string> m_Revealed;
    // The variable whose delete button was pressed, and its table ("flow" or "app").
    std::string m_DeleteTable;
    std::string m_DeleteKey;
    char m_NewKeyBuffer[kKeySize] = "";
    char m_NewValueBuffer[kValueSize] = "";
};
