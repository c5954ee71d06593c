/*
 * Calls node types from scripts as functions such as Math.add and checks how arguments, results
 * and failures cross between Luau and the nodes. Most tests send one expression through Answer,
 * which runs it in a ScriptWorld and returns the result or the error as text. Others check which
 * node types are left out, when the functions appear, and how MakeNodeFunctionName derives a name
 * from a node type.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "scripting/ScriptNodeFunctions.h"
#include "scripting/ScriptWorld.h"

namespace
{
using Values = ScriptWorld::Values;

// A nil result leaves the output unset and comes back as empty text, so expressions that expect
// nil wrap it in tostring.
std::string Answer(ScriptWorld& world, const std::string& expression)
{
    Values outputs;
    if (const Status status = world.RunScript("outputs.r = " + expression, outputs); !status)
        return "error: " + status.Error();
    return outputs["r"];
}
} // namespace

TEST(ScriptNodeFunctions, CallBuiltInNodeTypesWithPositionalOrNamedInputs)
{
    ScriptWorld world;
    struct Case
    {
        const char* expression;
        const char* result;
    };
    // An input left out of a named call counts as 0 in Math.add, and surplus arguments or unknown
    // names are ignored. In the concat case 0.1 + 0.2 becomes "0.30000000000000004" and 1e21
    // becomes "1e+21", joined without a separator. A table passed to a JSON pin has its key 2
    // turned into "2", its function member dropped and its empty table written as {}.
    const Case cases[] = {
        {"Math.add(2, 3)", "5"},
        {"type(Math.add(2, 3))", "number"},
        {"Math.add({A = 40})", "40"},
        {"Math.add({B = 2, Unrelated = 1})", "2"},
        {"Math.sub(10, 4, 'ignored')", "6"},
        {"tostring(Math.subtract)", "nil"},
        // Numbers reach a text pin as the shortest text that reads back, an integer pin truncated.
        {"String.concat(0.1 + 0.2, 1e21)", "0.300000000000000041e+21"},
        {"String.left('abcdef', 2.9)", "ab"},
        {"String.concat(true, nil)", "true"},
        {"type(Data[''])", "function"},
        {"JSON.loadJsonString({Json = {x = 1, [2] = 'two', nested = {}, f = print}}).Data",
         R"({"2":"two","nested":{},"x":1})"},
        {"tostring(JSON.loadJsonString('[1]').Success)", "true"},
        {"Semver.parse('1.2.3-beta').Minor + 1", "3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Answer(world, c.expression), c.result);
    }
}

TEST(ScriptNodeFunctions, AFailingNodeRaisesItsOwnErrorText)
{
    ScriptWorld world;
    const std::string answer = Answer(world, "JSON.loadJsonString('{broken')");
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    EXPECT_NE(answer.find("Node execution failed: LoadJsonString: "), std::string::npos) << answer;
    // A node that works in the flow's directory finds none and fails in its own way.
    const std::string file = Answer(world, "getfenv(0)['File Operations'].loadJsonFile('x.json')");
    EXPECT_NE(file.find("Node execution failed: LoadJsonFile"), std::string::npos) << file;
}

TEST(ScriptNodeFunctions, LeaveOutFlowControlEventsAndResults)
{
    ScriptWorld world;
    for (const char* excluded : {"Branch", "Sequence", "Foreach", "DoN", "ButtonEvent", "CronEvent", "MCPTriggered",
                                 "OpenAITriggered", "Success", "Failed", "TriggerFlow"})
    {
        SCOPED_TRACE(excluded);
        const auto definition = world.registry.GetNodeDefinition(excluded);
        // The type must exist in the registry; otherwise a misspelt name would also give "nil" and
        // the check would prove nothing.
        ASSERT_NE(definition, nullptr);
        // The expression gives "nil" both when the category has no table and when its table lacks
        // the function.
        const std::string lookup = "(function() local t = getfenv(0)['" + definition->category +
                                   "']; return "
                                   "tostring(t and t['" +
                                   MakeNodeFunctionName(excluded) + "']) end)()";
        EXPECT_EQ(Answer(world, lookup), "nil");
    }
}

TEST(ScriptNodeFunctions, ANodeWithoutOutputsReturnsNothingAndOutputsLandInTheSession)
{
    ScriptWorld world;
    const char* set = "getfenv(0)['Session State'].sessionStateSet{Key = 'k', Value = 'v'}";
    // select('#', ...) counts the values returned, so "1nil" means the call gives one value and
    // that value is nil.
    EXPECT_EQ(Answer(world, std::string("select('#', ") + set + ") .. tostring(" + set + ")"), "1nil");
    EXPECT_EQ(world.executor.GetSessionState().GetString("k"), "v");
    EXPECT_EQ(Answer(world, "Math.add(1, 1)"), "2");
    // A node called from a script runs under the id -1, which becomes part of the session key for
    // its output.
    EXPECT_EQ(world.executor.GetSessionState().GetString("node_-1_Result"), "2");
}

TEST(ScriptNodeFunctions, AppearOnceARegistryIsSet)
{
    ScriptWorld world;
    LuauScriptExecutor engine;
    SessionState session;
    engine.Initialize();
    NodeExecutionContext context;
    context.sessionState = &session;
    Values outputs;
    ASSERT_TRUE(engine.Execute(context, "outputs.r = tostring(Math)", {}, outputs));
    EXPECT_EQ(outputs["r"], "nil");
    // The same engine picks up the functions on its next run, with no second Initialize.
    engine.SetNodeRegistry(&world.registry);
    ASSERT_TRUE(engine.Execute(context, "outputs.r = Math.add(2, 3)", {}, outputs));
    EXPECT_EQ(outputs["r"], "5");
}

TEST(ScriptNodeFunctions, NamesDropOneKnownPrefixAndLowerTheFirstLetter)
{
    struct Case
    {
        const char* type;
        const char* name;
    };
    // Only one prefix is removed: "MathStringThing" loses "Math" and keeps "String". "String" is
    // all prefix and leaves an empty name, so the lowering step must cope with empty text. After
    // "OpenAI" the first character is an underscore, so the C behind it stays upper case.
    const Case cases[] = {
        {"MathAdd", "add"},
        {"StringToJson", "toJson"},
        {"CryptoHash", "hash"},
        {"GitClone", "clone"},
        {"SemverParse", "parse"},
        {"OpenAI_ChatCompletion", "_ChatCompletion"},
        {"LoadJsonFile", "loadJsonFile"},
        {"GetEnvironmentVariable", "getEnvironmentVariable"},
        {"String", ""},
        {"MathStringThing", "stringThing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeNodeFunctionName(c.type), c.name) << c.type;
}
