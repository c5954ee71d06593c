// The node information panel: the selected node's definition, for a cron node its next run, its
// pins with the links that feed or leave them, and an editor for each unlinked data input.
#include "ui/NodeMenu.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/TextCase.h"
#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "engine/NodeValues.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{
using Properties = std::map<std::string, std::string>;

// "%s %s"-style lines through ImGui's own formatting of the texts as they are.
void Line(const std::string& text) { ImGui::TextUnformatted(text.c_str()); }
// The text is passed as an argument and not as the format, so a percent sign in a pin or node name
// is shown as it is.
void Bullet(const std::string& text) { ImGui::BulletText("%s", text.c_str()); }

// Only exactly 1 is singular: 0 gives "0 minutes" and 1 gives "1 minute".
std::string Unit(int64_t count, const char* word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Returns the first match in the order of the flow's links, so a pin with several links is shown
// with one of them. Execution pins must be asked for with their prefix. The pointer is valid only
// until the links change.
const FlowLink* FirstLink(const Flow& flow, int32_t nodeId, const std::string& pin, bool into)
{
    for (const FlowLink& link : flow.links)
    {
        if (into ? (link.toNode == nodeId && link.toPin == pin) : (link.fromNode == nodeId && link.fromPin == pin))
            return &link;
    }
    return nullptr;
}

// The tail of the editors' debug lines. The values may be secrets: only their lengths are logged.
std::string EditTail(const std::string& pin, const std::string& key, const std::string& oldValue,
                     const std::string& newValue)
{
    return ", Pin: " + pin + ", PropertyKey: " + key + ", OldLength: " + std::to_string(oldValue.size()) +
           ", NewLength: " + std::to_string(newValue.size());
}

void LogPanel(const std::string& line) { Logger::Instance().LogFlow(LogLevelDebug, "[NodeInfoPanel] " + line); }

// The kind decides both the widget and the logging in RenderInputEditor. General is the kind for
// types not recognised: it gets a one-line text field, and its changes are not logged.
enum class EditorKind
{
    Text,
    Boolean,
    Integer,
    Number,
    General,
};

// Case is ignored, so "String" and "string" get the same editor. Types such as "json" or "any" end
// up as General.
EditorKind EditorKindOf(const std::string& dataType)
{
    const std::string type = ToLowerAscii(dataType);
    if (type == "string" || type == "text")
        return EditorKind::Text;
    if (type == "boolean" || type == "bool")
        return EditorKind::Boolean;
    if (type == "integer" || type == "int")
        return EditorKind::Integer;
    if (type == "number" || type == "float" || type == "double")
        return EditorKind::Number;
    return EditorKind::General;
}

// A text is shown whole, as many lines as it has (two at least, so a line can be added; eight at
// most, the rest scrolled).
float TextFieldHeight(const std::string& text)
{
    // Line breaks plus one: "a\nb\nc" has two breaks and gets three lines, while an empty text
    // counts as one and is raised to two.
    const int lines = std::clamp(static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1, 2, 8);
    return ImGui::GetTextLineHeight() * static_cast<float>(lines) + ImGui::GetStyle().FramePadding.y * 2.0f;
}

// What a number field shows of a stored text: its value in the shortest form that reads back the
// same, 0 when it is no number.
std::string ShownNumber(const std::string& value)
{
    double number = 0.0;
    return ValueField::NumberText(ReadDouble(value, number) ? number : 0.0);
}
} // namespace

// Shows up to three units and drops seconds once there are days. 3725 gives "1 hour, 2 minutes, 5
// seconds"; 90061 gives "1 day, 1 hour, 1 minute". The remainder is taken before the division, so
// d % 3600 / 60 is the minutes within the hour. The caller passes only positive durations.
std::string NodeMenu::FormatDuration(int64_t d)
{
    if (d < 60)
        return Unit(d, "second");
    if (d < 3600)
        return Unit(d / 60, "minute") + ", " + Unit(d % 60, "second");
    if (d < 86400)
        return Unit(d / 3600, "hour") + ", " + Unit(d % 3600 / 60, "minute") + ", " + Unit(d % 60, "second");
    return Unit(d / 86400, "day") + ", " + Unit(d % 86400 / 3600, "hour") + ", " + Unit(d % 3600 / 60, "minute");
}

// Goes from the most certain key to the least: the declared property, the exact pin name, a key
// that differs only in case, and last the pin name itself for a property that does not exist yet.
// A pin "Url" with a stored "url" thus edits "url" and creates no second property.
std::string NodeMenu::InputPropertyKey(const PinDefinition& input, const std::map<std::string, std::string>& properties)
{
    // An input the node edits itself names its property; any other is found by its name.
    if (!input.property.empty())
        return input.property;
    const std::string& pinName = input.name;
    const std::string pin = ToLowerAscii(pinName);
    if (properties.count(pinName) > 0)
        return pinName;
    // The map is sorted, so among several keys that differ only in case the first in byte order
    // wins: "URL" comes before "url".
    for (const auto& [key, value] : properties)
    {
        if (ToLowerAscii(key) == pin)
            return key;
    }
    return pinName;
}

// Falls back to the raw type when the type is not registered, and to "Unknown" when a link names a
// node the flow does not have. The flow must be set, which RenderNodeInfoPanel has checked.
std::string NodeMenu::NodeLabel(int32_t nodeId) const
{
    const FlowNode* node = m_Flow->FindNode(nodeId);
    if (!node)
        return "Unknown";
    const auto definition = m_Registry ? m_Registry->GetNodeDefinition(node->type) : nullptr;
    return definition ? definition->name : node->type;
}

// Without an edit callback nothing is changed, and the modified callback is not called either. The
// lambda holds copies, so it does not rely on the caller's strings.
void NodeMenu::SetProperty(int32_t nodeId, const std::string& key, const std::string& value)
{
    if (!m_Edit)
        return;
    m_Edit([nodeId, key, value](Flow& flow) { flow.EditNodeProperty(nodeId, key, value); });
    if (m_OnFlowModified)
        m_OnFlowModified();
}

// Leaves early with a message when there is no flow, selection, node or definition, so the code
// below can use all of them unchecked. The pins are then listed from the definition and matched by
// name against the flow's links; pins without a link are therefore listed too.
void NodeMenu::RenderNodeInfoPanel()
{
    ImGui::TextUnformatted(Tr("Node Information"));
    ImGui::Separator();
    // Id 0 stands for no selection and is not looked up.
    if (!m_Flow || m_SelectedNodeId == 0)
    {
        ImGui::TextUnformatted(Tr("Select a node to view information"));
        return;
    }
    const FlowNode* node = m_Flow->FindNode(m_SelectedNodeId);
    if (!node)
    {
        ImGui::TextUnformatted(Tr("Node not found"));
        return;
    }
    const auto definition = m_Registry ? m_Registry->GetNodeDefinition(node->type) : nullptr;
    if (!definition)
    {
        Line("Node Definition: " + node->type);
        ImGui::TextUnformatted("Definition not found in registry");
        return;
    }

    // A run on another thread writes node properties while it holds the flow: they are read only
    // while it is free, and the editors otherwise show what they last read.
    std::unique_lock<std::recursive_mutex> lock(m_Flow->lock.Mutex(), std::try_to_lock);
    // The lock lasts until the panel is drawn, so this pointer stays usable in RenderCronSchedule
    // and RenderInputEditor. Both accept null. The links and definitions below are shown either
    // way.
    const Properties* properties = lock.owns_lock() ? &node->properties : nullptr;

    Line(std::string(Tr("Name:")) + " " + definition->name);
    Line("Type: " + node->type);
    if (!definition->category.empty())
        Line(std::string(Tr("Category:")) + " " + definition->category);
    // Chosen by the editor the input declares and not by the node's type, so any node with a
    // schedule input shows its next run.
    for (const PinDefinition& input : definition->inputs)
        if (input.editor == PinEditor::Schedule)
            RenderCronSchedule(*node, properties, input.PropertyKey());
    ImGui::Separator();

    const int32_t id = node->id;
    if (!definition->executionInputs.empty())
    {
        ImGui::TextUnformatted(Tr("Execution Inputs:"));
        ImGui::Indent();
        for (const PinDefinition& pin : definition->executionInputs)
        {
            // Links store execution pins with the prefix and the definition names them without it,
            // so it has to be added; the bare name would match a data pin instead.
            if (const FlowLink* link = FirstLink(*m_Flow, id, "exec_in_" + pin.name, true))
                Bullet(pin.name + " -> " + Tr("Connected from:") + " " + NodeLabel(link->fromNode) + " (Node " +
                       std::to_string(link->fromNode) + ")");
            else
                Bullet(pin.name + " -> " + Tr("Not connected"));
        }
        ImGui::Unindent();
        ImGui::Separator();
    }
    if (!definition->inputs.empty())
    {
        ImGui::TextUnformatted(Tr("Inputs:"));
        ImGui::Indent();
        for (const PinDefinition& pin : definition->inputs)
        {
            // A linked input shows where its value comes from in place of an editor. Its stored
            // property, if there is one, is left untouched.
            if (const FlowLink* link = FirstLink(*m_Flow, id, pin.name, true))
            {
                Bullet(pin.name + " (" + pin.type + "):");
                ImGui::Indent();
                Line(std::string(Tr("Connected from:")) + " " + NodeLabel(link->fromNode) + " (Node " +
                     std::to_string(link->fromNode) + ") -> " + link->fromPin);
                ImGui::Unindent();
            }
            else
            {
                Line(pin.name + " (" + pin.type + "):");
                ImGui::Indent();
                RenderInputEditor(*node, pin, properties);
                ImGui::Unindent();
            }
        }
        ImGui::Unindent();
        ImGui::Separator();
    }
    if (!definition->executionOutputs.empty())
    {
        ImGui::TextUnformatted(Tr("Execution Outputs:"));
        ImGui::Indent();
        for (const PinDefinition& pin : definition->executionOutputs)
        {
            // Outgoing links are matched on their source end. If several leave this pin, the line
            // names the target of the first.
            if (const FlowLink* link = FirstLink(*m_Flow, id, "exec_out_" + pin.name, false))
                Bullet(pin.name + " -> " + Tr("Connected to:") + " " + NodeLabel(link->toNode) + " (Node " +
                       std::to_string(link->toNode) + ")");
            else
                Bullet(pin.name + " -> " + Tr("Not connected"));
        }
        ImGui::Unindent();
        ImGui::Separator();
    }
    if (!definition->outputs.empty())
    {
        ImGui::TextUnformatted(Tr("Outputs:"));
        ImGui::Indent();
        for (const PinDefinition& pin : definition->outputs)
        {
            if (const FlowLink* link = FirstLink(*m_Flow, id, pin.name, false))
            {
                Bullet(pin.name + " (" + pin.type + "):");
                ImGui::Indent();
                Line(std::string(Tr("Connected to:")) + " " + NodeLabel(link->toNode) + " (Node " +
                     std::to_string(link->toNode) + ") -> " + link->toPin);
                ImGui::Unindent();
            }
            else
            {
                Bullet(pin.name + " (" + pin.type + "): " + Tr("Not connected"));
            }
        }
        ImGui::Unindent();
    }
}

void NodeMenu::RenderCronSchedule(const FlowNode& node, const Properties* properties, const std::string& key)
{
    ImGui::Separator();
    ImGui::TextUnformatted("Cron Schedule:");
    ImGui::Indent();
    // Only looked up: viewing the node does not add the property.
    std::string expression;
    if (properties)
    {
        auto it = properties->find(key);
        if (it != properties->end())
            expression = it->second;
    }
    if (expression.empty())
    {
        ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.0f, 1.0f), "No cron expression set");
    }
    else
    {
        Line("Expression: " + expression);
        const ImVec4 red(1.0f, 0.0f, 0.0f, 1.0f);
        // One reading of the clock serves both the search for the next run and the remaining time,
        // so the two cannot disagree by a second.
        const std::time_t now = std::time(nullptr);
        // Without a callback the default result goes through the same checks as a calculated one.
        const CronNextRun next = m_NextCronRun ? m_NextCronRun(expression, now) : CronNextRun{};
        // The outcome is checked before the time, since a rejected expression has a message to
        // show and its time is not used.
        if (next.outcome == CronNextRun::Outcome::BadExpression)
        {
            ImGui::TextColored(red, "Invalid cron expression: %s", next.message.c_str());
        }
        else if (next.outcome == CronNextRun::Outcome::Failed)
        {
            ImGui::TextColored(red, "Error parsing cron expression");
        }
        else if (next.next == -1 || next.next <= now)
        {
            ImGui::TextColored(red, "Invalid next execution time");
        }
        else
        {
            Line("Next execution in: " + FormatDuration(static_cast<int64_t>(next.next - now)));
            std::tm local{};
            char at[64];
            // localtime_r fills the local struct and not a shared static one, so other threads
            // cannot change it. The text takes 19 characters for a four-digit year; if either call
            // fails, only this line is left out.
            if (localtime_r(&next.next, &local) && std::strftime(at, sizeof(at), "%Y-%m-%d %H:%M:%S", &local) > 0)
                Line(std::string("Next execution at: ") + at);
        }
    }
    ImGui::Unindent();
}

// Picks the property key, refreshes the buffer from the stored value, draws the widget for the
// type and writes back an edit. The buffers are kept by node and pin name, not by property key, so
// they survive when a differently cased key is found later.
void NodeMenu::RenderInputEditor(const FlowNode& node, const PinDefinition& pin, const Properties* properties)
{
    const int32_t id = node.id;
    FieldBuffer& field = m_InfoFields[{id, pin.name}];
    // While a run holds the flow, the key found when the properties were last read.
    std::string& key = m_InfoKeys[{id, pin.name}];
    // The key is looked up again whenever the properties can be read, as a property may have been
    // added or removed. If they have not been readable yet, the pin name serves until they are.
    if (properties)
        key = InputPropertyKey(pin, *properties);
    else if (key.empty())
        key = pin.name;
    const std::string label = "##Input_" + std::to_string(id) + "_" + pin.name;
    const EditorKind kind = EditorKindOf(pin.type);
    // Secret by declaration only: a name such as "MaxTokens" says nothing.
    const bool secret = pin.secret;

    // The value as stored now; a missing property reads as empty and is not created.
    std::string value = field.lastValue;
    if (properties)
    {
        auto it = properties->find(key);
        value = it == properties->end() ? std::string() : it->second;
    }

    // A click is a complete edit, so this branch writes it and returns without the steps for typed
    // text below.
    if (kind == EditorKind::Boolean)
    {
        bool checked = IsExactTrue(value);
        if (ImGui::Checkbox(label.c_str(), &checked))
            SetProperty(id, key, BooleanText(checked));
        return;
    }

    // The text is replaced only when the stored value differs from the one last seen; copying it
    // every frame would wipe out what is being typed. With lastValue "5", a stored "8" is taken
    // over as a change from elsewhere, while the panel's own edit is not, once it is stored,
    // because lastValue already holds it.
    if (properties && (!field.filled || value != field.lastValue))
    {
        const std::string old = field.lastValue;
        const bool quiet = kind == EditorKind::General || (old.empty() && value.empty());
        // The number is shown in normal form, but lastValue keeps the stored text as it is.
        // Comparing the shown form instead would take a stored "1.50" for a new change in every
        // frame.
        field.text = kind == EditorKind::Number ? ShownNumber(value) : value;
        field.lastValue = value;
        // The first fill is no change and is not logged, which is why filled is set only after
        // this test.
        if (field.filled && !quiet)
        {
            const char* which =
                kind == EditorKind::Integer ? " (Integer)" : (kind == EditorKind::Number ? " (Float)" : "");
            LogPanel(std::string("Property change detected externally") + which + " - Node " + std::to_string(id) +
                     EditTail(pin.name, key, old, value));
        }
        field.filled = true;
    }
    // Before the first successful read there is no known value, and an edit would overwrite one
    // the user has not seen.
    ImGui::BeginDisabled(!field.filled);
    ImGui::SetNextItemWidth(-1.0f);
    std::string written;
    bool edited = false;
    switch (kind)
    {
    case EditorKind::Integer:
    {
        int64_t number = 0;
        // Text that is no integer is shown as 0 but stays stored until the user edits the field.
        if (!ReadInteger(field.lastValue, number))
            number = 0;
        const int64_t step = 1;
        const int64_t fastStep = 100;
        // The value and both steps are passed as untyped pointers, so they must be 64-bit integers
        // to match ImGuiDataType_S64.
        if (ImGui::InputScalar(label.c_str(), ImGuiDataType_S64, &number, &step, &fastStep))
        {
            written = IntegerText(number);
            edited = true;
        }
        break;
    }
    case EditorKind::Number:
    {
        double number = 0.0;
        // Besides accepting or refusing the text, this leaves the parsed value in number, which is
        // what gets written after a change.
        const auto readable = [&number](const std::string& text) { return ReadDouble(text, number); };
        // The comparison value is passed in the same form as the shown text; the raw stored text
        // could differ from it in spelling alone.
        if (ValueField::InputNumber(label.c_str(), field.text, ShownNumber(field.lastValue), readable,
                                    ImGuiInputTextFlags_CharsScientific | ImGuiInputTextFlags_CharsNoBlank))
        {
            written = ValueField::NumberText(number);
            edited = true;
        }
        break;
    }
    default:
    {
        // Held by reference, so whether the text is revealed is remembered for this pin between
        // frames.
        bool& shown = m_ShownSecrets[{id, pin.name}];
        bool changed = false;
        // Tested before the kind, so a secret string gets the one-line masked field and not the
        // multi-line box, which would show it.
        if (secret)
            changed = ValueField::InputSecret(label.c_str(), field.text, shown);
        else if (kind == EditorKind::Text)
            changed = ValueField::InputMultiline(label.c_str(), field.text, ImVec2(-1.0f, TextFieldHeight(field.text)));
        else
            changed = ValueField::Input(label.c_str(), field.text);
        if (changed)
        {
            written = field.text;
            edited = true;
        }
        break;
    }
    }
    ImGui::EndDisabled();
    if (!edited)
        return;
    // The old text is saved for the log, then lastValue takes the new one before the property is
    // set, so the refresh above does not report the panel's own edit as an external change.
    const std::string old = field.lastValue;
    field.lastValue = written;
    SetProperty(id, key, written);
    if (kind != EditorKind::General)
    {
        const char* which = kind == EditorKind::Integer ? " (Integer)" : (kind == EditorKind::Number ? " (Float)" : "");
        LogPanel(std::string("Input value changed in Info Panel") + which + " - Node " + std::to_string(id) +
                 EditTail(pin.name, key, old, written));
    }
}
