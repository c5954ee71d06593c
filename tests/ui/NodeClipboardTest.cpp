// The flow view's clipboard on plain flows: what a copy keeps, the ids and links a paste gives,
// where the copy lands, and a flow whose ids have run out.
#include "ui/NodeClipboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The largest id an int32_t can hold, 2147483647. The last test puts nodes and links at or just
// below it, so that a paste of two has too little room.
constexpr int32_t kMaxId = std::numeric_limits<int32_t>::max();

// A node made without a value gets no Value property at all rather than an empty one, because the
// entry is added only for a non-empty string.
FlowNode ClipNode(int32_t id, float x, float y, std::string value = {})
{
    FlowNode node;
    node.id = id;
    node.type = "String";
    node.x = x;
    node.y = y;
    if (!value.empty())
        node.properties["Value"] = std::move(value);
    return node;
}

// Nodes 4 and 5 linked 4 -> 5 and node 6 linked 5 -> 6.
Flow ChainOfThree()
{
    Flow flow;
    flow.AddNode(ClipNode(4, 100.0f, 100.0f, "four"));
    flow.AddNode(ClipNode(5, 300.0f, 150.0f, "five"));
    flow.AddNode(ClipNode(6, 500.0f, 200.0f));
    // Links 1 and 3 both run from node 4 to node 5, while link 2 leaves that pair. Copying nodes 4
    // and 5 must therefore keep links 1 and 3 and drop link 2.
    flow.AddLink(FlowLink{1, 4, "Value", 5, "Input"});
    flow.AddLink(FlowLink{2, 5, "Value", 6, "Input"});
    flow.AddLink(FlowLink{3, 4, "exec_out_Out", 5, "exec_in_In"});
    return flow;
}

} // namespace

TEST(NodeClipboard, CopyKeepsTheSelectedNodesAndOnlyTheLinksAmongThem)
{
    const Flow flow = ChainOfThree();
    NodeClipboard clipboard;
    // Node 5 is named before node 4, against the order in the flow, so the checks below can tell
    // selection order from flow order.
    clipboard.Copy(flow, {5, 4, 99});
    ASSERT_EQ(clipboard.Nodes().size(), 2u) << "an id the flow lacks is skipped";
    EXPECT_EQ(clipboard.Nodes()[0].id, 5) << "selection order";
    EXPECT_EQ(clipboard.Nodes()[1].properties.at("Value"), "four");
    ASSERT_EQ(clipboard.Links().size(), 2u);
    EXPECT_EQ(clipboard.Links()[0].id, 1);
    EXPECT_EQ(clipboard.Links()[1].id, 3);

    // The clipboard still holds two nodes here, so this shows that a copy replaces the old
    // contents even when there is nothing to put in their place.
    clipboard.Copy(flow, {});
    EXPECT_TRUE(clipboard.Empty()) << "an empty selection empties the clipboard";
    Flow target = ChainOfThree();
    const NodeClipboard::PasteResult result = clipboard.PasteInto(target, 0.0f, 0.0f, 1, 1);
    EXPECT_EQ(result.nodeCount, 0u);
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(target.nodes.size(), 3u) << "pasting an empty clipboard does nothing";
}

TEST(NodeClipboard, PasteGivesIdsAboveTheLargestAndRemapsTheLinksIntoAnotherFlow)
{
    const Flow source = ChainOfThree();
    NodeClipboard clipboard;
    clipboard.Copy(source, {4, 5});

    Flow target;
    target.AddNode(ClipNode(12, 0.0f, 0.0f));
    target.AddNode(ClipNode(3, 40.0f, 0.0f));
    target.AddLink(FlowLink{7, 3, "Value", 12, "Input"});
    target.nextNodeId = 2; // a stale next id is not trusted
    // The largest node id is 12 and the largest link id 7, both above the bounds of 1, so new
    // nodes start at 13 and new links at 8. Counting from the stale 2 would reach the taken id 3
    // with the second node.
    const NodeClipboard::PasteResult result = clipboard.PasteInto(target, 1000.0f, 1000.0f, 1, 1);
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.firstNodeId, 13);
    EXPECT_EQ(result.nodeCount, 2u);
    EXPECT_EQ(result.linkCount, 2u);
    ASSERT_EQ(target.nodes.size(), 4u);
    EXPECT_EQ(target.nodes[2].id, 13);
    EXPECT_EQ(target.nodes[3].id, 14);
    EXPECT_EQ(target.nodes[2].properties.at("Value"), "four") << "properties come along";
    ASSERT_EQ(target.links.size(), 3u);
    // Index 0 is the target's own link 7. Source links 1 and 3 follow as 8 and 9, with their ends
    // moved along with the nodes: 4 became 13 and 5 became 14.
    const FlowLink& data = target.links[1];
    EXPECT_EQ(data.id, 8);
    EXPECT_EQ(data.fromNode, 13);
    EXPECT_EQ(data.fromPin, "Value");
    EXPECT_EQ(data.toNode, 14);
    EXPECT_EQ(data.toPin, "Input");
    EXPECT_EQ(target.links[2].id, 9);
    EXPECT_EQ(target.links[2].fromPin, "exec_out_Out");
    EXPECT_EQ(target.nextNodeId, 15);
    EXPECT_EQ(target.nextLinkId, 10);

    // The group keeps its layout, its middle where it was asked to be.
    EXPECT_FLOAT_EQ(target.nodes[2].x, 1000.0f - 100.0f);
    // The copied nodes stand at (100, 100) and (300, 150), so their middle is (200, 125). Node 4
    // lies 100 left of it and 25 above, which puts its copy at (900, 975).
    EXPECT_FLOAT_EQ(target.nodes[2].y, 1000.0f - 25.0f);
    EXPECT_FLOAT_EQ(target.nodes[3].x - target.nodes[2].x, 200.0f);
    EXPECT_FLOAT_EQ(target.nodes[3].y - target.nodes[2].y, 50.0f);

    // Lower bounds handed in by the view win over the flow's own largest ids.
    Flow again;
    again.AddNode(ClipNode(1, 0.0f, 0.0f));
    const NodeClipboard::PasteResult bounded = clipboard.PasteInto(again, 500.0f, 500.0f, 40, 30);
    EXPECT_EQ(bounded.firstNodeId, 40);
    EXPECT_EQ(bounded.firstLinkId, 30);
}

TEST(NodeClipboard, RepeatedPastesAndADuplicateOverItsOriginalAreMovedIntoSight)
{
    Flow flow = ChainOfThree();
    NodeClipboard clipboard;
    clipboard.Copy(flow, {4, 5});
    // The middle of the copied group is (200, 125): pasting there would lay the copy on its original.
    clipboard.PasteInto(flow, 200.0f, 125.0f, 1, 1);
    clipboard.PasteInto(flow, 200.0f, 125.0f, 1, 1);
    ASSERT_EQ(flow.nodes.size(), 7u);
    for (size_t i = 0; i < flow.nodes.size(); ++i)
        for (size_t j = i + 1; j < flow.nodes.size(); ++j)
        {
            // Half a paste step along one axis is enough to count as apart. The second paste has
            // to clear the first copy as well as the originals, so all pairs are compared.
            const bool apart = std::fabs(flow.nodes[i].x - flow.nodes[j].x) >= NodeClipboard::kPasteStep / 2 ||
                               std::fabs(flow.nodes[i].y - flow.nodes[j].y) >= NodeClipboard::kPasteStep / 2;
            EXPECT_TRUE(apart) << "nodes " << flow.nodes[i].id << " and " << flow.nodes[j].id << " cover each other";
        }
    // Far from everything, a paste lands exactly centred.
    clipboard.PasteInto(flow, 5000.0f, 5000.0f, 1, 1);
    EXPECT_FLOAT_EQ(flow.nodes[7].x, 4900.0f);
    EXPECT_FLOAT_EQ(flow.nodes[7].y, 4975.0f);
}

TEST(NodeClipboard, AFlowWithoutFreeIdsRefusesThePasteAndStaysAsItWas)
{
    NodeClipboard clipboard;
    {
        // The source flow is destroyed before the first paste, so the clipboard has to own what it
        // copied; pointers into the flow would dangle.
        const Flow source = ChainOfThree();
        clipboard.Copy(source, {4, 5});
    }
    struct Case
    {
        const char* what;
        int32_t largestNode;
        int32_t largestLink;
        bool fits;
        const char* error;
    };
    // Each paste needs two node ids and two link ids. A largest node of 2147483645 leaves exactly
    // two, the last being the maximum itself; one higher leaves a single id and the whole paste is
    // refused.
    const Case cases[] = {
        {"two ids left", kMaxId - 2, 1, true, ""},
        {"one id left", kMaxId - 1, 1, false, "no free node ids above 2147483646"},
        {"the largest id taken", kMaxId, 1, false, "no free node ids above 2147483647"},
        {"one link id left", 1, kMaxId - 1, false, "no free link ids above 2147483646"},
    };
    for (const Case& c : cases)
    {
        Flow flow;
        flow.AddNode(ClipNode(c.largestNode, 0.0f, 0.0f));
        flow.AddNode(ClipNode(1, 50.0f, 0.0f));
        flow.AddLink(FlowLink{c.largestLink, 1, "Value", c.largestNode, "Input"});
        const std::string before = flow.metadata.modified;
        const uint64_t revision = flow.StructureRevision();
        const NodeClipboard::PasteResult result = clipboard.PasteInto(flow, 0.0f, 0.0f, 1, 1);
        if (c.fits)
        {
            EXPECT_TRUE(result.error.empty()) << c.what << ": " << result.error;
            EXPECT_EQ(flow.nodes.back().id, kMaxId) << c.what;
            continue;
        }
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
        // In the link case the node ids would suffice, so nodes added before the link ids were
        // checked would show up in this count.
        EXPECT_EQ(flow.nodes.size(), 2u) << c.what;
        EXPECT_EQ(flow.links.size(), 1u) << c.what;
        EXPECT_EQ(flow.StructureRevision(), revision) << c.what;
    }
}
