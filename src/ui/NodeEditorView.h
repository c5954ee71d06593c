#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

class Flow;
class NodeRegistry;
struct NodeDefinition;

// What the view knows of one canvas pin id.
struct PinInfo
{
    bool isInput = false;
    std::string pinName; // data pins by name, execution pins as "exec_in_"/"exec_out_" + name
    int32_t nodeId = 0;  // 0: the pin is not registered
};

// The view of the open flow on the node-editor canvas. It maps flow pins (node id and pin name)
// to canvas pin ids and back, looks pin types up in the node definitions, decides which pins may
// be linked and chooses pin colours.
class NodeEditorView
{
public:
    NodeEditorView() = default;
    NodeEditorView(const NodeEditorView&) = delete;
    NodeEditorView& operator=(const NodeEditorView&) = delete;

    void SetNodeRegistry(NodeRegistry* registry) { m_NodeRegistry = registry; }
    // Binds a flow (not owned). Binding another flow forgets the pin ids of the previous one;
    // binding null keeps them.
    void SetFlow(Flow* flow);

    // The pin's canvas id, created and registered on first use. Ids never collide: an input and
    // an output of the same name are two pins, and a hash collision moves the later pin to a free id.
    int64_t GetOrCreatePinId(int32_t nodeId, const std::string& pinName, bool isInput);
    void RegisterPin(int32_t nodeId, const std::string& pinName, bool isInput, int64_t pinId);
    PinInfo GetPinInfo(int64_t pinId) const;

    static std::string FindDefinitionPinType(const NodeDefinition* definition, const std::string& pinName,
                                             bool isInput);
    // The type of a link's source pin, for its colour.
    static std::string GetPinDataType(const Flow* flow, const NodeRegistry* registry, int32_t nodeId,
                                      const std::string& pinName);
    // The one rule that decides whether a dragged connection becomes a link.
    bool ArePinsCompatible(int64_t pinA, int64_t pinB) const;
    static ImVec4 GetPinColor(const std::string& typeName);
    bool IsPinConnected(int32_t nodeId, const std::string& pinName, bool isInput) const;

    static void AlignRight(const char* text, float width);
    static void DrawSeparator(float width);

private:
    int64_t FreePinId(int32_t nodeId) const;

    Flow* m_Flow = nullptr;
    NodeRegistry* m_NodeRegistry = nullptr;
    std::map<std::tuple<int32_t, std::string, bool>, int64_t> m_PinIds; // (node, pin name, isInput)
    std::map<int64_t, PinInfo> m_PinInfos;
};
