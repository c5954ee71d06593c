// The option editors: the settings a node's definition lists as options (an algorithm, an
// encoding, a comparison mode, a box, a name), drawn above the node's pins whether or not the
// pins are linked.
#include "ui/NodeEditorView.h"

#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeValues.h"

#include <vector>

namespace
{

void OptionSectionBreak(float width, bool visible)
{
    if (!visible)
        return;
    ImGui::Spacing();
    NodeEditorView::DrawSeparator(width);
    ImGui::Spacing();
}

const PinDefinition* FindOption(const NodeDefinition* definition, const std::string& name)
{
    if (!definition)
        return nullptr;
    for (const PinDefinition& option : definition->options)
        if (option.name == name)
            return &option;
    return nullptr;
}
} // namespace

// Lists the values, not the labels, of a choice option in the definition's order. The key is
// compared with the option's name. A null definition, an unknown name or an option with another
// editor gives an empty list.
std::vector<std::string> NodeEditorView::OfferedOptions(const NodeDefinition* definition, const std::string& key)
{
    std::vector<std::string> options;
    if (const PinDefinition* option = FindOption(definition, key); option && option->editor == PinEditor::Choice)
    {
        for (const PinChoice& choice : option->choices)
            options.push_back(choice.value);
    }
    return options;
}

// Finds or creates the edit buffer for this node and key and brings it in line with the node's
// property. A missing or empty property is given the default, both in the node and in the buffer.
// With null properties the buffer is left as it was; the editors stay disabled while it is not
// filled.
FieldBuffer& NodeEditorView::SyncOptionField(int32_t nodeId, const Properties* properties, const std::string& key,
                                             const std::string& defaultValue)
{
    FieldBuffer& field = m_ValueFields.fields[{nodeId, key}];
    if (properties)
    {
        auto it = properties->find(key);
        const bool empty = it == properties->end() || it->second.empty();
        if (empty)
            DefaultNodeProperty(nodeId, key, defaultValue);
        // The iterator is used only if the property had a value, so it does not matter here
        // whether DefaultNodeProperty changed the map.
        field.Sync(empty ? defaultValue : it->second);
    }
    return field;
}

bool NodeEditorView::RenderOptionList(int32_t nodeId, const Properties* properties, const PinDefinition& option)
{
    const std::string& key = option.PropertyKey();
    FieldBuffer& field = SyncOptionField(nodeId, properties, key, option.defaultValue);
    const int count = static_cast<int>(option.choices.size());
    std::vector<const char*> labels;
    int selected = 0; // a value that is none of the options shows the first, and stays as it is
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        labels.push_back(option.choices[i].label.c_str());
        // If two choices have the same value, the first is the one shown.
        if (!found && field.lastValue == option.choices[i].value)
        {
            selected = i;
            found = true;
        }
    }
    // ImGui hides what follows "##" but uses it as the id: "mode" on node 12 gives "##mode12",
    // which keeps the lists of different nodes apart.
    const std::string label = "##" + option.fieldId + std::to_string(nodeId);
    ImGui::BeginDisabled(!field.filled);
    const bool picked = ImGui::Combo(label.c_str(), &selected, labels.data(), count);
    ImGui::EndDisabled();
    // The range check protects the lookup below, also for an option without choices.
    if (!picked || selected < 0 || selected >= count)
        return false;
    // The buffer is updated together with the property, so the list shows the new choice without
    // waiting for the node's value to come back.
    field.lastValue = option.choices[selected].value;
    field.text = field.lastValue;
    SetNodeProperty(nodeId, key, field.lastValue);
    return true;
}

// Draws the options first and the remaining pins after them. On entry pin must point to the first
// data input, with the execution inputs already passed; it is a reference and has reached end when
// the method returns, so the caller finds no row left to draw.
void NodeEditorView::RenderOptionsSection(const FlowNode& node, const NodeDefinition& definition,
                                          const Properties* properties, const PinRow*& pin, const PinRow* end,
                                          float width)
{
    const int32_t id = node.id;
    const bool visible = m_NodeVisible;
    for (const PinDefinition& option : definition.options)
    {
        if (!visible)
            break;
        const std::string& key = option.PropertyKey();
        if (option.editor == PinEditor::CheckBox)
        {
            // Its label stands beside the box: ticked by "true" or "1".
            FieldBuffer& field = SyncOptionField(id, properties, key, option.defaultValue);
            bool ticked = IsTrueOrOne(field.lastValue);
            ImGui::BeginDisabled(!field.filled);
            if (ImGui::Checkbox(option.label.c_str(), &ticked))
            {
                // The text is rewritten only on a click, so a stored "1" stays "1" until the user
                // changes the box.
                field.lastValue = BooleanText(ticked);
                SetNodeProperty(id, key, field.lastValue);
            }
            ImGui::EndDisabled();
            continue;
        }
        // The label takes a line of its own above the editor; check boxes have already gone on to
        // the next option.
        if (!option.label.empty())
            ImGui::TextUnformatted(option.label.c_str());
        if (option.editor == PinEditor::Choice)
        {
            RenderOptionList(id, properties, option);
        }
        else if (option.editor == PinEditor::Text)
        {
            FieldBuffer& field = SyncOptionField(id, properties, key, option.defaultValue);
            const std::string label = "##" + option.fieldId + std::to_string(id);
            ImGui::BeginDisabled(!field.filled);
            const bool changed = ValueField::Input(label.c_str(), field.text);
            ImGui::EndDisabled();
            if (changed)
            {
                // Typed text is stored in lastValue as well, so buffer and property hold the same
                // value after each change.
                field.lastValue = field.text;
                SetNodeProperty(id, key, field.text);
            }
        }
    }

    // Then the pins: the inputs, and the outputs with the execution outputs.
    if (!definition.inputs.empty())
    {
        OptionSectionBreak(width, visible);
        // Takes exactly as many rows as the definition has inputs, which is right only because
        // RowsOf added one row for each.
        for (size_t i = 0; i < definition.inputs.size(); ++i)
        {
            if (i > 0 && visible)
                ImGui::Spacing();
            RenderPinRow(*pin++, width);
        }
    }
    OptionSectionBreak(width, visible);
    // No count is needed here: the outputs and then the execution outputs are what is left up to
    // end.
    for (size_t i = 0; pin != end; ++i)
    {
        if (i > 0 && visible)
            ImGui::Spacing();
        RenderPinRow(*pin++, width);
    }
}
