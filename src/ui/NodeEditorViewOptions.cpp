// The option editors of the crypto and comparison node types: the algorithm, encoding and mode
// lists, the "Binary File" box and the name of the session key a random value is copied to.
#include "ui/NodeEditorView.h"

#include "core/CryptoUtils.h"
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

const char* const kRandomTypes[] = {"ASCII", "BASE64", "HEX", "UUID"};
const char* const kEncodings[] = {"BASE64", "HEX"};

// The hash names the crypto nodes accept, stored and shown as they are.
const std::vector<const char*>& HashOptions()
{
    static const std::vector<const char*> kOptions = [] {
        std::vector<const char*> names;
        for (const std::string& name : CryptoUtils::HashNames())
            names.push_back(name.c_str());
        return names;
    }();
    return kOptions;
}

struct ModeOption
{
    const char* value;
    const char* label;
};

const ModeOption kExists{"exists", "Exists"};
const ModeOption kDoesNotExist{"does_not_exist", "Does Not Exist"};
const ModeOption kIsEmpty{"is_empty", "Is Empty"};
const ModeOption kIsNotEmpty{"is_not_empty", "Is Not Empty"};
const ModeOption kIsEqualTo{"is_equal_to", "Is Equal To"};
const ModeOption kIsNotEqualTo{"is_not_equal_to", "Is Not Equal To"};

struct ModeList
{
    const char* type;
    std::vector<ModeOption> modes;
};

const std::vector<ModeList>& ComparisonModeLists()
{
    static const std::vector<ModeList> kLists = {
        {"StringCompare",
         {kExists,
          kDoesNotExist,
          kIsEmpty,
          kIsNotEmpty,
          kIsEqualTo,
          kIsNotEqualTo,
          {"contains", "Contains"},
          {"does_not_contain", "Does Not Contain"},
          {"starts_with", "Starts With"},
          {"does_not_start_with", "Does Not Start With"},
          {"ends_with", "Ends With"},
          {"does_not_end_with", "Does Not End With"},
          {"matches_regex", "Matches Regex"},
          {"does_not_match_regex", "Does Not Match Regex"}}},
        {"NumberCompare",
         {kExists,
          kDoesNotExist,
          kIsEmpty,
          kIsNotEmpty,
          kIsEqualTo,
          kIsNotEqualTo,
          {"is_greater_than", "Is Greater Than"},
          {"is_less_than", "Is Less Than"},
          {"is_greater_than_or_equal_to", "Is Greater Than Or Equal To"},
          {"is_less_than_or_equal_to", "Is Less Than Or Equal To"}}},
        {"DateTimeCompareUnix",
         {kExists,
          kDoesNotExist,
          kIsEmpty,
          kIsNotEmpty,
          kIsEqualTo,
          kIsNotEqualTo,
          {"is_after", "Is After"},
          {"is_before", "Is Before"},
          {"is_after_or_equal_to", "Is After Or Equal To"},
          {"is_before_or_equal_to", "Is Before Or Equal To"}}},
        {"DateTimeCompareISO",
         {kExists,
          kDoesNotExist,
          kIsEmpty,
          kIsNotEmpty,
          kIsEqualTo,
          kIsNotEqualTo,
          {"is_after", "Is After"},
          {"is_before", "Is Before"},
          {"is_after_or_equal_to", "Is After Or Equal To"},
          {"is_before_or_equal_to", "Is Before Or Equal To"}}},
        {"BooleanCompare",
         {kExists,
          kDoesNotExist,
          kIsEmpty,
          kIsNotEmpty,
          {"is_true", "Is True"},
          {"is_false", "Is False"},
          kIsEqualTo,
          kIsNotEqualTo}},
        {"ArrayCompare",
         {kExists,
          kDoesNotExist,
          kIsEmpty,
          kIsNotEmpty,
          {"contains", "Contains"},
          {"does_not_contain", "Does Not Contain"},
          {"length_equal_to", "Length Equal To"},
          {"length_not_equal_to", "Length Not Equal To"},
          {"length_greater_than", "Length Greater Than"},
          {"length_less_than", "Length Less Than"},
          {"length_greater_than_or_equal_to", "Length Greater Than Or Equal To"},
          {"length_less_than_or_equal_to", "Length Less Than Or Equal To"}}},
        {"ObjectCompare", {kExists, kDoesNotExist, kIsEmpty, kIsNotEmpty}},
    };
    return kLists;
}

const ModeList* ModesOf(const std::string& type)
{
    for (const ModeList& list : ComparisonModeLists())
        if (type == list.type)
            return &list;
    return nullptr;
}
} // namespace

std::vector<std::string> NodeEditorView::OfferedOptions(const std::string& type, const std::string& key)
{
    std::vector<std::string> options;
    if (const ModeList* list = ModesOf(type); list && key == "comparisonMode")
    {
        for (const ModeOption& mode : list->modes)
            options.push_back(mode.value);
    }
    else if (type == "CryptoGenerateRandom" && key == "type")
    {
        options.assign(std::begin(kRandomTypes), std::end(kRandomTypes));
    }
    else if (key == "encoding" && (type == "CryptoHash" || type == "CryptoHmac" || type == "CryptoSign"))
    {
        options.assign(std::begin(kEncodings), std::end(kEncodings));
    }
    else if ((type == "CryptoHash" && key == "hashType") || (type == "CryptoHmac" && key == "hmacType") ||
             (type == "CryptoSign" && key == "algorithmName"))
    {
        options.assign(HashOptions().begin(), HashOptions().end());
    }
    return options;
}

bool NodeEditorView::RenderOptionList(int32_t nodeId, const Properties* properties, const char* key,
                                      const char* defaultValue, const std::string& label, const char* const* values,
                                      const char* const* labels, int count)
{
    FieldBuffer& field = m_ValueFields.options[{nodeId, key}];
    if (properties)
    {
        auto it = properties->find(key);
        const bool empty = it == properties->end() || it->second.empty();
        if (empty)
            DefaultNodeProperty(nodeId, key, defaultValue);
        field.Sync(empty ? std::string(defaultValue) : it->second);
    }
    int selected = 0; // a value that is none of the options shows the first, and stays as it is
    for (int i = 0; i < count; ++i)
    {
        if (field.lastValue == values[i])
        {
            selected = i;
            break;
        }
    }
    ImGui::BeginDisabled(!field.filled);
    const bool picked = ImGui::Combo(label.c_str(), &selected, labels, count);
    ImGui::EndDisabled();
    if (!picked || selected < 0 || selected >= count)
        return false;
    field.lastValue = values[selected];
    field.text = field.lastValue;
    SetNodeProperty(nodeId, key, field.lastValue);
    return true;
}

void NodeEditorView::RenderCryptoSection(const FlowNode& node, const Properties* properties, const PinRow*& pin,
                                         float width)
{
    const int32_t id = node.id;
    const bool visible = m_NodeVisible;
    const std::string& type = node.type;
    const std::string idText = std::to_string(id);
    const auto optionList = [&](const char* key, const char* defaultValue, const std::string& label) {
        const std::vector<std::string> offered = OfferedOptions(type, key);
        std::vector<const char*> values;
        for (const std::string& option : offered)
            values.push_back(option.c_str());
        RenderOptionList(id, properties, key, defaultValue, label + idText, values.data(), values.data(),
                         static_cast<int>(values.size()));
    };

    if (visible)
    {
        if (type == "CryptoGenerateRandom")
        {
            ImGui::TextUnformatted("Type:");
            optionList("type", "ASCII", "##CryptoGenerateRandomType");
            ImGui::TextUnformatted("Property Name:");
            FieldBuffer& field = m_ValueFields.propertyName[id];
            if (properties)
            {
                auto it = properties->find("propertyName");
                if (it == properties->end())
                    DefaultNodeProperty(id, "propertyName", "");
                field.Sync(it == properties->end() ? std::string() : it->second);
            }
            const std::string label = "##CryptoGenerateRandomProp" + idText;
            ImGui::BeginDisabled(!field.filled);
            const bool changed = ValueField::Input(label.c_str(), field.text);
            ImGui::EndDisabled();
            if (changed)
            {
                field.lastValue = field.text;
                SetNodeProperty(id, "propertyName", field.text);
            }
        }
        else
        {
            const bool sign = type == "CryptoSign";
            const char* typeKey = sign ? "algorithmName" : (type == "CryptoHash" ? "hashType" : "hmacType");
            ImGui::TextUnformatted(sign ? "Algorithm:" : (type == "CryptoHash" ? "Hash Type:" : "HMAC Type:"));
            optionList(typeKey, "SHA256",
                       sign ? "##CryptoSignAlgorithm"
                            : (type == "CryptoHash" ? "##CryptoHashType" : "##CryptoHmacType"));
            if (!sign)
            {
                FieldBuffer& field = m_ValueFields.options[{id, "binaryFile"}];
                if (properties)
                {
                    auto it = properties->find("binaryFile");
                    if (it == properties->end())
                        DefaultNodeProperty(id, "binaryFile", "");
                    field.Sync(it == properties->end() ? std::string() : it->second);
                }
                bool ticked = IsTrueOrOne(field.lastValue);
                ImGui::BeginDisabled(!field.filled);
                if (ImGui::Checkbox("Binary File", &ticked))
                {
                    field.lastValue = BooleanText(ticked);
                    SetNodeProperty(id, "binaryFile", field.lastValue);
                }
                ImGui::EndDisabled();
            }
            ImGui::TextUnformatted("Encoding:");
            optionList("encoding", "HEX",
                       sign ? "##CryptoSignEncoding"
                            : (type == "CryptoHash" ? "##CryptoHashEncoding" : "##CryptoHmacEncoding"));
        }
    }

    if (type != "CryptoGenerateRandom")
    {
        OptionSectionBreak(width, visible);
        const int inputs = type == "CryptoHmac" ? 3 : 2;
        for (int i = 0; i < inputs; ++i)
        {
            if (i > 0 && visible)
                ImGui::Spacing();
            RenderPinRow(*pin++, width);
        }
    }
    OptionSectionBreak(width, visible);
    RenderPinRow(*pin++, width); // Result
    if (visible)
        ImGui::Spacing();
    RenderPinRow(*pin++, width); // Out
}

void NodeEditorView::RenderComparisonSection(const FlowNode& node, const Properties* properties, const PinRow*& pin,
                                             float width)
{
    const int32_t id = node.id;
    const bool visible = m_NodeVisible;
    const ModeList* list = ModesOf(node.type);
    if (visible && list)
    {
        std::vector<const char*> values;
        std::vector<const char*> labels;
        for (const ModeOption& mode : list->modes)
        {
            values.push_back(mode.value);
            labels.push_back(mode.label);
        }
        const std::string label = "##" + node.type + "Mode" + std::to_string(id);
        RenderOptionList(id, properties, "comparisonMode", "exists", label, values.data(), labels.data(),
                         static_cast<int>(values.size()));
    }
    OptionSectionBreak(width, visible);
    RenderPinRow(*pin++, width); // Value
    if (node.type != "ObjectCompare")
    {
        if (visible)
            ImGui::Spacing();
        RenderPinRow(*pin++, width); // CompareTo
    }
    OptionSectionBreak(width, visible);
    RenderPinRow(*pin++, width); // Result
}
