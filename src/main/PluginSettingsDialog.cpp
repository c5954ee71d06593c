/*
 * Edits one plugin's settings in two forms of the same data: m_Settings behind the structured tab
 * (0) and m_RawText behind the raw tab (1). Load fills both from the schema's defaults patched
 * with the stored settings; afterwards an edit touches just the active tab's copy, and SwitchTab
 * or Save carries it over. Drawing the form walks the schema recursively: RenderObjectFields hands
 * properties to RenderField, which calls back for nested objects and calls itself for array items.
 * Each level edits a copy that its caller stores when the call reports a change. Edits reach the
 * plugin manager only through Save.
 */
#include "main/PluginSettingsDialog.h"

#include "core/JsonNesting.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "plugins/PluginManager.h"
#include "ui/TextBuffer.h"
#include "ui/ValueField.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <set>

namespace
{
using Json = nlohmann::json;

// The pointer leads into schema and is good only while that object stays alive and unchanged. Null
// stands for a missing member as well as for a schema that is not an object, so callers need one
// test.
const Json* PluginSchemaMember(const Json& schema, const char* name)
{
    if (!schema.is_object())
        return nullptr;
    const auto found = schema.find(name);
    return found == schema.end() ? nullptr : &*found;
}

// A missing member and one of another type both give an empty string: a numeric "title" counts as
// no title.
std::string PluginSchemaText(const Json& schema, const char* name)
{
    const Json* member = PluginSchemaMember(schema, name);
    return member && member->is_string() ? member->get<std::string>() : std::string();
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t ClampToInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// The value must be an integer, which callers check with is_number_integer; that is true for
// signed and unsigned storage alike.
int32_t JsonAsInt32(const Json& value)
{
    // Unsigned values are capped while still unsigned. Read as int64_t first, a number above
    // INT64_MAX would turn negative and end up at the wrong limit.
    if (value.is_number_unsigned())
        return ClampToInt32(static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT32_MAX)));
    return ClampToInt32(value.get<int64_t>());
}

} // namespace

void PluginSettingsDialog::Open(const std::string& pluginId)
{
    // State of the plugin shown before is cleared even for an empty id, so nothing of it can
    // appear under the new one.
    m_PluginId = pluginId;
    m_Error.clear();
    m_RawText.clear();
    m_Schema = nullptr;
    m_Settings = Json::object();
    m_StructuredAvailable = false;
    m_ActiveTab = 0;
    if (m_PluginId.empty())
        return;
    Load();
    Show();
}

// Builds the settings first and the schema second, each with its own error handling: broken
// settings still allow a form, and a broken schema still leaves the raw editor with the settings.
void PluginSettingsDialog::Load()
{
    Logger& logger = Logger::Instance();
    m_StructuredAvailable = false;
    m_Schema = nullptr;
    m_Settings = Json::object();

    const PluginSettingsSchema* schema = m_Manager.GetPluginSettingsSchema(m_PluginId);
    const std::string defaults = schema && schema->defaults_json ? schema->defaults_json : "{}";
    std::string current = m_Manager.GetPluginSettingsJson(m_PluginId);
    // Empty text is not valid JSON and would throw below; as "{}" it is a patch that leaves the
    // defaults as they are.
    if (current.empty())
        current = "{}";
    try
    {
        Json merged = defaults.empty() ? Json::object() : ParseJsonWithinNesting(defaults);
        // The stored settings are a merge patch over the defaults: objects merge key by key,
        // arrays are replaced whole, and a stored null removes the key. Defaults
        // {"a":1,"b":{"c":2,"d":3}} with stored {"b":{"c":5}} give {"a":1,"b":{"c":5,"d":3}}.
        merged.merge_patch(ParseJsonWithinNesting(current));
        m_Settings = std::move(merged);
        m_RawText = m_Settings.dump(2);
        m_Error.clear();
    }
    catch (const std::exception& e)
    {
        logger.Error("PluginSettingsDialog: failed to parse settings JSON for " + m_PluginId + ": " + e.what());
        m_Settings = Json::object();
        // The stored text stays in the editor until the user changes it.
        m_RawText = current;
        m_Error = Tr("Failed to parse existing settings; showing raw JSON.");
    }

    // Without a schema m_StructuredAvailable stays false, and RenderContent then offers the raw
    // editor alone.
    if (!schema || !schema->schema_json)
        return;
    try
    {
        m_Schema = ParseJsonWithinNesting(schema->schema_json);
        m_StructuredAvailable = m_Schema.is_object();
        if (!m_StructuredAvailable)
            logger.Error("PluginSettingsDialog: schema JSON for " + m_PluginId +
                         " is not an object; structured view disabled");
    }
    catch (const std::exception& e)
    {
        logger.Error("PluginSettingsDialog: failed to parse settings schema JSON for " + m_PluginId + ": " + e.what());
        m_StructuredAvailable = false;
        m_Schema = nullptr;
        // A message about the settings themselves, set above, is kept in preference to this one.
        if (m_Error.empty())
            m_Error = Tr("Failed to parse settings schema; using raw JSON editor.");
    }
}

// Falls back to the id when the plugin is not found or has no name. ImGui hides what follows "##"
// but uses the whole string as the popup's id.
std::string PluginSettingsDialog::PopupId() const
{
    LoadedPlugin* plugin = m_Manager.FindPlugin(m_PluginId);
    const std::string name = plugin && !plugin->name.empty() ? plugin->name : m_PluginId;
    return name + " - " + Tr("Settings") + "##PluginSettingsDialog";
}


// Carries the data from the tab being left to the one being entered. RenderContent calls it each
// frame the tab bar is drawn, so equal tabs must do nothing: otherwise a dump would be made on
// every frame.
void PluginSettingsDialog::SwitchTab(int from, int to)
{
    if (from == to)
        return;
    if (from == 1 && to == 0)
    {
        try
        {
            // The parse comes before the assignment, so text that does not parse leaves m_Settings
            // at its last good value and only sets the message.
            m_Settings = ParseJsonWithinNesting(m_RawText);
            m_Error.clear();
        }
        catch (const std::exception& e)
        {
            m_Error = std::string("Invalid JSON: ") + e.what();
        }
        return;
    }
    try
    {
        // dump throws on strings that are not valid UTF-8; the raw text then stays as it was.
        m_RawText = m_Settings.dump(2);
    }
    catch (const std::exception&)
    {
    }
}

// Replaces both copies, so that the result shows whichever tab is active. It changes only the
// dialog; the plugin gets the defaults when the user saves.
void PluginSettingsDialog::ResetToDefaults()
{
    const PluginSettingsSchema* schema = m_Manager.GetPluginSettingsSchema(m_PluginId);
    if (!schema || !schema->defaults_json)
        return;
    try
    {
        m_Settings = ParseJsonWithinNesting(schema->defaults_json);
        m_RawText = m_Settings.dump(2);
        m_Error.clear();
    }
    catch (const std::exception& e)
    {
        Logger::Instance().Error("PluginSettingsDialog: failed to parse defaults JSON for " + m_PluginId + ": " +
                                 e.what());
        m_Error = Tr("Failed to parse default settings JSON.");
    }
}

void PluginSettingsDialog::Save()
{
    std::string text;
    try
    {
        // The active tab decides which copy counts. In the form m_Settings is already up to date;
        // in the raw editor the typed text has not been parsed since the last edit.
        if (!(m_StructuredAvailable && m_ActiveTab == 0))
            m_Settings = ParseJsonWithinNesting(m_RawText);
        text = m_Settings.dump(2);
    }
    catch (const std::exception& e)
    {
        // The raw text stays as typed; nothing reaches the plugin or its file.
        m_Error = std::string(Tr("Invalid JSON: ")) + e.what();
        return;
    }
    // When the manager refuses the text, the dialog stays open with the edits in place, so the
    // user can try again.
    if (!m_Manager.SetPluginSettings(m_PluginId, text))
    {
        m_Error = Tr("Failed to save plugin settings.");
        return;
    }
    m_Error.clear();
    Close();
}

void PluginSettingsDialog::RenderContent()
{
    ImGui::TextWrapped("%s", Tr("Configure plugin settings. Use the tabs below to switch between a structured view "
                                "and raw JSON. Changes take effect after saving."));
    ImGui::Spacing();
    if (!m_Error.empty())
    {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.3f, 0.3f, 1.0f));
        ImGui::TextWrapped("%s", m_Error.c_str());
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }

    // Taken before the tab bar runs, because the selected tab item overwrites m_ActiveTab below
    // and SwitchTab needs both values.
    const int previousTab = m_ActiveTab;
    if (!m_StructuredAvailable)
    {
        m_ActiveTab = 1;
    }
    else if (ImGui::BeginTabBar("PluginSettingsTabs"))
    {
        if (ImGui::BeginTabItem(Tr("Structured")))
        {
            m_ActiveTab = 0;
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem(Tr("Raw JSON")))
        {
            m_ActiveTab = 1;
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
        // Only a switch the user made turns one view into the other; without a form the raw
        // text is never replaced, so stored text that is not JSON stays visible.
        SwitchTab(previousTab, m_ActiveTab);
    }
    ImGui::Spacing();

    // Decided after SwitchTab, so the frame in which the user changes tabs already shows the
    // converted data.
    if (m_ActiveTab == 1 || !m_StructuredAvailable)
    {
        ImGui::TextUnformatted(Tr("Settings JSON:"));
        ImGui::PushItemWidth(-1.0f);
        // Typing changes m_RawText alone; it is not parsed until the user changes tabs or saves,
        // so half-typed JSON raises no error.
        ValueField::InputMultiline("##PluginSettingsJson", m_RawText, ImVec2(-1.0f, ImGui::GetFontSize() * 16.0f),
                                   ImGuiInputTextFlags_AllowTabInput);
        ImGui::PopItemWidth();
    }
    else if (!m_Settings.is_object())
    {
        // Raw text such as [1, 2] is valid JSON and gets through SwitchTab, but has no named
        // members to draw fields for.
        ImGui::TextWrapped("%s", Tr("The settings are not a JSON object; edit them in the Raw JSON view."));
    }
    else
    {
        // The fields write straight into m_Settings, so the result is not needed here. The empty
        // path makes top-level paths plain property names.
        RenderObjectFields(m_Schema, m_Settings, "");
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // The buttons are as wide as the widest translated label needs, 120 pixels at least.
    const char* labels[] = {Tr("Reset to Defaults"), Tr("Save"), Tr("Close")};
    float buttonWidth = 120.0f;
    for (const char* label : labels)
        buttonWidth = std::max(buttonWidth, ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Centres the row of three buttons and two gaps. In a window 600 wide with gaps of 8 and
    // buttons of 120, the row takes 376 and starts at 112. The lower bound of 0 keeps a row wider
    // than the window from starting left of its edge.
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - (2.0f * spacing + 3.0f * buttonWidth)) / 2.0f));
    if (ImGui::Button(labels[0], ImVec2(buttonWidth, 0)))
        ResetToDefaults();
    ImGui::SameLine();
    if (ImGui::Button(labels[1], ImVec2(buttonWidth, 0)))
        Save();
    ImGui::SameLine();
    if (ImGui::Button(labels[2], ImVec2(buttonWidth, 0)))
        Close();
}

// Properties come in the order of their names, since nlohmann::json keeps object keys sorted. Keys
// in values that the schema does not mention are not drawn and stay untouched.
bool PluginSettingsDialog::RenderObjectFields(const Json& schema, Json& values, const std::string& path)
{
    const Json* properties = PluginSchemaMember(schema, "properties");
    if (!properties || !properties->is_object() || !values.is_object())
        return false;
    // Required names only put a star on the label; the form itself does not insist on a value.
    std::set<std::string> required;
    if (const Json* names = PluginSchemaMember(schema, "required"); names && names->is_array())
        for (const Json& name : *names)
            if (name.is_string())
                required.insert(name.get<std::string>());

    bool changed = false;
    for (const auto& [name, propertySchema] : properties->items())
    {
        if (!propertySchema.is_object())
            continue;
        std::string label = PluginSchemaText(propertySchema, "title");
        if (label.empty())
            label = name;
        // Property "port" inside "server" gets the path "server.port". It goes into the ImGui ids,
        // so equal titles in different objects do not share widget state.
        const std::string propertyPath = path.empty() ? name : path + "." + name;
        const auto found = values.find(name);
        // The field shows the value made to fit its type; the settings change only when edited.
        Json edited = CoerceToSchemaType(propertySchema, found == values.end() ? Json() : *found);
        ImGui::PushID(propertyPath.c_str());
        const bool fieldChanged = RenderField(propertySchema, edited, propertyPath, label, required.count(name) != 0);
        const std::string description = PluginSchemaText(propertySchema, "description");
        if (!description.empty())
        {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(description.c_str());
            ImGui::PopTextWrapPos();
        }
        ImGui::PopID();
        if (fieldChanged)
        {
            // A key that was missing is added here, on the first edit. Until then a default shown
            // in the field is not written into values.
            values[name] = std::move(edited);
            changed = true;
        }
    }
    return changed;
}

// Picks the widget by the schema's "type"; whatever is not one of the types tested below is edited
// as text. value is the caller's working copy, and changes to it count only when the result is
// true.
bool PluginSettingsDialog::RenderField(const Json& schema, Json& value, const std::string& path,
                                       const std::string& label, bool required)
{
    const std::string kind = PluginSchemaText(schema, "type");
    const std::string shown = label + (required ? " *" : "");
    const std::string widget = shown + "##" + path;
    const Json* fallback = PluginSchemaMember(schema, "default");

    if (kind == "object")
    {
        // A collapsed header reports no change, so the nested values stay as stored.
        if (!ImGui::CollapsingHeader(widget.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
            return false;
        ImGui::Indent();
        const bool changed = RenderObjectFields(schema, value, path);
        ImGui::Unindent();
        return changed;
    }
    if (kind == "array")
    {
        // A closed node returns before TreePop, which ImGui expects only after TreeNode returned
        // true.
        if (!ImGui::TreeNode(widget.c_str()))
            return false;
        bool changed = false;
        if (!value.is_array())
            value = Json::array();
        const Json* items = PluginSchemaMember(schema, "items");
        const bool itemsUsable = items && items->is_object();
        // Removal waits until the loop is over, so the indices stay right while the items are
        // drawn. With [a, b, c] and "Remove" on item 1, all three are drawn and then [a, c] is
        // left.
        std::ptrdiff_t removed = -1;
        for (size_t i = 0; i < value.size(); ++i)
        {
            // Each row has a "Remove" button with the same label; the index in the id stack tells
            // them apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::Separator();
            char itemLabel[64];
            // The format comes from the translation table, so a translation has to keep the single
            // %d. Numbering starts at 0, like the index in the path.
            std::snprintf(itemLabel, sizeof itemLabel, Tr("Item %d"), static_cast<int>(i));
            ImGui::TextUnformatted(itemLabel);
            if (itemsUsable)
            {
                // Items follow the same rule as properties: a coerced copy is shown, and the array
                // takes it only after an edit.
                Json item = CoerceToSchemaType(*items, value[i]);
                if (RenderField(*items, item, path + "[" + std::to_string(i) + "]", label, false))
                {
                    value[i] = std::move(item);
                    changed = true;
                }
            }
            ImGui::SameLine();
            if (ImGui::SmallButton(Tr("Remove")))
                removed = static_cast<std::ptrdiff_t>(i);
            ImGui::PopID();
        }
        if (removed >= 0)
        {
            value.erase(static_cast<size_t>(removed));
            changed = true;
        }
        if (ImGui::SmallButton(Tr("Add")))
        {
            // A new item starts as the item schema's default or its type's empty value, and as
            // null when there is no usable item schema.
            value.push_back(itemsUsable ? CoerceToSchemaType(*items, Json()) : Json());
            changed = true;
        }
        ImGui::TreePop();
        return changed;
    }
    if (kind == "boolean")
    {
        bool checked = value.is_boolean() && value.get<bool>();
        if (!ImGui::Checkbox(widget.c_str(), &checked))
            return false;
        value = checked;
        return true;
    }
    if (kind == "integer")
    {
        // InputInt edits an int, so a larger stored number is shown cut to the limit: 5000000000
        // appears as 2147483647. The stored number stays until the user edits the field.
        int number = value.is_number_integer()                   ? JsonAsInt32(value)
                     : fallback && fallback->is_number_integer() ? JsonAsInt32(*fallback)
                                                                 : 0;
        const Json* minimum = PluginSchemaMember(schema, "minimum");
        const Json* maximum = PluginSchemaMember(schema, "maximum");
        const int low = minimum && minimum->is_number_integer() ? JsonAsInt32(*minimum) : INT32_MIN;
        const int high = maximum && maximum->is_number_integer() ? JsonAsInt32(*maximum) : INT32_MAX;
        if (!ImGui::InputInt(widget.c_str(), &number, 1, 100))
            return false;
        // Limits apply on edit only; a stored value outside them is shown as it is. With limits 1
        // and 10, a typed 50 is stored as 10. std::clamp needs low <= high, so a schema with
        // minimum 10 and maximum 5 gives 10 throughout.
        value = std::clamp(number, low, std::max(low, high));
        return true;
    }
    if (kind == "number")
    {
        double number = value.is_number()                   ? value.get<double>()
                        : fallback && fallback->is_number() ? fallback->get<double>()
                                                            : 0.0;
        const Json* minimum = PluginSchemaMember(schema, "minimum");
        const Json* maximum = PluginSchemaMember(schema, "maximum");
        // Without limits the range is that of the finite doubles; -DBL_MAX is the lowest of them,
        // whereas DBL_MIN is a tiny positive number.
        const double low = minimum && minimum->is_number() ? minimum->get<double>() : -DBL_MAX;
        const double high = maximum && maximum->is_number() ? maximum->get<double>() : DBL_MAX;
        // Edited as a double: a typed 0.1 is stored as 0.1, not as the float nearest to it.
        if (!ImGui::InputDouble(widget.c_str(), &number, 0.0, 0.0, "%.10g"))
            return false;
        value = std::clamp(number, low, std::max(low, high));
        return true;
    }

    // Also reached by types without a widget of their own. A value that is not a string then shows
    // the default or an empty text, and is replaced by a string only on an edit.
    std::string text = value.is_string()                   ? value.get<std::string>()
                       : fallback && fallback->is_string() ? fallback->get<std::string>()
                                                           : std::string();
    const Json* choices = PluginSchemaMember(schema, "enum");
    if (choices && choices->is_array() && !choices->empty())
    {
        // Only string choices can be offered; when the list holds none, no widget is drawn and the
        // value stays.
        std::vector<std::string> entries;
        for (const Json& entry : *choices)
            if (entry.is_string())
                entries.push_back(entry.get<std::string>());
        if (entries.empty())
            return false;
        // A text that is not among the choices shows the first one, while the stored value stays
        // until the user picks. Picking the entry already shown also counts as a change, so the
        // first choice can be stored that way.
        size_t selected = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == text)
                selected = i;
        bool picked = false;
        if (ImGui::BeginCombo(widget.c_str(), entries[selected].c_str()))
        {
            for (size_t i = 0; i < entries.size(); ++i)
            {
                if (ImGui::Selectable(entries[i].c_str(), i == selected))
                {
                    value = entries[i];
                    picked = true;
                }
            }
            ImGui::EndCombo();
        }
        return picked;
    }
    // The buffer's 1024 bytes include the terminator, so an edited text holds at most 1023.
    char buffer[kTextFieldSize];
    CopyToBuffer(buffer, text);
    if (!ImGui::InputText(widget.c_str(), buffer, kTextFieldSize))
        return false;
    value = std::string(buffer);
    return true;
}

// Takes the value if it has the schema's type, then the schema's default if that has it, then the
// type's empty value. For an integer with default 5, 7 stays 7 and "7" gives 5; without the
// default, "7" gives 0. Limits are not applied here.
PluginSettingsDialog::Json PluginSettingsDialog::CoerceToSchemaType(const Json& schema, const Json& value)
{
    const std::string kind = PluginSchemaText(schema, "type");
    const Json* fallback = PluginSchemaMember(schema, "default");
    if (kind == "boolean")
        return value.is_boolean() ? value : fallback && fallback->is_boolean() ? *fallback : Json(false);
    // A float such as 2.0 is not an integer here and gives way to the default, while "number"
    // below accepts integers unchanged.
    if (kind == "integer")
        return value.is_number_integer()                   ? value
               : fallback && fallback->is_number_integer() ? Json(JsonAsInt32(*fallback))
                                                           : Json(0);
    if (kind == "number")
        return value.is_number()                   ? value
               : fallback && fallback->is_number() ? Json(fallback->get<double>())
                                                   : Json(0.0);
    if (kind == "string")
        return value.is_string() ? value : fallback && fallback->is_string() ? *fallback : Json("");
    // Arrays and objects do not look at "default": a value of another type becomes an empty
    // container.
    if (kind == "array")
        return value.is_array() ? value : Json::array();
    if (kind == "object")
        return value.is_object() ? value : Json::object();
    // An unknown or missing type leaves the value as it is, even null.
    return value;
}
