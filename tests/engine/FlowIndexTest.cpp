/*
 * Builds a FlowIndex over small flows and compares its lookups with what a plain scan of the nodes
 * and links would give. The index answers with pointers into the flow or with positions in
 * flow.links, so it is usable only while it still describes that flow; Matches tells whether it
 * does, and Build has to run again once it does not. The tests cover compact and widely spread
 * ids, link order, and staleness after edits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/FlowIndex.h"

namespace
{
// Fills the node vector directly, which lets a test repeat an id on purpose.
Flow FlowWithIds(const std::vector<int32_t>& ids)
{
    Flow flow;
    for (int32_t id : ids)
    {
        FlowNode node;
        node.id = id;
        flow.nodes.push_back(node);
    }
    return flow;
}

// The link's id is its position plus one, but the index reports positions: the first link has id 1
// and is reported as 0.
void Link(Flow& flow, int32_t from, const char* fromPin, int32_t to, const char* toPin)
{
    FlowLink link;
    link.id = static_cast<int32_t>(flow.links.size()) + 1;
    link.fromNode = from;
    link.fromPin = fromPin;
    link.toNode = to;
    link.toPin = toPin;
    flow.links.push_back(link);
}
} // namespace

// Dense and scattered ids take different tables; both find the first node of an id and nothing
// for an id no node has, inside or outside the range of ids.
TEST(FlowIndexTest, FindsTheFirstNodeOfEachIdWhateverTheirSpread)
{
    struct Case
    {
        std::vector<int32_t> ids;
        std::vector<int32_t> missing;
    };
    // The last row spans the full int32 range, so the distance between its ids, 4294967295, does
    // not fit in int32. The smallest value is written as a subtraction because 2147483648 is not
    // an int literal.
    const Case cases[] = {
        {{1, 2, 3, 4}, {0, 5, -1}},
        {{-3, -1, -2}, {0, -4, 1}},
        {{5, 5, 6}, {4, 7}},
        {{1, 1000000, -7, 1000000}, {0, 2, 999999, -8}},
        {{2147483647, -2147483647 - 1}, {0, 2147483646}},
    };
    for (const Case& c : cases)
    {
        Flow flow = FlowWithIds(c.ids);
        FlowIndex index;
        index.Build(flow);
        EXPECT_TRUE(index.Matches(flow));
        for (size_t i = 0; i < c.ids.size(); ++i)
        {
            size_t first = 0;
            // Works out the expected node by linear search: for {5, 5, 6} the second 5 also leads
            // to index 0.
            while (c.ids[first] != c.ids[i])
                ++first;
            EXPECT_EQ(index.FindNode(flow, c.ids[i]), &flow.nodes[first]) << c.ids[i];
        }
        for (int32_t id : c.missing)
        {
            EXPECT_EQ(index.FindNode(flow, id), nullptr) << id;
            EXPECT_EQ(index.LinksFrom(id).size(), 0u) << id;
            EXPECT_EQ(index.FirstLinkInto(flow, id, "x"), nullptr) << id;
        }
    }
}

TEST(FlowIndexTest, GroupsLinksByNodeInLinkOrder)
{
    // The same links are tested on close ids and on ids millions apart, so both kinds of table
    // must group them alike.
    for (const std::vector<int32_t>& ids : {std::vector<int32_t>{1, 2, 3}, std::vector<int32_t>{10, 5000000, -9}})
    {
        Flow flow = FlowWithIds(ids);
        Link(flow, ids[0], "exec_out_Out", ids[2], "exec_in_In");
        Link(flow, ids[1], "Value", ids[2], "A");
        Link(flow, ids[0], "exec_out_Out", ids[1], "exec_in_In");
        Link(flow, ids[0], "Value", ids[2], "A");
        Link(flow, 777, "Value", ids[2], "B"); // from a node the flow does not have
        FlowIndex index;
        index.Build(flow);

        // Begin and end come from two separate calls, which works because both refer to the same
        // stored range.
        std::vector<uint32_t> fromFirst(index.LinksFrom(ids[0]).begin(), index.LinksFrom(ids[0]).end());
        EXPECT_EQ(fromFirst, (std::vector<uint32_t>{0, 2, 3}));
        EXPECT_EQ(index.LinksFrom(ids[2]).size(), 0u);
        // Links 1 and 3 both enter pin "A" of this node; the one added first wins.
        EXPECT_EQ(index.FirstLinkInto(flow, ids[2], "A"), &flow.links[1]);
        // The source node 777 does not exist, yet the link is still found from its target.
        EXPECT_EQ(index.FirstLinkInto(flow, ids[2], "B"), &flow.links[4]);
        EXPECT_EQ(index.FirstLinkInto(flow, ids[1], "A"), nullptr);

        // Pushed straight into the vector rather than through AddNode, so the index has to notice
        // the change from the nodes themselves.
        flow.nodes.push_back(FlowNode());
        EXPECT_FALSE(index.Matches(flow));
    }
}

// A removal and an addition leave as many links as before, in the same storage: only the flow's
// structure revision tells the index that it describes links that are no longer there.
TEST(FlowIndexTest, ARemovalPlusAnAdditionMakesTheIndexStale)
{
    Flow flow;
    for (int32_t id : {1, 2, 3})
        flow.AddNode(FlowNode{id, "Step", 0, 0, {}});
    // Spare capacity keeps the vector from reallocating; new storage would give the change away
    // and the revision would go untested.
    flow.links.reserve(4);
    flow.AddLink(FlowLink{1, 1, "exec_out_Out", 2, "exec_in_In"});
    flow.AddLink(FlowLink{2, 2, "exec_out_Out", 3, "exec_in_In"});
    FlowIndex index;
    index.Build(flow);
    const FlowLink* storage = flow.links.data();

    ASSERT_TRUE(flow.RemoveLink(1));
    flow.AddLink(FlowLink{3, 1, "exec_out_Out", 3, "exec_in_In"});
    ASSERT_EQ(flow.links.data(), storage);
    ASSERT_EQ(flow.links.size(), 2u);
    EXPECT_FALSE(index.Matches(flow));

    index.Build(flow);
    EXPECT_TRUE(index.Matches(flow));
    std::vector<uint32_t> fromFirst(index.LinksFrom(1).begin(), index.LinksFrom(1).end());
    // Removing link 1 moved link 2 to position 0, so the new link out of node 1 sits at position
    // 1.
    EXPECT_EQ(fromFirst, (std::vector<uint32_t>{1}));
    EXPECT_EQ(index.FirstLinkInto(flow, 2, "exec_in_In"), nullptr);
}
