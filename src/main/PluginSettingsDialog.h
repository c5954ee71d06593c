#pragma once

#include "ui/Dialog.h"

#include <nlohmann/json.hpp>

#include <string>

class PluginManager;

// The settings of one plugin, as a form built from the plugin's settings schema ("Structured") or
// as the JSON text ("Raw JSON"). "Save" hands them to the plugin manager, which delivers them to
// the plugin and writes its settings.json. The form changes only what the user edits: a value the
// form does not show, or shows without being touched, is saved as it was. Raw text that is not
// valid JSON stays in the editor with the parser's message, and nothing is saved.
class PluginSettingsDialog : public Dialog
{
public:
    static constexpr size_t kTextFieldSize = 1024;

    explicit PluginSettingsDialog(PluginManager& manager)
        : Dialog(
              {.size = {600, 500}, .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove, .closeButton = true}),
          m_Manager(manager)
    {
    }

    // Loads the plugin's schema and settings and shows the dialog; an empty id shows nothing.
    void Open(const std::string& pluginId);
    const std::string& PluginId() const { return m_PluginId; }
    const char* Name() const override { return "PluginSettingsDialog"; }

protected:
    std::string PopupId() const override;
    void RenderContent() override;

private:
    friend struct VeskAppTestAccess;
    using Json = nlohmann::json;

    void Load();
    void SwitchTab(int from, int to);
    void ResetToDefaults();
    void Save();
    // Draws the fields of one object schema over values; true when the user changed one of them.
    bool RenderObjectFields(const Json& schema, Json& values, const std::string& path);
    // Draws one field over its value; true (value changed) only when the user edited it.
    bool RenderField(const Json& schema, Json& value, const std::string& path, const std::string& label, bool required);
    // The value made to fit the schema's type, for showing it.
    static Json CoerceToSchemaType(const Json& schema, const Json& value);

    PluginManager& m_Manager;
    std::string m_PluginId;
    std::string m_RawText;
    std::string m_Error;
    Json m_Schema;
    Json m_Settings = Json::object();
    bool m_StructuredAvailable = false;
    int m_ActiveTab = 0;
};
