// The inline value editors: a node whose definition gives an input a text, number or check box
// editor shows it under that input while the input is not linked. Every edit goes through the
// edit path and marks the flow modified.
#include "ui/NodeEditorView.h"

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "engine/NodeValues.h"
#include "ui/NodeEditor.h"

#include <mutex>

namespace
{

// Draws the part of a node that holds its pins together with an inline editor, and carries edits
// back to the flow. RenderTypeSection tries to lock the flow and passes the node's properties
// down, or null when a run holds it; the editor for the first editable input then copies them into
// a FieldBuffer kept between frames. An edit updates that buffer, goes through Edit, notifies that
// the flow was modified and logs lengths. Filling in a default takes the separate path of
// DefaultNodeProperty, which does not notify. The row pointer handed through is advanced as pins
// are drawn, so the rows must come in the order of the definition.
void ValueSectionBreak(float width, bool visible)
{
    if (!visible)
        return;
    ImGui::Spacing();
    NodeEditorView::DrawSeparator(width);
    ImGui::Spacing();
}

// The result points into the map and is valid only while that entry exists, so it is used under
// the lock taken in RenderTypeSection. Null stands for both an unread map and a missing key.
const std::string* FindProperty(const std::map<std::string, std::string>* properties, const std::string& key)
{
    if (!properties)
        return nullptr;
    auto it = properties->find(key);
    return it == properties->end() ? nullptr : &it->second;
}

// A size property in unzoomed units, or the default when it is missing or no number.
float SizeProperty(const std::map<std::string, std::string>* properties, const char* key, float fallback)
{
    const std::string* text = FindProperty(properties, key);
    double value = 0.0;
    // Written as "not greater than zero" so that NaN fails as well. "350" gives 350, while "0",
    // "-5" or "abc" give the fallback.
    if (!text || !ReadDouble(*text, value) || !(value > 0.0) || value > 100000.0)
        return fallback;
    return static_cast<float>(value);
}

// The edit's debug line. Values may be secrets or whole files: only their lengths are logged.
void LogValueEdit(const std::string& typeName, int32_t nodeId, const char* key, const std::string* oldValue,
                  const std::string& newValue)
{
    Logger& log = Logger::Instance();
    std::string line = std::string("[NodeUI] Input value changed on ") + typeName + " node - Node " +
                       std::to_string(nodeId) + ", PropertyKey: \"" + key + "\"";
    // Null means there is no old text to report, as for a check box; an old text that was empty is
    // still logged, with length 0.
    if (oldValue)
        line += ", OldLength: " + std::to_string(oldValue->size());
    line += ", NewLength: " + std::to_string(newValue.size());
    log.LogFlow(LogLevelDebug, line);
}

bool EditsInline(const PinDefinition& pin)
{
    return pin.editor == PinEditor::Text || pin.editor == PinEditor::Number || pin.editor == PinEditor::CheckBox;
}
} // namespace

// An inline editor wins over options: a node that has both gets the value section, and its options
// do not choose the section.
NodeEditorView::TypeSection NodeEditorView::TypeSectionOf(const NodeDefinition* definition)
{
    if (!definition)
        return TypeSection::None;
    for (const PinDefinition& pin : definition->inputs)
        if (EditsInline(pin))
            return TypeSection::Value;
    return definition->options.empty() ? TypeSection::None : TypeSection::Options;
}

// The pin pointer is taken by reference, so the caller sees how far the section has drawn. The
// flow must be set. The lock is held until the section is finished, which keeps pointers into the
// properties valid while the editors use them.
void NodeEditorView::RenderTypeSection(const FlowNode& node, const NodeDefinition& definition, TypeSection section,
                                       const PinRow*& pin, const PinRow* end, float width, float zoom)
{
    // A run on another thread writes node properties while it holds the flow: the editors read
    // them only when the flow is free, and otherwise show what they last read.
    std::unique_lock<std::recursive_mutex> lock(m_Flow->lock.Mutex(), std::try_to_lock);
    const Properties* properties = lock.owns_lock() ? &node.properties : nullptr;
    if (section == TypeSection::Value)
        RenderValueSection(node, definition, properties, pin, end, width, zoom);
    else
        RenderOptionsSection(node, definition, properties, pin, end, width);
}

void NodeEditorView::SetNodeProperty(int32_t nodeId, const std::string& key, const std::string& value)
{
    // The lambda owns copies of key and value, so it does not depend on how long the caller's
    // strings live.
    Edit([nodeId, key, value](Flow& flow) { flow.EditNodeProperty(nodeId, key, value); });
    NotifyFlowModified();
}

// Gives an absent or empty property its default. It does not call NotifyFlowModified, so merely
// showing a node does not mark the flow as changed by the user.
void NodeEditorView::DefaultNodeProperty(int32_t nodeId, const std::string& key, const std::string& value)
{
    if (!m_Flow)
        return;
    // The lambda refers to the arguments of this call, so it may run only before TryNow returns,
    // not later.
    m_Edits.TryNow(*m_Flow, [&](Flow& flow) {
        if (FlowNode* node = flow.FindNode(nodeId))
        {
            std::string& stored = node->properties[key];
            // Tested again on the stored text itself, so a value that has arrived since the caller
            // looked is kept.
            if (stored.empty())
                stored = value;
        }
    });
}

// One link from any output of the node to an input declared secret is enough. Without a registry
// or a definition for the target, nothing is known to be secret and the result is false. The flow
// must be set.
bool NodeEditorView::FeedsSecretPin(int32_t nodeId) const
{
    for (const FlowLink& link : m_Flow->links)
    {
        if (link.fromNode != nodeId)
            continue;
        const FlowNode* target = m_Flow->FindNode(link.toNode);
        const auto definition = target && m_NodeRegistry ? m_NodeRegistry->GetNodeDefinition(target->type) : nullptr;
        if (!definition)
            continue;
        for (const PinDefinition& pin : definition->inputs)
            if (pin.name == link.toPin && pin.secret)
                return true;
    }
    return false;
}

void NodeEditorView::RenderValueSection(const FlowNode& node, const NodeDefinition& definition,
                                        const Properties* properties, const PinRow*& pin, const PinRow* end,
                                        float width, float zoom)
{
    const bool visible = m_NodeVisible;
    // The section stands in for all of the node's pins: its execution inputs, its inputs, the
    // editor of the first input that has one, then its outputs.
    for (size_t i = 0; i < definition.executionInputs.size(); ++i)
    {
        if (i > 0 && visible)
            ImGui::Spacing();
        // Rows are taken without comparing with the end, so there must be at least one row for
        // each execution input and each input. RenderPinRow is called for an unseen node as well;
        // only the spacing and the editor are skipped.
        RenderPinRow(*pin++, width);
    }
    if (!definition.executionInputs.empty())
        ValueSectionBreak(width, visible);
    const PinDefinition* edited = nullptr;
    for (size_t i = 0; i < definition.inputs.size(); ++i)
    {
        // Only the first input with an inline editor gets one here; later ones are drawn as plain
        // rows.
        if (!edited && EditsInline(definition.inputs[i]))
            edited = &definition.inputs[i];
        if (i > 0 && visible)
            ImGui::Spacing();
        RenderPinRow(*pin++, width);
    }
    ValueSectionBreak(width, visible);

    // A linked input takes its value from the link, so its editor is left out and the stored
    // property stays as it is.
    if (edited && visible && !IsPinConnected(node.id, edited->name, true))
    {
        if (edited->editor == PinEditor::Text)
            RenderTextEditor(node, *edited, properties, zoom);
        else if (edited->editor == PinEditor::Number)
            RenderNumberEditor(node, *edited, properties, zoom);
        else
            RenderCheckBoxEditor(node, *edited, properties);
        ImGui::Spacing();
    }
    if (visible)
    {
        DrawSeparator(width);
        ImGui::Spacing();
    }
    // What is left after the inputs are the outputs, so this loop runs to the end of the rows and
    // not over the definition.
    for (size_t i = 0; pin != end; ++i)
    {
        if (i > 0 && visible)
            ImGui::Spacing();
        RenderPinRow(*pin++, width);
    }
}

void NodeEditorView::RenderTextEditor(const FlowNode& node, const PinDefinition& input, const Properties* properties,
                                      float zoom)
{
    const int32_t id = node.id;
    const std::string& key = input.PropertyKey();
    FieldBuffer& field = m_ValueFields.fields[{id, key}];
    // Without readable properties the buffer is left alone and the field keeps showing its last
    // text.
    if (properties)
    {
        const std::string* text = FindProperty(properties, key);
        if (!text || text->empty())
            DefaultNodeProperty(id, key, input.defaultValue);
        // An empty text counts as missing, so clearing the box brings a non-empty default back.
        // The pointer may now see the default just written, as adding to a std::map moves no
        // entries; both branches then give the same text.
        field.Sync(text && !text->empty() ? *text : input.defaultValue);
    }
    const std::string label = "##" + input.fieldId + std::to_string(id);
    const ImVec2 size(SizeProperty(properties, "width", 200.0f) * zoom,
                      SizeProperty(properties, "height", 100.0f) * zoom);
    // Until the buffer has been filled the stored text is unknown, and typing would overwrite it
    // unseen.
    ImGui::BeginDisabled(!field.filled);
    bool changed = false;
    bool sized = false;
    if (FeedsSecretPin(id))
    {
        // One line, shown as dots: the text is a key or a password.
        ImGui::SetNextItemWidth(size.x);
        changed = ValueField::InputSecret(label.c_str(), field.text, m_ValueFields.shownSecrets[id]);
    }
    else
    {
        changed = ValueField::InputMultiline(label.c_str(), field.text, size);
        sized = true;
    }
    ImGui::EndDisabled();
    if (!changed)
        return;
    // The old text is kept for the log line before the buffer takes the new one.
    const std::string old = field.lastValue;
    field.lastValue = field.text;
    const std::string text = field.text;
    std::string boxWidth;
    std::string boxHeight;
    if (sized)
    {
        // Asks for the size of the last item, so it must come before another item is submitted.
        // Dividing by the zoom makes it independent of the view: 300 pixels at zoom 1.5 are stored
        // as 200, which is drawn as 300 again.
        const ImVec2 item = ImGui::GetItemRectSize();
        boxWidth = ValueField::NumberText(item.x / zoom);
        boxHeight = ValueField::NumberText(item.y / zoom);
    }
    Edit([id, key, text, boxWidth, boxHeight](Flow& flow) {
        // The size is written only along with an accepted text. An empty boxWidth marks the
        // one-line secret field, whose size must not replace that of the box. One edit carries all
        // three properties.
        if (!flow.EditNodeProperty(id, key, text) || boxWidth.empty())
            return;
        flow.EditNodeProperty(id, "width", boxWidth);
        flow.EditNodeProperty(id, "height", boxHeight);
    });
    NotifyFlowModified();
    LogValueEdit(node.type, id, key.c_str(), &old, text);
}

void NodeEditorView::RenderNumberEditor(const FlowNode& node, const PinDefinition& input,
                                        const Properties* properties, float zoom)
{
    const int32_t id = node.id;
    const std::string& key = input.PropertyKey();
    const std::string& fallback = input.defaultValue;
    // Any type other than exactly "integer" is edited as a number with fractions.
    const bool integer = input.type == "integer";
    FieldBuffer& field = m_ValueFields.fields[{id, key}];
    if (properties)
    {
        const std::string* value = FindProperty(properties, key);
        if (!value || value->empty())
            DefaultNodeProperty(id, key, fallback);
        field.Sync(value && !value->empty() ? *value : fallback);
    }
    const std::string label = "##" + input.fieldId + std::to_string(id);
    // Numbers in exponent form ("1e-7") are typed into fields that take fractions.
    const ImGuiInputTextFlags flags =
        ImGuiInputTextFlags_CharsNoBlank |
        (integer ? ImGuiInputTextFlags_CharsDecimal : ImGuiInputTextFlags_CharsScientific);
    ImGui::SetNextItemWidth(200.0f * zoom);
    ImGui::BeginDisabled(!field.filled);
    // An emptied field stores the fallback, shown once the field is left.
    const auto readable = [integer](const std::string& text) {
        int64_t integerValue = 0;
        double numberValue = 0.0;
        // Empty has to pass, or the user could not clear the field before typing a new number.
        return text.empty() || (integer ? ReadInteger(text, integerValue) : ReadDouble(text, numberValue));
    };
    const bool changed = ValueField::InputNumber(label.c_str(), field.text, field.lastValue, readable, flags);
    // Refers to the item just submitted, so it must directly follow the input. Filling in the
    // fallback any earlier would put text back while the user is still typing.
    if (ImGui::IsItemDeactivated() && field.text.empty())
        field.text = fallback;
    ImGui::EndDisabled();
    if (!changed)
        return;
    // With fallback "10", clearing the field stores "10" at once and lastValue becomes "10", while
    // the field itself stays empty until it is left.
    const std::string stored = field.text.empty() ? fallback : field.text;
    const std::string old = field.lastValue;
    field.lastValue = stored;
    SetNodeProperty(id, key, stored);
    LogValueEdit(node.type, id, key.c_str(), &old, stored);
}

void NodeEditorView::RenderCheckBoxEditor(const FlowNode& node, const PinDefinition& input,
                                          const Properties* properties)
{
    const int32_t id = node.id;
    const std::string& key = input.PropertyKey();
    FieldBuffer& field = m_ValueFields.fields[{id, key}];
    if (properties)
    {
        const std::string* value = FindProperty(properties, key);
        if (!value || value->empty())
            DefaultNodeProperty(id, key, input.defaultValue);
        field.Sync(value && !value->empty() ? *value : input.defaultValue);
    }
    // Read from lastValue, since a check box has no half-typed text that could differ from it.
    bool checked = IsExactTrue(field.lastValue);
    const std::string label = "##" + input.fieldId + std::to_string(id);
    ImGui::BeginDisabled(!field.filled);
    const bool changed = ImGui::Checkbox(label.c_str(), &checked);
    ImGui::EndDisabled();
    if (!changed)
        return;
    const std::string stored = BooleanText(checked);
    // Both buffer texts take the new value, so the next frame shows it even if the properties
    // cannot be read then.
    field.lastValue = stored;
    field.text = stored;
    SetNodeProperty(id, key, stored);
    LogValueEdit(node.type, id, key.c_str(), nullptr, stored);
}
