#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/Flow.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "plugins/ExecContextImpl.h"
#include "plugins/HostServicesImpl.h"
#include "support/LogCapture.h"

// The ExecContext table a plugin node's callback receives, over a node of a real flow.
class ExecContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FlowNode node;
        node.id = 4;
        node.type = "Plugin.Node";
        flow.AddNode(node);
        context.node = flow.FindNode(4);
        context.flow = &flow;
        context.sessionState = &session;
        context.error = &error;
    }
    void SetInput(const std::string& pin, const std::string& value) { context.node->properties[pin] = value; }

    Flow flow;
    SessionState session;
    std::string error;
    NodeExecutionContext context;
};

TEST_F(ExecContextTest, TypedInputsFollowTheConversionRules)
{
    ExecContextImpl impl(context);
    const ExecContext& table = *impl.GetTable();
    struct Case
    {
        std::string text;
        int64_t asInt;
        double asDouble;
        bool asBool;
    };
    const Case cases[] = {
        {" -7", -7, -7.0, false}, {"12abc", 12, 12.0, false},
        {"abc", 0, 0.0, false},   {"12345678901234567890", 0, 12345678901234567890.0, false},
        {"", 0, 0.0, false},      {"1", 1, 1.0, true},
        {"true", 0, 0.0, true},   {"yes", 0, 0.0, true},
        {"TRUE", 0, 0.0, false},  {"1e400", 1, 0.0, false},
    };
    for (const Case& c : cases)
    {
        SetInput("In", c.text);
        EXPECT_EQ(table.get_input_int(&table, "In"), c.asInt) << c.text;
        EXPECT_EQ(table.get_input_double(&table, "In"), c.asDouble) << c.text;
        EXPECT_EQ(table.get_input_bool(&table, "In"), c.asBool) << c.text;
        EXPECT_EQ(std::string(table.get_input_json(&table, "In")), c.text);
    }
    EXPECT_STREQ(table.get_input(&table, "Unset"), "");
    EXPECT_EQ(table.get_input_int(nullptr, "In"), 0);
    EXPECT_STREQ(table.get_input(&table, nullptr), "");
}

TEST_F(ExecContextTest, OutputsAreWrittenAsTextIntoSessionAndNode)
{
    ExecContextImpl impl(context);
    const ExecContext& table = *impl.GetTable();
    struct Case
    {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{0.1, "0.1"}, Case{2.0, "2"}, Case{1234567.0, "1.23457e+06"}, Case{1e20, "1e+20"}})
    {
        table.set_output_double(&table, "D", c.value);
        EXPECT_EQ(session.GetString("node_4_D", ""), c.text);
    }
    table.set_output_int(&table, "I", -42);
    table.set_output_bool(&table, "B", true);
    table.set_output(&table, "S", nullptr);
    table.set_output_json(&table, "J", "{\"a\":1}");
    EXPECT_EQ(session.GetString("node_4_I", ""), "-42");
    EXPECT_EQ(session.GetString("node_4_B", ""), "true");
    EXPECT_TRUE(session.Contains("node_4_S"));
    EXPECT_EQ(session.GetString("node_4_S", "x"), "");
    EXPECT_EQ(context.node->properties["J"], "{\"a\":1}");
}

TEST_F(ExecContextTest, PropertiesErrorsAndTheHostTable)
{
    LogCapture log;
    ExecContextImpl impl(context);
    const ExecContext& table = *impl.GetTable();
    SetInput("Label", "first");
    const char* earlier = table.get_property(&table, "Label");
    EXPECT_STREQ(earlier, "first");
    SetInput("Label", "second, and longer than the first");
    EXPECT_STREQ(table.get_property(&table, "Label"), "second, and longer than the first");
    EXPECT_STREQ(table.get_property(&table, "Missing"), "");

    table.set_error(&table, "Plugin.Node: it broke");
    EXPECT_EQ(error, "Plugin.Node: it broke");
    EXPECT_EQ(log.Count("[Plugin Node] Plugin.Node: it broke"), 1u);

    EXPECT_EQ(table.get_host_services(&table), nullptr);
    {
        HostServicesImpl host;
        EXPECT_EQ(table.get_host_services(&table), host.GetServices());
    }

    table.trigger_output(&table, "");
    EXPECT_EQ(log.Count("[Plugin Node] TriggerOutput dropped due to missing flow, node, or pin name"), 1u);
    table.trigger_output(&table, nullptr);
    EXPECT_EQ(log.Count("[Plugin Node] TriggerOutput called with invalid ExecContext or pin name"), 1u);
}

TEST_F(ExecContextTest, AListeningContextHasNoInputsButReadsTheNodesCurrentProperties)
{
    SetInput("Count", "3");
    NodeExecutionContext listening;
    listening.node = context.node;
    listening.flow = &flow;
    ExecContextImpl impl(listening, true);
    const ExecContext& table = *impl.GetTable();
    EXPECT_STREQ(table.get_input(&table, "Count"), "");
    // The flow's node list may grow (and move) while the plugin listens.
    for (int id = 10; id < 200; ++id)
    {
        FlowNode more;
        more.id = id;
        flow.AddNode(more);
    }
    flow.FindNode(4)->properties["Count"] = "5";
    EXPECT_STREQ(table.get_property(&table, "Count"), "5");
    table.set_output(&table, "Out", "ignored");
    EXPECT_FALSE(session.Contains("node_4_Out"));
}
