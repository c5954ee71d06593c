/*
 * Builds flows in memory and checks the bookkeeping Flow does as nodes, links and history entries
 * come and go. Additions push the next free ids up and removals leave them where they are, while a
 * structure revision counts the changes. Later tests cover the trimming of the history, the
 * refresh of the modified time and the rule for which strings FlowStore accepts as flow ids.
 */
#include "engine/Flow.h"
#include "engine/FlowStore.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(Flow, NewFlowHasDefaultsAndEqualUtcTimes)
{
    Flow flow;
    EXPECT_EQ(flow.version, "1.0");
    EXPECT_EQ(flow.logLevel, 2);
    EXPECT_EQ(flow.viewport.zoom, 1.0f);
    EXPECT_EQ(flow.nextNodeId, 1);
    EXPECT_EQ(flow.nextLinkId, 1);
    EXPECT_EQ(flow.metadata.created, flow.metadata.modified);
    std::tm parsed{};
    // strptime returns the first character it did not parse, so reaching the terminator proves
    // nothing trails the Z. The length of 20 also rejects unpadded fields, which strptime alone
    // would accept.
    const char* end = strptime(flow.metadata.created.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed);
    EXPECT_TRUE(end && *end == '\0' && flow.metadata.created.size() == 20) << flow.metadata.created;
}

TEST(Flow, NextIdsFollowTheLargestIdAdded)
{
    struct Case
    {
        std::vector<int32_t> ids;
        int32_t expectedNext;
    };
    // The next id is one above the largest id added, whatever the order, and never drops below 1:
    // 5 then 3 gives 6, while -4 leaves 1.
    const Case cases[] = {
        {{5, 3}, 6},
        {{-4}, 1},
        {{0}, 1},
        {{1, 1}, 2},
    };
    for (const Case& c : cases)
    {
        Flow flow;
        for (int32_t id : c.ids)
        {
            flow.AddNode(FlowNode{id, "Branch", 0, 0, {}});
            flow.AddLink(FlowLink{id, 0, "", 0, ""});
        }
        EXPECT_EQ(flow.nextNodeId, c.expectedNext) << c.ids.size();
        EXPECT_EQ(flow.nextLinkId, c.expectedNext);
        EXPECT_EQ(flow.nodes.size(), c.ids.size());
    }
}

TEST(Flow, FindNodeReturnsTheFirstMatchOrNull)
{
    Flow flow;
    flow.AddNode(FlowNode{7, "First", 0, 0, {}});
    flow.AddNode(FlowNode{7, "Second", 0, 0, {}});
    ASSERT_NE(flow.FindNode(7), nullptr);
    EXPECT_EQ(flow.FindNode(7)->type, "First");
    EXPECT_EQ(flow.FindNode(8), nullptr);
}

// Removing a node takes its links with it; every change of nodes or links moves the revision, and
// a removal that finds nothing leaves it.
TEST(Flow, RemovalsTakeTheFirstMatchAndMoveTheStructureRevision)
{
    Flow flow;
    // Id 2 appears twice so that the removal below can show that one call takes one node.
    for (int32_t id : {1, 2, 3, 2})
        flow.AddNode(FlowNode{id, "Step", 0, 0, {}});
    flow.AddLink(FlowLink{10, 1, "exec_out_Out", 2, "exec_in_In"});
    flow.AddLink(FlowLink{11, 2, "exec_out_Out", 3, "exec_in_In"});
    flow.AddLink(FlowLink{12, 1, "exec_out_Out", 3, "exec_in_In"});
    flow.AddLink(FlowLink{12, 3, "Output", 1, "Input"});
    const uint64_t added = flow.StructureRevision();
    // Four nodes and four links, one step each.
    EXPECT_EQ(added, 8u);

    EXPECT_TRUE(flow.RemoveLink(12));
    // The link from 1 to 3 went, being the first with id 12. Its namesake from 3 to 1 moved down
    // to index 2.
    ASSERT_EQ(flow.links.size(), 3u);
    EXPECT_EQ(flow.links[2].fromPin, "Output");
    // Links 10 and 11 touch node 2 and go with it, yet the whole removal counts as one revision
    // step.
    EXPECT_TRUE(flow.RemoveNode(2));
    ASSERT_EQ(flow.nodes.size(), 3u);
    EXPECT_EQ(flow.nodes[1].id, 3);
    EXPECT_EQ(flow.nodes[2].id, 2);
    ASSERT_EQ(flow.links.size(), 1u);
    EXPECT_EQ(flow.links[0].fromNode, 3);
    EXPECT_EQ(flow.StructureRevision(), added + 2);

    EXPECT_FALSE(flow.RemoveLink(99));
    EXPECT_FALSE(flow.RemoveNode(99));
    EXPECT_EQ(flow.StructureRevision(), added + 2);
    // The next ids stay where the additions left them.
    EXPECT_EQ(flow.nextNodeId, 4);
    EXPECT_EQ(flow.nextLinkId, 13);
}

TEST(Flow, HistoryKeepsTheLatestHundredEntries)
{
    Flow flow;
    for (int i = 0; i < 101; ++i)
    {
        ExecutionHistoryEntry entry;
        entry.nodeCount = i;
        flow.AddHistoryEntry(entry);
    }
    ASSERT_EQ(flow.executionHistory.size(), 100u);
    // Entries 0 to 100 were added, so the oldest, 0, was dropped from the front.
    EXPECT_EQ(flow.executionHistory.front().nodeCount, 1);
    EXPECT_EQ(flow.executionHistory.back().nodeCount, 100);
}

TEST(Flow, UpdateModifiedTimeLeavesCreatedAlone)
{
    Flow flow;
    // A date long past cannot equal the new stamp, whereas two stamps taken within one second
    // could.
    flow.metadata.created = "2001-02-03T04:05:06Z";
    flow.metadata.modified = "2001-02-03T04:05:06Z";
    flow.UpdateModifiedTime();
    EXPECT_EQ(flow.metadata.created, "2001-02-03T04:05:06Z");
    EXPECT_NE(flow.metadata.modified, "2001-02-03T04:05:06Z");
}

TEST(FlowId, OnlyOnePlainPathElementIsValid)
{
    struct Case
    {
        std::string id;
        bool valid;
    };
    // The last id is built with an explicit length, because a plain literal would end at the zero
    // byte and become the valid id "a".
    const Case cases[] = {
        {"my-flow", true}, {"My Flow 2", true}, {"..hidden", true}, {"", false},      {".", false},
        {"..", false},     {"a/b", false},      {"/etc", false},    {"flow/", false}, {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlowStore::IsValidId(c.id), c.valid) << c.id;
}
