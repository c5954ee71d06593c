// The popup menu of a right-clicked node: disconnect each linked pin, delete the node. The items
// ask for commands; the menu itself changes nothing.
#include "ui/NodeEditorView.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorLog.h"

#include <memory>

namespace
{
// OpenPopup, IsPopupOpen and BeginPopup must all get this same text in the same ImGui window and
// id scope; with another id the menu would be opened under one name and looked for under another.
constexpr const char* kPopupId = "NodeContextMenu";
constexpr const char* kMenuPrefix = "[NodeEditorView] HandleNodeContextMenu: ";

void MenuDebug(const std::string& text) { Logger::Instance().Debug(kMenuPrefix + text); }

// One group of the menu: which pins of the definition, how the flow names them and how the item
// reads.
struct PinGroup
{
    // A pointer to a member of NodeDefinition: it says which list to read, and the loop in
    // HandleNodeContextMenu applies it to the definition at hand.
    const std::vector<PinDefinition> NodeDefinition::*pins;
    // Put before the pin's name to give the name that links use. It has to match the prefixes
    // RowsOf registers pins with, or a linked pin would not be recognised here.
    const char* flowPrefix;
    bool isInput;
    const char* label;
    const char* countText;
};

// The order of this table is the order of the items in the menu: execution inputs, inputs,
// execution outputs, outputs.
const PinGroup kPinGroups[] = {
    {&NodeDefinition::executionInputs, "exec_in_", true,
     "Disconnect Execution Input: ", " execution input disconnect options"},
    {&NodeDefinition::inputs, "", true, "Disconnect Input: ", " data input disconnect options"},
    {&NodeDefinition::executionOutputs, "exec_out_", false,
     "Disconnect Execution Output: ", " execution output disconnect options"},
    {&NodeDefinition::outputs, "", false, "Disconnect Output: ", " data output disconnect options"},
};
} // namespace

// Turns a right click reported by the canvas into stored state: which node, that a menu is wanted,
// and that its popup has not been opened yet. HandleNodeContextMenu works from that state. Without
// a request nothing is touched, so a menu that is already up stays up.
void NodeEditorView::TakeContextMenuRequest()
{
    const bool debug = NodeEditor::LogEnabled(LogLevelDebug);
    if (debug)
        Logger::Instance().Debug("[NodeEditorView] Render: Checking for context menu request");
    NodeEditor::NodeId id = 0;
    if (!NodeEditor::ShowNodeContextMenu(&id))
    {
        if (debug)
            Logger::Instance().Debug("[NodeEditorView] Render: No context menu request");
        return;
    }
    const std::string node = std::to_string(static_cast<int32_t>(id));
    Logger::Instance().Info("[NodeEditorView] Render: Context menu requested, nodeId=" + node);
    Logger::Instance().Info("[NodeEditorView] Render: Storing context menu request for nodeId=" + node);
    m_ContextMenuNodeId = id;
    m_ContextMenuPending = true;
    // Cleared even if a menu is still showing, so that a right click on a second node opens the
    // popup afresh at the new mouse position.
    m_ContextMenuOpened = false;
}

// Draws one frame of the menu, so it has to be called again in each frame while
// m_ContextMenuPending is set. It looks up the node and its definition, opens the popup once,
// submits the items, and clears both flags as soon as the popup is found closed.
void NodeEditorView::HandleNodeContextMenu(uint64_t canvasNodeId)
{
    Logger& log = Logger::Instance();
    const bool debug = NodeEditor::LogEnabled(LogLevelDebug);
    const int32_t id = static_cast<int32_t>(canvasNodeId);
    const std::string idText = std::to_string(id);
    if (debug)
        MenuDebug("Called with nodeId=" + idText);

    // Without what the menu needs there is no menu: said once, and the request is dropped (a
    // warning in every frame until the next right click would flood the log).
    const FlowNode* node = m_Flow ? m_Flow->FindNode(id) : nullptr;
    // Stays null in each of the failing cases below, so one test afterwards covers a missing flow,
    // registry, node or definition. Holding the shared pointer keeps the definition alive while
    // its pins are listed.
    std::shared_ptr<const NodeDefinition> definition;
    if (!m_Flow || !m_NodeRegistry)
        log.Warn(std::string(kMenuPrefix) + "No current flow or node registry");
    else if (!node)
        log.Warn(std::string(kMenuPrefix) + "Node not found, nodeId=" + idText);
    else
    {
        if (debug)
            MenuDebug("Found node, type=" + node->type + ", id=" + idText);
        definition = m_NodeRegistry->GetNodeDefinition(node->type);
        if (!definition)
            log.Warn(std::string(kMenuPrefix) + "Node definition not found for type=" + node->type);
    }
    if (!definition)
    {
        m_ContextMenuPending = false;
        m_ContextMenuOpened = false;
        return;
    }

    // OpenPopup belongs to the first frame only. Called in every frame it would open the popup
    // again after each close, and the user could not dismiss the menu.
    if (m_ContextMenuOpened)
    {
        if (debug)
            MenuDebug("Popup already opened, skipping OpenPopup()");
    }
    else
    {
        const ImVec2 mouse = ImGui::GetMousePos();
        // The condition applies the position only when the popup appears, so the menu does not
        // follow the mouse. The zero pivot puts its top left corner at the pointer.
        ImGui::SetNextWindowPos(mouse, ImGuiCond_Appearing, ImVec2(0.0f, 0.0f));
        if (debug)
            MenuDebug("Setting popup position to mouse pos=(" + NodeEditor::FormatF(mouse.x) + "," +
                      NodeEditor::FormatF(mouse.y) + ")");
        ImGui::OpenPopup(kPopupId);
        if (debug)
            MenuDebug(std::string("Opened popup '") + kPopupId + "' (first time)");
        m_ContextMenuOpened = true;
    }
    if (debug)
        MenuDebug(std::string("Popup open check: ") + NodeEditor::Bool(ImGui::IsPopupOpen(kPopupId)));

    // EndPopup may be called only after BeginPopup returned true, which is why this branch returns
    // by itself.
    if (!ImGui::BeginPopup(kPopupId))
    {
        const bool open = ImGui::IsPopupOpen(kPopupId);
        if (debug)
            MenuDebug(std::string("Popup '") + kPopupId + "' failed to begin (IsPopupOpen=" + NodeEditor::Bool(open) +
                      ")");
        // A popup that did not begin but still counts as open keeps its request for the next
        // frame; one that was closed, by a click elsewhere for instance, ends it here.
        if (!open)
        {
            if (debug)
                MenuDebug("Popup not open, clearing pending state");
            m_ContextMenuPending = false;
            m_ContextMenuOpened = false;
        }
        if (debug)
            MenuDebug(std::string("Completed, pending=") + NodeEditor::Bool(m_ContextMenuPending));
        return;
    }

    if (debug)
    {
        MenuDebug(std::string("Popup '") + kPopupId + "' began successfully");
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        MenuDebug("Popup window pos=(" + NodeEditor::FormatF(pos.x) + "," + NodeEditor::FormatF(pos.y) + ")" +
                  ", size=(" + NodeEditor::FormatF(size.x) + "," + NodeEditor::FormatF(size.y) + ")" +
                  ", appearing=" + NodeEditor::Bool(ImGui::IsWindowAppearing()));
    }

    int total = 0;
    bool anyDisconnect = false;
    for (const PinGroup& group : kPinGroups)
    {
        int count = 0;
        for (const PinDefinition& pin : (*definition).*group.pins)
        {
            // For an execution input named "run" this gives "exec_in_run", while the item reads
            // "Disconnect Execution Input: run". The command has to carry the prefixed name, since
            // that is what the links store.
            const std::string flowPin = group.flowPrefix + pin.name;
            if (!IsPinConnected(id, flowPin, group.isInput))
                continue;
            const std::string label = group.label + pin.name;
            if (debug)
                MenuDebug("Adding menu item: " + label);
            ++count;
            anyDisconnect = true;
            if (ImGui::MenuItem(label.c_str()))
            {
                log.Info(std::string(kMenuPrefix) + "Menu item clicked: " + label);
                // Node, target and input are the three values DisconnectPin takes; input decides
                // which end of a link is compared.
                Command command;
                command.id = CommandId::DisconnectPin;
                command.node = id;
                command.target = flowPin;
                command.input = group.isInput;
                Ask(std::move(command));
            }
        }
        if (debug)
            MenuDebug("Added " + std::to_string(count) + group.countText);
        total += count;
    }
    if (anyDisconnect)
    {
        if (debug)
            MenuDebug("Adding separator");
        ImGui::Separator();
    }
    if (debug)
        MenuDebug("Adding 'Delete Node' menu item");
    if (ImGui::MenuItem(Tr("Delete Node")))
    {
        Command command;
        command.id = CommandId::DeleteNode;
        command.node = id;
        Ask(std::move(command));
    }
    if (debug)
    {
        MenuDebug("Total menu items added: " + std::to_string(total) +
                  ", hasAnyDisconnectOptions=" + NodeEditor::Bool(anyDisconnect));
        MenuDebug(std::string("Popup still open before EndPopup: ") + NodeEditor::Bool(ImGui::IsPopupOpen(kPopupId)));
    }
    ImGui::EndPopup();
    if (debug)
        MenuDebug(std::string("Popup '") + kPopupId + "' ended");
    // Asked again after the items were submitted, because clicking an item closes the popup in the
    // same frame. Clearing the flags now saves an extra round with a menu that is gone.
    const bool open = ImGui::IsPopupOpen(kPopupId);
    if (debug)
        MenuDebug(std::string("Popup still open after EndPopup: ") + NodeEditor::Bool(open));
    if (!open)
    {
        if (debug)
            MenuDebug("Popup closed, clearing pending state");
        m_ContextMenuPending = false;
        m_ContextMenuOpened = false;
    }
    if (debug)
        MenuDebug(std::string("Completed, pending=") + NodeEditor::Bool(m_ContextMenuPending));
}
