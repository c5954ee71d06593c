// Link creation and node and link deletion on the canvas, and the removals other parts of the
// view share.
#include "ui/NodeEditorView.h"

#include "engine/Flow.h"
#include "ui/NodeEditor.h"

#include <algorithm>

namespace
{
// Removes every link that matches, keeping the others in order. A link is removed through the flow
// (which tells lookups built over it that it changed) when its id names it alone.
template <typename Match>
bool RemoveLinksWhere(Flow& flow, Match match)
{
    bool removed = false;
    // The index moves on only past a link that stays; after a removal the next link has slid into
    // the same place.
    for (size_t i = 0; i < flow.links.size();)
    {
        if (!match(flow.links[i]))
        {
            ++i;
            continue;
        }
        const int32_t id = flow.links[i].id;
        // Finds whether an earlier link has the same id. With ids 4, 7, 7 and only the third link
        // matching, the first 7 is at index 1, not 2, so the link is erased by position; its id
        // would point to the other one too.
        auto first =
            std::find_if(flow.links.begin(), flow.links.end(), [id](const FlowLink& link) { return link.id == id; });
        if (first == flow.links.begin() + static_cast<std::ptrdiff_t>(i))
            flow.RemoveLink(id);
        else
            flow.links.erase(flow.links.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    return removed;
}
} // namespace

// Turns what the user did on the canvas into edits of the flow: first a link being drawn, then
// queued deletions, links before nodes. Each change goes through Edit and is then reported through
// NotifyFlowModified.
void NodeEditorView::HandleInteractions()
{
    if (!m_Flow)
        return;
    if (NodeEditor::DrawNewLinkPreview(ImVec4(1.0f, 1.0f, 1.0f, 1.0f), 2.0f))
    {
        // An unregistered pin ends the frame's editing: deletions queued meanwhile wait.
        const bool unregisteredPin = [this] {
            NodeEditor::PinId p = 0;
            NodeEditor::PinId q = 0;
            if (!NodeEditor::QueryNewLink(&p, &q) || p == 0 || q == 0)
                return false;
            const PinInfo a = GetPinInfo(static_cast<int64_t>(p));
            const PinInfo b = GetPinInfo(static_cast<int64_t>(q));
            // Node id 0 stands for a pin the view does not know.
            if (a.nodeId == 0 || b.nodeId == 0)
                return true;
            if (p != q && a.isInput != b.isInput)
            {
                // A link may be drawn from either end, but the flow stores it from output to
                // input. Dragging from an input to an output makes b the source and a the target.
                const PinInfo& source = a.isInput ? b : a;
                const PinInfo& target = a.isInput ? a : b;
                const bool exists = std::any_of(m_Flow->links.begin(), m_Flow->links.end(), [&](const FlowLink& link) {
                    return link.fromNode == source.nodeId && link.fromPin == source.pinName &&
                           link.toNode == target.nodeId && link.toPin == target.pinName;
                });
                // The canvas is asked to accept only after the other tests passed, so a duplicate
                // or incompatible link is not accepted.
                if (!exists && ArePinsCompatible(static_cast<int64_t>(p), static_cast<int64_t>(q)) &&
                    NodeEditor::AcceptNewItem())
                {
                    FlowLink link;
                    link.id = m_NextLinkId++;
                    link.fromNode = source.nodeId;
                    link.fromPin = source.pinName;
                    link.toNode = target.nodeId;
                    link.toPin = target.pinName;
                    // The link is moved into the edit because the edit may be applied later, when
                    // the local one is gone. Its id was already taken from m_NextLinkId, so two
                    // waiting links cannot share one.
                    Edit([link = std::move(link)](Flow& flow) { flow.AddLink(link); });
                    NotifyFlowModified();
                }
            }
            return false;
        }();
        // The tests sit in a lambda so that each of their returns still arrives here and the
        // creation is closed.
        NodeEditor::EndCreate();
        if (unregisteredPin)
            return;
    }

    if (!NodeEditor::BeginDelete())
        return;
    NodeEditor::LinkId linkId = 0;
    while (NodeEditor::QueryDeletedLink(&linkId))
    {
        if (!NodeEditor::AcceptDeletedItem())
            continue;
        const int32_t id = static_cast<int32_t>(linkId);
        const bool known = std::any_of(m_Flow->links.begin(), m_Flow->links.end(),
                                       [id](const FlowLink& link) { return link.id == id; });
        // A link the flow no longer has causes neither an edit nor a notification.
        if (!known)
            continue;
        Edit([id](Flow& flow) { RemoveLinksWhere(flow, [id](const FlowLink& link) { return link.id == id; }); });
        NotifyFlowModified();
    }
    NodeEditor::NodeId nodeId = 0;
    while (NodeEditor::QueryDeletedNode(&nodeId))
    {
        RemoveNode(static_cast<int32_t>(nodeId));
        NotifyFlowModified();
    }
    NodeEditor::EndDelete();
}

// Removes the node from the flow and drops what the view remembers about it: pin ids, pin details,
// position and prepared rows. It does not report the flow as modified; that is left to the caller,
// as HandleInteractions does.
void NodeEditorView::RemoveNode(int32_t nodeId)
{
    // Flow::RemoveNode takes the node's links with it; repeated for a flow that holds the id twice.
    Edit([nodeId](Flow& flow) {
        while (flow.RemoveNode(nodeId))
        {
        }
    });
    // If edits are still waiting, the node may stay in the flow for some frames, and RenderNode
    // shows it faded with a note.
    if (m_Edits.Pending() > 0)
        m_NodesGoing.insert(nodeId);
    for (auto it = m_PinIds.begin(); it != m_PinIds.end();)
    {
        if (std::get<0>(it->first) == nodeId)
        {
            // The details are keyed by the pin id, so they go first, while the iterator still
            // gives that id.
            m_PinInfos.erase(it->second);
            it = m_PinIds.erase(it);
        }
        else
        {
            ++it;
        }
    }
    m_NodePositions.erase(nodeId);
    // The prepared rows hold the pin ids just erased and must not be used again.
    ForgetDrawRows();
    if (m_OnNodeDeleted)
        m_OnNodeDeleted(nodeId);
}

// Removes every link at one pin, not just one: for an input those that end there, for an output
// those that start there. The name must be the one links use, with its "exec_in_" or "exec_out_"
// prefix. The edit keeps its own copy of the name, as it may run after this call returns.
void NodeEditorView::DisconnectPin(int32_t nodeId, const std::string& pinName, bool isInput)
{
    if (!m_Flow)
        return;
    Edit([nodeId, pinName, isInput](Flow& flow) {
        RemoveLinksWhere(flow, [&](const FlowLink& link) {
            return isInput ? (link.toNode == nodeId && link.toPin == pinName)
                           : (link.fromNode == nodeId && link.fromPin == pinName);
        });
    });
    NotifyFlowModified();
}

void NodeEditorView::NotifyFlowModified()
{
    if (m_OnFlowModified)
        m_OnFlowModified();
}
