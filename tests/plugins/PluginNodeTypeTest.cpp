/*
 * Follows plugin node types from the descriptor a plugin registers, through the NodeRegistry, to
 * their execution in a flow. The fixture loads test plugins with a PluginManager, registers their
 * nodes into the harness's registry, runs small flows and reads pin values back from the
 * executor's session state. The bridge tests at the end need no plugin library: they call the API
 * table or the bridge's static functions directly with hand-made descriptors and check handles,
 * pin type ids and defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FlowExecutor.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"
#include "plugins/CurrentPluginContext.h"
#include "plugins/NodeRegistryBridge.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginNodeType.h"
#include "plugins/PluginTestSupport.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"

class PluginFlow : public ::testing::Test
{
protected:
    // Uses the id as directory name too. Loading does not register node types, so a test calls
    // RegisterPluginNodes afterwards. ASSERT_TRUE needs a void function, hence no return value.
    void Load(const std::string& id, const std::string& library)
    {
        folder.Install(id, library, PluginFolder::Manifest(id));
        ASSERT_TRUE(manager.LoadPlugin(id));
    }
    void SetUp() override
    {
        manager.Initialize(folder.Plugins().string(), folder.Cache().string(), folder.Flows().string());
    }
    // Outputs are kept as text under a key made of node id and pin: node 2 with "Quotient" is read
    // from "node_2_Quotient". The default "<unset>" tells a pin that was not written from one
    // holding empty text.
    std::string Output(int32_t node, const std::string& pin)
    {
        return harness.executor.GetSessionState().GetString("node_" + std::to_string(node) + "_" + pin, "<unset>");
    }

    // The harness is declared before the manager, and so destroyed after it, because the manager
    // removes node types from the harness's registry when plugins go.
    LogCapture log;
    FlowHarness harness;
    PluginFolder folder;
    PluginManager manager;
};

namespace
{
// A harness whose registry also holds the node types of the given test plugins.
} // namespace

TEST_F(PluginFlow, DescriptorBecomesADefinitionAndAHandler)
{
    Load("math", "test_plugin_nodes");
    manager.RegisterPluginNodes(&harness.registry);
    const auto definition = harness.registry.GetNodeDefinition("PluginMath.Divide");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->name, "Divide");
    EXPECT_EQ(definition->category, "Plugin Math");
    EXPECT_EQ(definition->color, (std::vector<int32_t>{10, 20, 30}));
    ASSERT_EQ(definition->inputs.size(), 2u);
    EXPECT_EQ(definition->inputs[1].name, "B");
    EXPECT_EQ(definition->inputs[1].type, "float");
    EXPECT_EQ(definition->outputs.size(), 6u);
    EXPECT_EQ(definition->executionInputs.size(), 1u);
    EXPECT_EQ(definition->executionOutputs[0].name, "Out");
    EXPECT_EQ(definition->icon, "") << "the registry's definition keeps no icon";
    // The cast shows that the registered handler is the plugin adapter. It keeps its own full
    // definition, which is why the icon is found here and not in the registry's copy.
    auto handler = std::dynamic_pointer_cast<PluginNodeType>(harness.registry.GetExecutionHandler("PluginMath.Divide"));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetDefinition().icon, "divide-icon");
    EXPECT_EQ(handler->GetPluginId(), "math");
    EXPECT_FALSE(handler->IsEventNode());
    EXPECT_TRUE(log.Count("Registered plugin node: Divide (PluginMath.Divide)") == 1);

    manager.Shutdown();
    EXPECT_EQ(harness.registry.GetNodeDefinition("PluginMath.Divide"), nullptr);
    EXPECT_EQ(harness.registry.GetExecutionHandler("PluginEvents.Ticker"), nullptr);
}

TEST_F(PluginFlow, UnloadingOnePluginRemovesItsNodeTypesFirst)
{
    Load("math", "test_plugin_nodes");
    Load("t", "test_plugin_throwing");
    manager.RegisterPluginNodes(&harness.registry);
    // The handlers lead to functions inside the plugin's library, so they have to leave the
    // registry before that library is unloaded.
    EXPECT_TRUE(manager.UnloadPlugin("math"));
    EXPECT_EQ(harness.registry.GetExecutionHandler("PluginMath.Divide"), nullptr);
    EXPECT_EQ(harness.registry.GetNodeDefinition("PluginEvents.Ticker"), nullptr);
    EXPECT_NE(harness.registry.GetExecutionHandler("Throwing.Explode"), nullptr) << "other plugins keep theirs";
}

TEST_F(PluginFlow, PluginNodeRunsInAFlowWithTypedInputsOutputsAndAnError)
{
    Load("math", "test_plugin_nodes");
    manager.RegisterPluginNodes(&harness.registry);
    Flow& flow = harness.NewFlow("divide");
    harness.AddNode(flow, 1, "Step");
    // B comes from the node's own property, while A arrives over the data link from node 3. Both
    // start as text and are converted to the pin type: 7 / 2 gives "3.5", which is not whole.
    harness.AddNode(flow, 2, "PluginMath.Divide", {{"B", "2"}, {"Label", "half"}});
    harness.AddNode(flow, 3, "Value", {{"Value", "7"}});
    harness.Exec(flow, 1, "Out", 2);
    harness.Data(flow, 3, "Output", 2, "A");
    ASSERT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(Output(2, "Quotient"), "3.5");
    EXPECT_EQ(Output(2, "IsWhole"), "false");
    EXPECT_EQ(Output(2, "Label"), "half");
    EXPECT_EQ(Output(2, "Calls"), "1");
    ASSERT_TRUE(harness.Run(flow, 1));
    EXPECT_EQ(Output(2, "Calls"), "2") << "the node keeps its plugin instance";

    // Changes the same flow object in place, so the next run divides by zero. The plugin's message
    // must reach the run's error and the log, the latter once.
    flow.FindNode(2)->properties["B"] = "0";
    const RunOutcome divided = harness.Run(flow, 1);
    EXPECT_FALSE(divided);
    EXPECT_EQ(Output(2, "Success"), "false");
    EXPECT_NE(divided.error.find("PluginMath.Divide: division by zero"), std::string::npos) << divided.error;
    EXPECT_TRUE(log.Count("[Plugin Node] PluginMath.Divide: division by zero") == 1);
}

TEST_F(PluginFlow, NodesWithTheSameIdInTwoFlowsHaveTheirOwnInstances)
{
    Load("math", "test_plugin_nodes");
    manager.RegisterPluginNodes(&harness.registry);
    for (const char* id : {"first", "second"})
    {
        Flow& flow = harness.NewFlow(id);
        harness.AddNode(flow, 1, "Step");
        harness.AddNode(flow, 3, "PluginMath.Divide", {{"A", "1"}, {"B", "1"}});
        harness.Exec(flow, 1, "Out", 3);
        ASSERT_TRUE(harness.Run(flow, 1));
        // Both flows use node id 3. An instance looked up by node id alone would be shared, and
        // the second flow would report 2.
        EXPECT_EQ(Output(3, "Calls"), "1") << id;
    }
}

// Each run of a freshly loaded flow (as MCP and cron runs load them) gets a fresh instance, also
// when the new flow object lands at the address of the one freed before it, and the instances of
// a flow go with it.
TEST_F(PluginFlow, InstancesBelongToTheFlowObjectAndGoWithIt)
{
    Load("math", "test_plugin_nodes");
    manager.RegisterPluginNodes(&harness.registry);
    Flow& saved = harness.NewFlow("fresh");
    harness.AddNode(saved, 1, "Step");
    harness.AddNode(saved, 2, "PluginMath.Divide", {{"A", "1"}, {"B", "1"}});
    harness.Exec(saved, 1, "Out", 2);
    const std::string file = saved.directory + "/flow.json";
    ASSERT_TRUE(Flow::SaveToFile(&saved, file));
    for (int run = 0; run < 4; ++run)
    {
        SCOPED_TRACE(run);
        // The flow is freed at the end of each pass, so the next one may get the same address. An
        // instance left behind under that address would make Calls read 2, and one left under
        // another address would raise Live.
        std::unique_ptr<Flow> flow = Flow::LoadFromFile(file);
        ASSERT_NE(flow, nullptr);
        ASSERT_TRUE(harness.Run(*flow, 1));
        EXPECT_EQ(Output(2, "Calls"), "1");
        EXPECT_EQ(Output(2, "Live"), "1") << "only this flow's instance is alive";
    }
}

TEST_F(PluginFlow, ThrowingNodeFailsTheNodeAndHooksOnlyLog)
{
    Load("t", "test_plugin_throwing");
    manager.RegisterPluginNodes(&harness.registry);
    auto handler = std::dynamic_pointer_cast<PluginNodeType>(harness.registry.GetExecutionHandler("Throwing.Explode"));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(harness.registry.GetNodeDefinition("Throwing.Explode")->category, "Plugin");
    Flow& flow = harness.NewFlow("explode");
    harness.AddNode(flow, 5, "Throwing.Explode");
    FlowNode* node = flow.FindNode(5);
    SessionState session;
    std::string error;
    // Built by hand to call the handler without the executor. It carries just what Execute needs
    // to report a failure: node, flow, session and a place for the error text.
    NodeExecutionContext context;
    context.node = node;
    context.flow = &flow;
    context.sessionState = &session;
    context.error = &error;
    const std::string expected =
        "Plugin node execution threw exception (plugin='t', typeId=" + std::to_string(handler->GetHandle()) +
        "): node broke";
    EXPECT_FALSE(handler->Execute(context));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(log.Count(expected), 1u);

    error.clear();
    // Unlike a throw in Execute, one in a hook does not touch the error text and goes to the log
    // alone.
    handler->OnPostExecute(context, true);
    EXPECT_EQ(error, "");
    EXPECT_EQ(log.Count("PluginNodeType::OnPostExecute: plugin 't' threw exception: post broke"), 1u);
    handler->OnPreExecute(context); // no slot: nothing happens
    EXPECT_FALSE(manager.FindPlugin("t")->faulted) << "node callbacks never fault the plugin";
    // The id of the running plugin is set for the length of a callback and must be cleared again
    // even when the callback ends by throwing.
    EXPECT_EQ(GetCurrentPluginId(), "");

    NodeExecutionContext withoutNode;
    EXPECT_FALSE(handler->Execute(withoutNode));
}

namespace
{
void* CountingCreate()
{
    static int instances = 0;
    // Each call returns the address of the same static counter: a non-null instance pointer with
    // nothing to free.
    return &++instances;
}
bool NoExecute(void*, const ExecContext*) { return true; }
const NodeOps kOps = {CountingCreate, nullptr, {nullptr}, NoExecute, nullptr, nullptr, nullptr, nullptr};
} // namespace

TEST(NodeRegistryBridgeTest, PinTypesHandlesAndUnregistering)
{
    LogCapture log;
    NodeRegistry registry;
    NodeRegistryBridge bridge(&registry);
    const NodeRegistryAPI& api = *bridge.GetApi();

    struct PinCase
    {
        const char* name;
        uint64_t id;
    };
    EXPECT_EQ(api.register_pin_type("vector"), 1000u);
    // Registering a name again returns its first id and logs nothing new, so the next new name
    // gets 1001 and no number is skipped.
    EXPECT_EQ(api.register_pin_type("vector"), 1000u);
    EXPECT_EQ(api.register_pin_type("matrix"), 1001u);
    EXPECT_EQ(log.Count("Registered custom pin type: vector (id=1000)"), 1u);
    // Lookup is case-sensitive, so "String" is unknown although "string" is 1. Unknown names and
    // null both give 0, which is therefore no valid pin type id.
    const PinCase pins[] = {{"string", 1}, {"String", 0},    {"execution", 100}, {"path", 7},
                            {"number", 0}, {"vector", 1000}, {nullptr, 0}};
    for (const PinCase& pin : pins)
        EXPECT_EQ(api.get_pin_type_id(pin.name), pin.id) << (pin.name ? pin.name : "null");

    // The two numbers are direction and is_execution, given odd values on purpose: "Flag" with 0
    // and 2 must become a data input, "Result" with 7 and 0 an output.
    const PinDescriptor descriptorPins[] = {{"Flag", "boolean", 0, 2, nullptr}, {"Result", "json", 7, 0, nullptr}};
    NodeDescriptor descriptor{"Node A", nullptr, "Test.A", descriptorPins, 2, 0, nullptr, nullptr};
    EXPECT_EQ(api.register_node(&descriptor, &kOps), 1u);
    // Handles start at 1, so 0 reports a refused registration. The descriptor without a name and
    // the call without operations are refused with different messages.
    NodeDescriptor unnamed{nullptr, nullptr, "Test.Bad", nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(api.register_node(&unnamed, &kOps), 0u);
    EXPECT_EQ(api.register_node(&descriptor, nullptr), 0u);
    EXPECT_EQ(log.Count("RegisterNode: missing name or unique_name"), 1u);
    EXPECT_EQ(log.Count("RegisterNode: invalid parameters"), 1u);
    NodeDescriptor second{"Node B", "Cat", "Test.B", nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(api.register_node(&second, &kOps), 2u) << "failed calls use up no handle";

    const auto definition = registry.GetNodeDefinition("Test.A");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->category, "Plugin");
    EXPECT_EQ(definition->inputs.size(), 1u) << "is_execution 2 is a data pin";
    EXPECT_EQ(definition->outputs.size(), 1u) << "any direction but 0 is an output";
    EXPECT_EQ(definition->color, (std::vector<int32_t>{100, 150, 200}));

    api.unregister_node(1);
    EXPECT_EQ(registry.GetNodeDefinition("Test.A"), nullptr);
    EXPECT_EQ(log.Count("Unregistered plugin node type: 1"), 1u);
    // A handle that is already gone is ignored without a second log line, so the count stays at 1.
    api.unregister_node(1);
    EXPECT_EQ(log.Count("Unregistered plugin node type: 1"), 1u);

    // A plugin type may take a built-in's id; unregistering leaves the id empty.
    NodeDescriptor replacing{"Step", nullptr, "Sequence", nullptr, 0, 0, nullptr, nullptr};
    registry.RegisterNodeDefinition(std::make_shared<const NodeDefinition>(NodeDefinition{.type = "Sequence"}));
    EXPECT_EQ(api.register_node(&replacing, &kOps), 3u);
    EXPECT_EQ(registry.GetNodeDefinition("Sequence")->name, "Step");
    // Removes what is still registered, handles 2 and 3, without the caller naming them.
    bridge.UnregisterAll();
    EXPECT_EQ(registry.GetNodeDefinition("Sequence"), nullptr);
    EXPECT_EQ(registry.GetNodeDefinition("Test.B"), nullptr);
    EXPECT_EQ(api.get_pin_type_id("matrix"), 1001u) << "pin types stay";
}

TEST(NodeRegistryBridgeTest, NoBridgeMeansNoRegistration)
{
    // The static functions work through whichever bridge currently exists, and here there is none.
    // Registration then returns 0, while built-in pin types can still be looked up.
    const NodeDescriptor descriptor{"A", nullptr, "Test.A", nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(NodeRegistryBridge::RegisterNode(&descriptor, &kOps), 0u);
    EXPECT_EQ(NodeRegistryBridge::RegisterPinType("vector"), 0u);
    EXPECT_EQ(NodeRegistryBridge::GetPinTypeId("json"), 5u);
}
