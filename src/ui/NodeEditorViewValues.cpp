// The inline value editors of the five value node types: the text of String and Console nodes,
// the numbers of Integer and Float nodes and the box of Boolean nodes, drawn while the value's
// input is not linked. Every edit goes through the edit path and marks the flow modified.
#include "ui/NodeEditorView.h"

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "engine/NodeValues.h"
#include "engine/SecretMask.h"
#include "ui/NodeEditor.h"

#include <mutex>

namespace
{

void ValueSectionBreak(float width, bool visible)
{
    if (!visible)
        return;
    ImGui::Spacing();
    NodeEditorView::DrawSeparator(width);
    ImGui::Spacing();
}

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
    if (!text || !ReadDouble(*text, value) || !(value > 0.0) || value > 100000.0)
        return fallback;
    return static_cast<float>(value);
}

// The edit's debug line. Values may be secrets or whole files: only their lengths are logged.
void LogValueEdit(const char* typeName, int32_t nodeId, const char* key, const std::string* oldValue,
                  const std::string& newValue)
{
    Logger& log = Logger::Instance();
    std::string line = std::string("[NodeUI] Input value changed on ") + typeName + " node - Node " +
                       std::to_string(nodeId) + ", PropertyKey: \"" + key + "\"";
    if (oldValue)
        line += ", OldLength: " + std::to_string(oldValue->size());
    line += ", NewLength: " + std::to_string(newValue.size());
    log.LogFlow(LogLevelDebug, line);
}
} // namespace

NodeEditorView::TypeSection NodeEditorView::TypeSectionOf(const std::string& type)
{
    static const std::unordered_map<std::string, TypeSection> kSections = {
        {"String", TypeSection::Value},
        {"Console", TypeSection::Value},
        {"Integer", TypeSection::Value},
        {"Float", TypeSection::Value},
        {"Boolean", TypeSection::Value},
        {"CryptoGenerateRandom", TypeSection::Crypto},
        {"CryptoHash", TypeSection::Crypto},
        {"CryptoHmac", TypeSection::Crypto},
        {"CryptoSign", TypeSection::Crypto},
        {"StringCompare", TypeSection::Comparison},
        {"NumberCompare", TypeSection::Comparison},
        {"DateTimeCompareUnix", TypeSection::Comparison},
        {"DateTimeCompareISO", TypeSection::Comparison},
        {"BooleanCompare", TypeSection::Comparison},
        {"ArrayCompare", TypeSection::Comparison},
        {"ObjectCompare", TypeSection::Comparison},
    };
    auto it = kSections.find(type);
    return it == kSections.end() ? TypeSection::None : it->second;
}

std::vector<NodeEditorView::SectionPin> NodeEditorView::SectionPinsOf(const std::string& type,
                                                                      const NodeDefinition* definition)
{
    const auto typeOf = [definition](const char* pin, bool isInput) {
        return FindDefinitionPinType(definition, pin, isInput);
    };
    std::vector<SectionPin> pins;
    const auto input = [&](const char* name, std::string dataType) {
        pins.push_back({name, true, std::move(dataType), std::string("-> ") + name});
    };
    const auto output = [&](const char* name, std::string dataType) {
        pins.push_back({name, false, std::move(dataType), std::string(name) + " ->"});
    };
    if (type == "Console")
    {
        pins.push_back({"exec_in_In", true, "execution", "-> In"});
        input("Text", "string");
        pins.push_back({"exec_out_Out", false, "execution", "Out ->"});
    }
    else if (type == "String" || type == "Integer" || type == "Float" || type == "Boolean")
    {
        const std::string dataType =
            type == "String" ? "string" : (type == "Integer" ? "integer" : (type == "Float" ? "float" : "boolean"));
        input("Input", dataType);
        output("Output", dataType);
    }
    else if (TypeSectionOf(type) == TypeSection::Crypto)
    {
        if (type != "CryptoGenerateRandom")
        {
            input("Value", typeOf("Value", true));
            input(type == "CryptoSign" ? "PrivateKey" : "BinaryPropertyName",
                  typeOf(type == "CryptoSign" ? "PrivateKey" : "BinaryPropertyName", true));
            if (type == "CryptoHmac")
                input("Secret", typeOf("Secret", true));
        }
        output("Result", typeOf("Result", false));
        pins.push_back({"exec_out_Out", false, "execution", "Out ->"});
    }
    else if (TypeSectionOf(type) == TypeSection::Comparison)
    {
        input("Value", typeOf("Value", true));
        if (type != "ObjectCompare")
            input("CompareTo", typeOf("CompareTo", true));
        output("Result", typeOf("Result", false));
        // ObjectCompare shows its result at the left edge, under its one input.
        pins.back().labelLeft = type == "ObjectCompare";
    }
    return pins;
}

void NodeEditorView::RenderTypeSection(const FlowNode& node, const NodeDefinition* definition, const PinRow*& pin,
                                       float width, float zoom)
{
    // A run on another thread writes node properties while it holds the flow: the editors read
    // them only when the flow is free, and otherwise show what they last read.
    std::unique_lock<std::recursive_mutex> lock(m_Flow->lock.Mutex(), std::try_to_lock);
    const Properties* properties = lock.owns_lock() ? &node.properties : nullptr;
    const std::string& type = node.type;
    if (type == "String" || type == "Console")
        RenderTextSection(node, properties, pin, width, zoom, type == "Console");
    else if (type == "Integer" || type == "Float")
        RenderNumberSection(node, properties, pin, width, zoom, type == "Integer");
    else if (type == "Boolean")
        RenderBooleanSection(node, properties, pin, width);
    else if (TypeSectionOf(type) == TypeSection::Crypto)
        RenderCryptoSection(node, properties, pin, width);
    else
        RenderComparisonSection(node, properties, pin, width);
}

void NodeEditorView::SetNodeProperty(int32_t nodeId, const std::string& key, const std::string& value)
{
    Edit([nodeId, key, value](Flow& flow) { flow.EditNodeProperty(nodeId, key, value); });
    NotifyFlowModified();
}

void NodeEditorView::DefaultNodeProperty(int32_t nodeId, const std::string& key, const std::string& value)
{
    if (!m_Flow)
        return;
    m_Edits.TryNow(*m_Flow, [&](Flow& flow) {
        if (FlowNode* node = flow.FindNode(nodeId))
        {
            std::string& stored = node->properties[key];
            if (stored.empty())
                stored = value;
        }
    });
}

bool NodeEditorView::FeedsSecretPin(int32_t nodeId) const
{
    for (const FlowLink& link : m_Flow->links)
    {
        if (link.fromNode != nodeId)
            continue;
        if (SecretMask::IsSecretKey(link.toPin))
            return true;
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

void NodeEditorView::RenderTextSection(const FlowNode& node, const Properties* properties, const PinRow*& pin,
                                       float width, float zoom, bool console)
{
    const int32_t id = node.id;
    const bool visible = m_NodeVisible;
    const bool linked = IsPinConnected(id, console ? "Text" : "Input", true);
    if (console)
    {
        RenderPinRow(*pin++, width);
        ValueSectionBreak(width, visible);
    }
    RenderPinRow(*pin++, width);
    ValueSectionBreak(width, visible);

    if (!linked && visible)
    {
        FieldBuffer& field = (console ? m_ValueFields.console : m_ValueFields.text)[id];
        if (properties)
        {
            const std::string* text = FindProperty(properties, "text");
            if (!text)
                DefaultNodeProperty(id, "text", "");
            field.Sync(text ? *text : std::string());
        }
        const std::string label = (console ? "##ConsoleTextInput" : "##TextInput") + std::to_string(id);
        const ImVec2 size(SizeProperty(properties, "width", 200.0f) * zoom,
                          SizeProperty(properties, "height", 100.0f) * zoom);
        ImGui::BeginDisabled(!field.filled);
        bool changed = false;
        bool sized = false;
        if (!console && FeedsSecretPin(id))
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
        if (changed)
        {
            const std::string old = field.lastValue;
            field.lastValue = field.text;
            const std::string text = field.text;
            std::string boxWidth;
            std::string boxHeight;
            if (sized)
            {
                const ImVec2 item = ImGui::GetItemRectSize();
                boxWidth = ValueField::NumberText(item.x / zoom);
                boxHeight = ValueField::NumberText(item.y / zoom);
            }
            Edit([id, text, boxWidth, boxHeight](Flow& flow) {
                if (!flow.EditNodeProperty(id, "text", text) || boxWidth.empty())
                    return;
                flow.EditNodeProperty(id, "width", boxWidth);
                flow.EditNodeProperty(id, "height", boxHeight);
            });
            NotifyFlowModified();
            LogValueEdit(console ? "Console" : "String", id, "text", &old, text);
        }
        ImGui::Spacing();
    }
    if (visible)
    {
        DrawSeparator(width);
        ImGui::Spacing();
    }
    RenderPinRow(*pin++, width);
}

void NodeEditorView::RenderNumberSection(const FlowNode& node, const Properties* properties, const PinRow*& pin,
                                         float width, float zoom, bool integer)
{
    const int32_t id = node.id;
    const bool visible = m_NodeVisible;
    const std::string fallback = integer ? "0" : "0.0";
    const bool linked = IsPinConnected(id, "Input", true);
    RenderPinRow(*pin++, width);
    ValueSectionBreak(width, visible);

    if (!linked && visible)
    {
        FieldBuffer& field = (integer ? m_ValueFields.integer : m_ValueFields.number)[id];
        if (properties)
        {
            const std::string* value = FindProperty(properties, "value");
            if (!value || value->empty())
                DefaultNodeProperty(id, "value", fallback);
            field.Sync(value && !value->empty() ? *value : fallback);
        }
        const std::string label = (integer ? "##IntegerInput" : "##FloatInput") + std::to_string(id);
        // Numbers in exponent form ("1e-7") are typed into Float fields.
        const ImGuiInputTextFlags flags =
            ImGuiInputTextFlags_CharsNoBlank |
            (integer ? ImGuiInputTextFlags_CharsDecimal : ImGuiInputTextFlags_CharsScientific);
        ImGui::SetNextItemWidth(200.0f * zoom);
        ImGui::BeginDisabled(!field.filled);
        const bool changed = ValueField::Input(label.c_str(), field.text, flags);
        ImGui::EndDisabled();
        if (changed)
        {
            std::string stored;
            int64_t integerValue = 0;
            double numberValue = 0.0;
            if (field.text.empty())
            {
                stored = fallback;
                field.text = fallback;
                ValueField::ShowAgain();
            }
            else if (integer ? ReadInteger(field.text, integerValue) : ReadDouble(field.text, numberValue))
            {
                stored = field.text;
            }
            else
            {
                // Refused: the field shows the stored value again.
                field.text = field.lastValue;
                ValueField::ShowAgain();
            }
            if (!stored.empty())
            {
                const std::string old = field.lastValue;
                field.lastValue = stored;
                SetNodeProperty(id, "value", stored);
                LogValueEdit(integer ? "Integer" : "Float", id, "value", &old, stored);
            }
        }
        ImGui::Spacing();
    }
    if (visible)
    {
        DrawSeparator(width);
        ImGui::Spacing();
    }
    RenderPinRow(*pin++, width);
}

void NodeEditorView::RenderBooleanSection(const FlowNode& node, const Properties* properties, const PinRow*& pin,
                                          float width)
{
    const int32_t id = node.id;
    const bool visible = m_NodeVisible;
    const bool linked = IsPinConnected(id, "Input", true);
    RenderPinRow(*pin++, width);
    ValueSectionBreak(width, visible);

    if (!linked && visible)
    {
        FieldBuffer& field = m_ValueFields.boolean[id];
        if (properties)
        {
            const std::string* value = FindProperty(properties, "value");
            if (!value || value->empty())
                DefaultNodeProperty(id, "value", "false");
            field.Sync(value && !value->empty() ? *value : std::string("false"));
        }
        bool checked = IsExactTrue(field.lastValue);
        const std::string label = "##BooleanInput" + std::to_string(id);
        ImGui::BeginDisabled(!field.filled);
        const bool changed = ImGui::Checkbox(label.c_str(), &checked);
        ImGui::EndDisabled();
        if (changed)
        {
            const std::string stored = BooleanText(checked);
            field.lastValue = stored;
            field.text = stored;
            SetNodeProperty(id, "value", stored);
            LogValueEdit("Boolean", id, "value", nullptr, stored);
        }
        ImGui::Spacing();
    }
    if (visible)
    {
        DrawSeparator(width);
        ImGui::Spacing();
    }
    RenderPinRow(*pin++, width);
}
