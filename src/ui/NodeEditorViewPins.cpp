// Pin identifiers, pin types, link rules and pin colours of the flow view.
#include "ui/NodeEditorView.h"

#include "core/TextCase.h"
#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"

namespace
{
// Gives the pins of the flow view numeric ids, decides which two pins may be linked, and finds
// their types and colours. GetOrCreatePinId derives an id from node and pin name and stores it
// through RegisterPin in two maps that belong together: one from node, name and direction to the
// id, one from the id back to the pin. ArePinsCompatible starts from ids, so a pin must be
// registered before it can be judged; it then reads types from the definitions. Execution pins are
// told from data pins by the two prefixes below, which the execution pin names in a definition do
// not carry.
const std::string kExecInPrefix = "exec_in_";
const std::string kExecOutPrefix = "exec_out_";

// Every pin of node n lies in n * 100000 + [1, 99999]. Hashed ids use offsets 3 to 29999; a pin
// moved away from a collision takes the first free offset above them, where no hash can land.
constexpr int64_t kNodeBlock = 100000;
constexpr int64_t kFirstFreeOffset = 30000;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The byte is mixed in before the multiplication, which is the 1a order, and the product wraps
// modulo 2^64 by design. Pin ids are built on this result, so any change here gives the pins other
// ids.
uint64_t Fnv1a64(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    // Unsigned, so that a byte above 127, as in UTF-8 names, is not sign-extended into the upper
    // bits of the hash.
    for (unsigned char byte : text)
    {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Expects the name without its exec_in_ or exec_out_ prefix. An empty result means the definition
// has no such pin, which ArePinsCompatible treats as an unknown type.
std::string FindExecutionPinType(const NodeDefinition& definition, const std::string& name, bool isInput)
{
    for (const PinDefinition& pin : isInput ? definition.executionInputs : definition.executionOutputs)
        if (pin.name == name)
            return pin.type;
    return "";
}
} // namespace

int64_t NodeEditorView::GetOrCreatePinId(int32_t nodeId, const std::string& pinName, bool isInput)
{
    // The key holds a view of the name, so asking for a pin that is already known copies no
    // string.
    auto found = m_PinIds.find(std::tuple<int32_t, std::string_view, bool>(nodeId, pinName, isInput));
    if (found != m_PinIds.end())
        return found->second;

    const int64_t signedHash = static_cast<int64_t>(Fnv1a64(pinName));
    const int64_t remainder = signedHash % 9999; // truncating: the sign of the hash
    // The remainder lies in -9998 to 9998, so an input gets offset 3 to 19999 and an output 10003
    // to 29999. Input "x" on node 7 with remainder -9998 becomes 700003. The two ranges overlap,
    // so an input can meet an output as well as another input.
    int64_t id = static_cast<int64_t>(nodeId) * kNodeBlock + remainder + (isInput ? 10001 : 20001);
    // A taken id must not be shared, or the lookup from id to pin would answer for the wrong one.
    // Which of two colliding pins keeps the hashed id depends on which was registered first.
    if (m_PinInfos.count(id) != 0)
        id = FreePinId(nodeId);
    RegisterPin(nodeId, pinName, isInput, id);
    return id;
}

int64_t NodeEditorView::FreePinId(int32_t nodeId) const
{
    const int64_t base = static_cast<int64_t>(nodeId) * kNodeBlock;
    for (int64_t offset = kFirstFreeOffset; offset < kNodeBlock; ++offset)
        if (m_PinInfos.count(base + offset) == 0)
            return base + offset;
    // 70,000 pins on one node: reuse the last id rather than leave the block.
    return base + kNodeBlock - 1;
}

void NodeEditorView::RegisterPin(int32_t nodeId, const std::string& pinName, bool isInput, int64_t pinId)
{
    // A pin seen for the first time gets a zero entry here, so zero means "no id yet" and does not
    // count as a change of id below.
    int64_t& registered = m_PinIds[std::make_tuple(nodeId, pinName, isInput)];
    if (registered != 0 && registered != pinId)
        ForgetDrawRows(); // rows drawn with the old id
    registered = pinId;
    m_PinInfos[pinId] = PinInfo{isInput, pinName, nodeId};
}

// Returns a copy, and a default PinInfo for an unknown id. Two unknown ids therefore look like
// pins of the same node, and ArePinsCompatible refuses them.
PinInfo NodeEditorView::GetPinInfo(int64_t pinId) const
{
    auto it = m_PinInfos.find(pinId);
    return it == m_PinInfos.end() ? PinInfo{} : it->second;
}

std::string NodeEditorView::FindDefinitionPinType(const NodeDefinition* definition, const std::string& pinName,
                                                  bool isInput)
{
    if (!definition)
        return "";
    for (const PinDefinition& pin : isInput ? definition->inputs : definition->outputs)
        if (pin.name == pinName)
            return pin.type;
    return "";
}

std::string NodeEditorView::GetPinDataType(const Flow* flow, const NodeRegistry* registry, int32_t nodeId,
                                           const std::string& pinName)
{
    if (!flow || !registry)
        return "";
    const FlowNode* node = flow->FindNode(nodeId);
    return node ? PinDataTypeOf(*node, registry, pinName) : "";
}

// Takes no direction and looks among outputs, so the name of an input gives "" unless an output
// shares it. The prefix is tested first and decides by itself: a name starting with exec_out_ is
// "execution" whether or not the definition lists it.
std::string NodeEditorView::PinDataTypeOf(const FlowNode& node, const NodeRegistry* registry,
                                          const std::string& pinName)
{
    auto definition = registry ? registry->GetNodeDefinition(node.type) : nullptr;
    if (!definition)
        return "";
    if (StartsWith(pinName, kExecOutPrefix))
        return "execution";
    std::string type = FindDefinitionPinType(definition.get(), pinName, false);
    if (!type.empty())
        return type;
    for (const PinDefinition& pin : definition->executionOutputs)
        if (kExecOutPrefix + pin.name == pinName)
            return "execution";
    return "";
}

// Works from certain refusals to lenient answers. Direction, node and execution against data are
// checked from the pin infos alone; after that, a missing flow, registry, node, definition or type
// lets the link pass, since there is nothing to compare.
bool NodeEditorView::ArePinsCompatible(int64_t pinA, int64_t pinB) const
{
    if (pinA == 0 || pinB == 0 || pinA == pinB)
        return false;
    const PinInfo a = GetPinInfo(pinA);
    const PinInfo b = GetPinInfo(pinB);
    if (a.nodeId == b.nodeId || a.isInput == b.isInput)
        return false;
    // The pins may come in either order, as a link can be dragged from either end. From here on
    // the output is the source and the input the target.
    const PinInfo& source = a.isInput ? b : a;
    const PinInfo& target = a.isInput ? a : b;

    const bool sourceIsExecution = StartsWith(source.pinName, kExecOutPrefix);
    const bool targetIsExecution = StartsWith(target.pinName, kExecInPrefix);
    if (sourceIsExecution != targetIsExecution)
        return false;

    if (!m_NodeRegistry || !m_Flow)
        return true;
    const FlowNode* sourceNode = m_Flow->FindNode(source.nodeId);
    const FlowNode* targetNode = m_Flow->FindNode(target.nodeId);
    if (!sourceNode || !targetNode)
        return true;
    auto sourceDefinition = m_NodeRegistry->GetNodeDefinition(sourceNode->type);
    auto targetDefinition = m_NodeRegistry->GetNodeDefinition(targetNode->type);
    if (!sourceDefinition || !targetDefinition)
        return true;

    const std::string sourceType =
        sourceIsExecution ? FindExecutionPinType(*sourceDefinition, source.pinName.substr(kExecOutPrefix.size()), false)
                          : FindDefinitionPinType(sourceDefinition.get(), source.pinName, false);
    const std::string targetType =
        targetIsExecution ? FindExecutionPinType(*targetDefinition, target.pinName.substr(kExecInPrefix.size()), true)
                          : FindDefinitionPinType(targetDefinition.get(), target.pinName, true);
    if (sourceType.empty() || targetType.empty())
        return true;
    // Both pins are execution pins or neither is, by the check above. An execution pin must be
    // declared exactly as "execution"; these tests run before the "any" rule, so "any" does not
    // satisfy them.
    if (sourceIsExecution && sourceType != "execution")
        return false;
    if (targetIsExecution && targetType != "execution")
        return false;
    if (sourceType == targetType || sourceType == "any" || targetType == "any")
        return true;
    // Integer and number convert both ways, while string to integer is refused. The comparison is
    // exact: "float" does not match "number" here, although GetPinColor paints them alike.
    return (sourceType == "integer" && targetType == "number") || (sourceType == "number" && targetType == "integer");
}

// Case is ignored and aliases share a colour. A type not named here, including "any" and an empty
// one, falls through to grey.
ImVec4 NodeEditorView::GetPinColor(const std::string& typeName)
{
    const std::string type = ToLowerAscii(typeName);
    if (type == "string")
        return ImVec4(0.2f, 0.8f, 0.3f, 1.0f);
    if (type == "integer" || type == "int")
        return ImVec4(0.3f, 0.5f, 1.0f, 1.0f);
    if (type == "float" || type == "number")
        return ImVec4(0.2f, 0.8f, 0.9f, 1.0f);
    if (type == "bool" || type == "boolean")
        return ImVec4(1.0f, 0.6f, 0.2f, 1.0f);
    if (type == "json")
        return ImVec4(0.7f, 0.4f, 1.0f, 1.0f);
    if (type == "blob")
        return ImVec4(0.6f, 0.4f, 0.2f, 1.0f);
    if (type == "path")
        return ImVec4(1.0f, 0.75f, 0.2f, 1.0f);
    if (type == "execution")
        return ImVec4(0.85f, 0.85f, 0.85f, 1.0f);
    return ImVec4(0.6f, 0.6f, 0.6f, 1.0f);
}

// Compares the end that matches the direction, so an output with the same name as an input does
// not make that input count as linked.
bool NodeEditorView::IsPinConnected(int32_t nodeId, const std::string& pinName, bool isInput) const
{
    if (!m_Flow)
        return false;
    for (const FlowLink& link : m_Flow->links)
    {
        if (isInput ? (link.toNode == nodeId && link.toPin == pinName)
                    : (link.fromNode == nodeId && link.fromPin == pinName))
            return true;
    }
    return false;
}

void NodeEditorView::AlignRight(const char* text, float width)
{
    const float textWidth = ImGui::CalcTextSize(text, nullptr, false).x;
    const float x = ImGui::GetCursorPosX();
    // Moves only when the text is narrower than the width: at x 10 with width 100 and text 30 the
    // cursor goes to 80. A wider text starts at the cursor instead of running out to the left.
    if (x + width - textWidth > x)
        ImGui::SetCursorPosX(x + width - textWidth);
}

void NodeEditorView::DrawSeparator(float width)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Lines are not clipped on the way to the renderer; one outside the view is left out.
    if (ImGui::IsRectVisible(p, ImVec2(p.x + width, p.y + 1.0f)))
        ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + width, p.y), ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    // The drawn line is no layout item, so this moves the cursor past it. It is submitted for an
    // unseen line too, which keeps the height the same, and its zero width does not widen the
    // node.
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
}
