/*
 * Executes the Console and GetEnvironmentVariable nodes one at a time, without a flow executor,
 * and checks their log lines and the values they leave. A small bench owns the flow, session
 * state, settings and environment, builds a context from them for each call and splits the
 * captured log into messages. Because the bench keeps its state between calls, a test can add one
 * source of a value after another and see which wins. Results are checked both in the session
 * state and in the node's properties.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "nodes/system/ConsoleNodeType.h"
#include "nodes/system/GetEnvironmentVariableNodeType.h"
#include "support/LogCapture.h"

namespace
{
using Lines = std::vector<std::string>;

// A flow of several nodes run one node at a time, with settings and a flow environment.
struct Bench
{
    Flow flow;
    // Shared by all calls to Run on one bench, so a value set or published earlier is visible to
    // the next node.
    SessionState state;
    ConfigManager config;
    EnvironmentManager environment;
    std::string error;

    // Looks the node up again after adding it, so the caller gets the one stored in the flow, not
    // the local that ends with this function.
    FlowNode& Add(int32_t id, const std::string& type, std::map<std::string, std::string> properties = {})
    {
        FlowNode node;
        node.id = id;
        node.type = type;
        node.properties = std::move(properties);
        flow.AddNode(node);
        return *flow.FindNode(id);
    }
    // Does not check that either node exists, which lets a test build a link whose source is gone.
    void Link(int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
    {
        FlowLink link;
        link.fromNode = from;
        link.fromPin = fromPin;
        link.toNode = to;
        link.toPin = toPin;
        flow.AddLink(link);
    }

    // Runs the node and returns its flow log lines (without time, level and "[flow] ").
    Lines Run(BaseNodeType& type, int32_t id, bool* returned = nullptr, bool withSettings = true)
    {
        NodeExecutionContext context;
        context.node = flow.FindNode(id);
        context.flow = &flow;
        context.sessionState = &state;
        // A null pointer stands for a host without settings, a case apart from settings that turn
        // access off.
        context.config = withSettings ? &config : nullptr;
        context.environment = &environment;
        context.error = &error;
        // Created just before the call, so the text holds only what this node logs.
        LogCapture capture;
        const bool result = type.Execute(context);
        if (returned)
            *returned = result;
        Lines lines;
        const std::string text = capture.Text();
        for (size_t start = 0; start < text.size();)
        {
            // Splitting at every line feed would break up messages that contain one. Only a line
            // feed followed by the start of a time stamp ends a message, so "one\ntwo" stays
            // whole.
            size_t end = text.find("\n[20", start); // the next line's time stamp
            // The last message has no stamp after it; it runs to the end of the text, less a final
            // line feed if there is one.
            if (end == std::string::npos)
                end = text.size() - (text.back() == '\n' ? 1 : 0);
            const std::string line = text.substr(start, end - start);
            const size_t flowTag = line.find("[flow] ");
            // The tag is 7 characters long, so the message starts right after it. Lines without
            // the tag are kept whole.
            lines.push_back(flowTag == std::string::npos ? line : line.substr(flowTag + 7));
            // Steps over the line feed. After the last message this reaches or passes the end of
            // the text, which ends the loop.
            start = end + 1;
        }
        return lines;
    }
};
}

TEST(ConsoleNodeTest, WritesItsOwnTextOrEmpty)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> properties;
        std::string line;
    };
    // A missing text property and an empty one must read alike.
    const Case cases[] = {
        {"own text", {{"text", "hello"}}, "[Console] hello"},
        {"empty text", {{"text", ""}}, "[Console] (empty)"},
        {"no text", {}, "[Console] (empty)"},
        {"several lines stay one message", {{"text", "one\ntwo"}}, "[Console] one\ntwo"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.Add(1, "Console", c.properties);
        ConsoleNodeType console;
        bool returned = false;
        EXPECT_EQ(bench.Run(console, 1, &returned), Lines{c.line});
        EXPECT_TRUE(returned);
    }
}

TEST(ConsoleNodeTest, ReadsALinkedSourceUnderItsFixedOutputName)
{
    ConsoleNodeType console;
    {
        Bench bench;
        // The node's own text is never used once its input is linked, even while the source has no
        // value to give.
        bench.Add(1, "Console", {{"text", "ignored"}});
        bench.Add(2, "StringConcat", {{"Result", "by pin name"}});
        bench.Link(2, "Result", 1, "Text");
        // The link names the pin "Result" and the source has a property of that name, yet neither
        // is looked at: only the fixed output name counts.
        EXPECT_EQ(bench.Run(console, 1), Lines{"[Console] (empty)"});
        bench.flow.FindNode(2)->properties["output"] = "from property";
        EXPECT_EQ(bench.Run(console, 1), Lines{"[Console] from property"});
        // The session value wins over the property, which still holds "from property" at this
        // point.
        bench.state.SetString("node_2_Output", "from session");
        EXPECT_EQ(bench.Run(console, 1), Lines{"[Console] from session"});
    }
    {
        Bench bench;
        bench.Add(1, "Console");
        bench.Link(9, "Output", 1, "Text"); // its source was deleted
        EXPECT_EQ(bench.Run(console, 1), Lines{"[Console] (empty)"});
    }
}

TEST(ConsoleNodeTest, WorksOutAStringSourceAndPublishesItsValue)
{
    ConsoleNodeType console;
    {
        Bench bench;
        bench.Add(1, "Console");
        bench.Add(2, "String", {{"text", "abc"}});
        bench.Link(2, "Output", 1, "Text");
        // The String node is never run by the test. The console node works out its value on demand
        // and stores it in both places checked below.
        EXPECT_EQ(bench.Run(console, 1), Lines{"[Console] abc"});
        EXPECT_EQ(bench.state.GetString("node_2_Output"), "abc");
        EXPECT_EQ(bench.flow.FindNode(2)->properties.at("output"), "abc");
    }
    {
        // The String node is fed by a node whose value is a number: it reads as empty.
        Bench bench;
        bench.Add(1, "Console");
        bench.Add(2, "String", {{"text", "abc"}});
        bench.Add(3, "Integer");
        bench.Link(2, "Output", 1, "Text");
        bench.Link(3, "Output", 2, "Input");
        // Stored as a number, so reading it as a string finds nothing. The String node does not
        // fall back to its own "abc" either, because its input is linked.
        bench.state.SetNumber("node_3_Output", 42);
        EXPECT_EQ(bench.Run(console, 1), Lines{"[Console] (empty)"});
        // The default "unset" tells a key written as empty from one that was never written.
        EXPECT_EQ(bench.state.GetString("node_2_Output", "unset"), "");
        EXPECT_EQ(bench.flow.FindNode(2)->properties.at("output"), "");
    }
}

TEST(GetEnvironmentVariableNodeTest, ReadsTheFlowEnvironmentThenTheProcessOnlyWithAccessOn)
{
    // The last argument makes setenv replace a value already present in the test's environment.
    setenv("VESK_TEST_PROCESS_ONLY", "from process", 1);
    setenv("VESK_TEST_SHADOWED", "from process", 1);
    GetEnvironmentVariableNodeType node;
    const std::string disabled = "[GetEnvironmentVariable] Environment variable access is disabled. Enable it in "
                                 "vesk.ini (env_access=true)";

    struct Case
    {
        const char* name;
        bool access;
        bool settings;
        std::string variable;
        std::string value;
        std::string exists;
        Lines log;
    };
    // The two booleans are the access setting and whether settings are passed at all. With no
    // settings, access counts as off even though the first one is true.
    const Case cases[] = {
        {"access off", false, true, "VESK_TEST_PROCESS_ONLY", "", "false", {disabled}},
        {"no settings", true, false, "VESK_TEST_PROCESS_ONLY", "", "false", {disabled}},
        {"empty name", true, true, "", "", "false", {"[GetEnvironmentVariable] Variable name is empty"}},
        {"process only", true, true, "VESK_TEST_PROCESS_ONLY", "from process", "true", {}},
        {"the flow's empty value hides the process's", true, true, "VESK_TEST_SHADOWED", "", "true", {}},
        {"flow only", true, true, "VESK_TEST_FLOW_ONLY", "from flow", "true", {}},
        {"nowhere", true, true, "VESK_TEST_NOWHERE", "", "false", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.config.m_EnvAccess = c.access;
        // The flow defines this name with an empty value, which still counts as defined. The
        // lookup stops there, so the process value stays hidden and Exists is "true".
        bench.environment.Set("VESK_TEST_SHADOWED", "");
        bench.environment.Set("VESK_TEST_FLOW_ONLY", "from flow");
        bench.Add(1, "GetEnvironmentVariable", {{"VariableName", c.variable}});
        bool returned = false;
        const Lines log = bench.Run(node, 1, &returned, c.settings);
        // Refused access, an empty name and an unknown variable all count as normal ends; only
        // Exists and the log tell them apart.
        EXPECT_TRUE(returned);
        // Value is written in every case, as empty when nothing was found, so a value from an
        // earlier run cannot remain.
        EXPECT_EQ(bench.state.GetString("node_1_Value", "unset"), c.value);
        EXPECT_EQ(bench.state.GetString("node_1_Exists"), c.exists);
        EXPECT_EQ(bench.flow.FindNode(1)->properties.at("Exists"), c.exists);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        if (c.log.empty())
            EXPECT_TRUE(log.empty()) << log.front();
        else
            EXPECT_EQ(log, c.log);
    }
    // The environment belongs to the whole test process, so the variables are removed before other
    // tests run.
    unsetenv("VESK_TEST_PROCESS_ONLY");
    unsetenv("VESK_TEST_SHADOWED");
}
