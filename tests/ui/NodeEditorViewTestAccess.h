#pragma once

#include "ui/NodeEditorView.h"

// Reaches the flow view's tables for the tests; a friend of NodeEditorView.
struct NodeEditorViewTestAccess
{
    static NodeEditorContext* Context(NodeEditorView& view) { return view.m_Context; }
    static const std::map<int32_t, NodePositionEntry>& Positions(const NodeEditorView& view)
    {
        return view.m_NodePositions;
    }
    static int32_t NextLinkId(const NodeEditorView& view) { return view.m_NextLinkId; }
    static bool HasPendingNode(const NodeEditorView& view) { return view.m_HasPendingNode; }
    // Nodes deleted while a run holds the flow, drawn as going.
    static const std::set<int32_t>& NodesGoing(const NodeEditorView& view) { return view.m_NodesGoing; }
    // What the inline editor of a value node shows.
    static std::string ValueFieldText(NodeEditorView& view, const std::string& type, int32_t nodeId)
    {
        const std::string property = type == "Integer" || type == "Float" ? "value" : "text";
        return view.m_ValueFields.fields[{nodeId, property}].text;
    }
};
