#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>

// The node-editor canvas: an immediate-mode widget drawn with Dear ImGui inside a child window.
// It keeps the on-screen state of nodes, pins and links, keyed by 64-bit ids the caller chooses
// (0 means none), and reports what the user did through queries. It knows nothing of flows.
//
// Every function other than the four context functions acts on the current context and does
// nothing (returning false, 0, (0, 0) or a zoom of 1) when there is none.

struct NodeEditorContext;

struct NodeEditorConfig
{
    const char* SettingsFile = nullptr; // kept as given; the widget never opens a file
    float GridSpacing = 32.0f;
    float Reserved[3] = {6.0f, 8.0f, 1.0f}; // kept as given; nothing reads them
    float ZoomSpeed = 1.0f;
    float MinZoom = 0.1f;
    float MaxZoom = 3.0f;
};

namespace NodeEditor
{
using NodeId = uint64_t;
using PinId = uint64_t;
using LinkId = uint64_t;

enum PinKind : int32_t
{
    PinKind_Input = 0,
    PinKind_Output = 1,
};

enum StyleVar : int32_t
{
    StyleVar_NodePadding = 0,
    StyleVar_NodeRounding = 1,
    StyleVar_NodeBorderWidth = 2,
};

enum StyleColor : int32_t
{
    StyleColor_NodeBg = 0,
    StyleColor_NodeBorder = 1,
};

NodeEditorContext* CreateContext(const NodeEditorConfig* config = nullptr);
void DestroyContext(NodeEditorContext* context);
void SetCurrentContext(NodeEditorContext* context);
NodeEditorContext* GetCurrentContext();

// Begin returns false when nothing was begun; End must then not be called. Pairs out of step (End
// without Begin, EndNode without BeginNode, a canvas, node or pin begun inside another), a node,
// pin or link outside Begin and End, a pin outside a node and a pop without its push stop the
// program with a check failure that names the misuse. Calls without a current context do nothing.
bool Begin(const char* id, const ImVec2& size = ImVec2(0.0f, 0.0f));
void End();

ImVec2 ScreenToCanvas(const ImVec2& screen);
float GetZoom();
void SetZoom(float zoom);
ImVec2 GetPanning();
void SetPanning(const ImVec2& panning);
ImVec2 GetNodePosition(NodeId id);
void SetNodePosition(NodeId id, const ImVec2& position);

void PushStyleColor(int32_t index, const ImVec4& color);
void PopStyleColor(int count = 1);
void PushStyleVar(int32_t variable, const ImVec4& value);
void PushStyleVar(int32_t variable, float value);
void PopStyleVar(int count = 1);
void PushPinColor(const ImVec4& color);
void PopPinColor(int count = 1);

// Nodes and pins. A pin is the last widget drawn between BeginPin and EndPin inside a node.
void BeginNode(NodeId id);
void EndNode();
void BeginPin(PinId id, PinKind kind);
void EndPin();

// Links, the creation query and the deletion queries.
void Link(LinkId id, PinId startPin, PinId endPin, const ImVec4& color, float thickness);
bool DrawNewLinkPreview(const ImVec4& color, float thickness);
// Always reports (input, output), whichever end the drag started from.
bool QueryNewLink(PinId* inputPin, PinId* outputPin);
bool AcceptNewItem();
void EndCreate();
// Queues the selected links and nodes for the deletion queries and clears the selection. The
// widget reads no key for it: the owner's Delete command calls it.
void DeleteSelection();
bool BeginDelete();
// Both queries hand out the most recently queued id first.
bool QueryDeletedLink(LinkId* link, PinId* startPin = nullptr, PinId* endPin = nullptr);
bool QueryDeletedNode(NodeId* node);
bool AcceptDeletedItem();
void EndDelete();

// Selection and requests.
void ClearSelection();
void SelectNode(NodeId id, bool append);
void SelectAll();
int GetSelectedNodes(NodeId* ids, int capacity);
bool ShowNodeContextMenu(NodeId* id);
bool GetDoubleClickedNode(NodeId* id);

// The physical middle button, read apart from Dear ImGui so that panning follows the button as
// the system sees it. Three readings (down now; down or pressed since the previous query; down in
// the window's input state) with their raw 16-bit values for the diagnostic log lines.
struct MiddleButtonReading
{
    bool downNow = false;
    bool downOrPressedSinceLastQuery = false;
    bool downInWindowState = false;
    uint16_t rawAsyncState = 0;
    uint16_t rawKeyState = 0;
};
using MiddleButtonSource = std::function<MiddleButtonReading()>;
// Replaces the reading (tests, platforms without a global mouse state); an empty source restores
// the default, which asks SDL.
void SetMiddleButtonSource(MiddleButtonSource source);
} // namespace NodeEditor
