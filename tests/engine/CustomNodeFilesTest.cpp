/*
 * Writes node definition files into a temporary flows directory, loads them through NodeRegistry
 * and checks which types appear, with which fields, and what is logged. The CustomNodes fixture
 * pairs one TempDir with one registry that already holds the built-in types; a test writes files,
 * calls Load, then looks types up by name. Global files lie under nodes/, a flow's own files under
 * the flow id's nodes/ directory. Tests that check messages declare their LogCapture before the
 * registry, so it also sees what loading logs. The registry keeps state between loads, which the
 * tests that load twice depend on.
 */
#include "engine/BuiltinNodeList.h"
#include "engine/JsonNodeLoader.h"
#include "engine/NodeRegistry.h"
#include "engine/YamlNodeLoader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace
{
// Expected wherever a file gives no colour or an unusable one, so it has to change together with
// the loaders' default.
const std::vector<int32_t> kDefaultColor{100, 150, 200};

// A registry with the YAML loader, loading the global nodes directory of a temporary flows directory.
struct CustomNodes
{
    TempDir flows;
    NodeRegistry registry;

    // The built-in types go in first, so a custom file that reuses one of their names, such as
    // Branch, meets an existing entry.
    CustomNodes()
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        registry.Initialize(EngineNodeEntries());
    }
    // The path is taken below nodes/ and may name subdirectories. Files of a single flow have to
    // be written through flows.WriteFile instead.
    void Write(const std::string& relative, const std::string& content)
    {
        flows.WriteFile("nodes/" + relative, content);
    }
    // With an empty flow id only the global directory is loaded; otherwise the flow's directory
    // follows it and its definitions win.
    void Load(const std::string& flowId = "") { registry.LoadCustomNodes(flows.Path().string(), flowId); }
    // Gives null for a type that is not registered, so tests assert on the result before they read
    // its fields.
    std::shared_ptr<const NodeDefinition> Get(const std::string& type) { return registry.GetNodeDefinition(type); }
};
}

TEST(CustomNodeFiles, JsonDefinitionFillsEveryFieldButExecutionPins)
{
    CustomNodes nodes;
    // Mixes good values with odd ones: a fractional colour part, an unknown key, a pin that is
    // only a string and a pin without a type. None of them may make the loader refuse the file.
    nodes.Write("greet.json", R"({
        "type": "Greet", "name": "Greet Someone", "category": "Custom/Text", "script": "greet.lua",
        "icon": "wave", "color": [10, 20.9, 30], "unknown": [1, 2],
        "inputs": [{"name": "Who", "type": "string"}, "not a pin", {"name": "Times"}],
        "outputs": [{"name": "Greeting", "type": "string"}],
        "executionInputs": [{"name": "In"}]
    })");
    nodes.Load();
    auto definition = nodes.Get("Greet");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->name, "Greet Someone");
    EXPECT_EQ(definition->category, "Custom/Text");
    EXPECT_EQ(definition->script, "greet.lua");
    EXPECT_EQ(definition->icon, "wave");
    // The fraction is cut off, not rounded: 20.9 becomes 20, not 21.
    EXPECT_EQ(definition->color, (std::vector<int32_t>{10, 20, 30}));
    // The string "not a pin" still takes a slot, as a pin with empty name and type. Later pins
    // therefore keep their position, and "Times" is at index 2.
    ASSERT_EQ(definition->inputs.size(), 3u);
    EXPECT_EQ(definition->inputs[0].name, "Who");
    EXPECT_EQ(definition->inputs[0].type, "string");
    EXPECT_EQ(definition->inputs[1].name, "");
    EXPECT_EQ(definition->inputs[1].type, "");
    EXPECT_EQ(definition->inputs[2].type, "");
    ASSERT_EQ(definition->outputs.size(), 1u);
    // The file does list an execution input, but the JSON loader leaves that key out. The YAML
    // loader reads it.
    EXPECT_TRUE(definition->executionInputs.empty());
    // Built-in categories come first; the file adds its own at the end.
    EXPECT_EQ(nodes.registry.GetCategories().back(), "Custom/Text");
}

// A definition file declares which pins carry secrets; nothing else makes a pin secret.
TEST(CustomNodeFiles, PinsAreSecretOnlyWhenTheirDefinitionSaysSo)
{
    CustomNodes nodes;
    // Here "yes" is a JSON string, not a boolean, so Key must stay an ordinary pin.
    nodes.Write("login.json", R"({"type": "JsonLogin", "inputs": [
        {"name": "Password", "type": "string", "secret": true}, {"name": "Token"},
        {"name": "Key", "secret": "yes"}, {"name": "Plain", "secret": true}],
        "outputs": [{"name": "Session", "secret": true}]})");
    // The same pins in the same order as the JSON file, because one set of checks serves both. In
    // YAML a bare yes reads as boolean true, so Plain is secret, while maybe is no boolean and
    // leaves Key ordinary.
    nodes.Write("login.yaml", R"(type: YamlLogin
inputs:
  - name: Password
    secret: true
  - name: Token
  - name: Key
    secret: maybe
  - name: Plain
    secret: yes
outputs:
  - name: Session
    secret: true
)");
    nodes.Load();
    for (const char* type : {"JsonLogin", "YamlLogin"})
    {
        SCOPED_TRACE(type);
        auto definition = nodes.Get(type);
        ASSERT_NE(definition, nullptr);
        ASSERT_EQ(definition->inputs.size(), 4u);
        EXPECT_TRUE(definition->inputs[0].secret);
        EXPECT_FALSE(definition->inputs[1].secret) << "a name alone says nothing";
        EXPECT_FALSE(definition->inputs[2].secret) << "only a boolean declares";
        EXPECT_TRUE(definition->inputs[3].secret);
        ASSERT_EQ(definition->outputs.size(), 1u);
        EXPECT_TRUE(definition->outputs[0].secret);
    }
}

TEST(CustomNodeFiles, JsonTextAfterTheFirstValueIsNotExamined)
{
    CustomNodes nodes;
    // The object is complete at its closing brace and loading stops there. Parsing the whole text
    // as one JSON document would refuse this file.
    nodes.Write("trailing.json", R"({"type": "Trailing"} this is not JSON)");
    nodes.Load();
    EXPECT_NE(nodes.Get("Trailing"), nullptr);
}

TEST(CustomNodeFiles, YamlDefinitionReadsScalarsPinsAndExecutionPins)
{
    CustomNodes nodes;
    // Lies two directories below nodes/, so the test also shows that subdirectories are searched.
    nodes.Write("sub/deeper/check.yaml", R"(type: Check
name:
category: 42
color: [1, 2, 3]
inputs:
  - name: Value
  - ~
  - [nested]
outputs: {name: NotASequence}
executionInputs:
  - name: In
executionOutputs:
  - name: Done
  - name: Custom
    type: exec
)");
    nodes.Load();
    auto definition = nodes.Get("Check");
    ASSERT_NE(definition, nullptr);
    // An empty value is a YAML null, and it is read as the text "null" rather than as an empty
    // string.
    EXPECT_EQ(definition->name, "null");
    // An unquoted number is accepted as text here, whereas the JSON loader refuses a number where
    // it wants a string.
    EXPECT_EQ(definition->category, "42");
    EXPECT_EQ(definition->color, (std::vector<int32_t>{1, 2, 3}));
    // Neither the null pin nor the [nested] pin is a map, yet each gives an empty pin and keeps
    // its place. A pin that is a plain scalar fails the whole file instead, as the scalarpin.yaml
    // case further down shows.
    ASSERT_EQ(definition->inputs.size(), 3u);
    EXPECT_EQ(definition->inputs[0].name, "Value");
    EXPECT_EQ(definition->inputs[0].type, "");
    EXPECT_EQ(definition->inputs[1].name, "");
    EXPECT_EQ(definition->inputs[2].name, "");
    // The outputs are a map rather than a sequence, so they are passed over without failing the
    // file.
    EXPECT_TRUE(definition->outputs.empty());
    ASSERT_EQ(definition->executionInputs.size(), 1u);
    // An execution pin without a type gets "execution", while an ordinary pin keeps an empty type.
    // A type that is written out stays, as "exec" does below.
    EXPECT_EQ(definition->executionInputs[0].type, "execution");
    ASSERT_EQ(definition->executionOutputs.size(), 2u);
    EXPECT_EQ(definition->executionOutputs[0].name, "Done");
    EXPECT_EQ(definition->executionOutputs[1].type, "exec");
}

// A file that yields no type name is still registered, under the empty name and with default
// fields.
TEST(CustomNodeFiles, TopLevelShapesThatAreNotMapsGiveDefaults)
{
    struct Case
    {
        const char* file;
        const char* content;
    };
    // Arrays, sequences and an empty file count as a definition with nothing set. A top-level YAML
    // scalar does not: it is an error, covered by the scalar.yaml case below.
    const Case cases[] = {
        {"array.json", "[1, 2]"},
        {"untyped.json", R"({"name": "No Type"})"},
        {"empty.yaml", ""},
        {"sequence.yml", "- a\n- b\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // A fresh registry for each case, since all four register under the same empty name and a
        // later case could otherwise pass on an earlier file's definition.
        CustomNodes nodes;
        nodes.Write(c.file, c.content);
        nodes.Load();
        auto definition = nodes.Get("");
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->color, kDefaultColor);
        EXPECT_TRUE(definition->inputs.empty());
    }
}

// A colour is three numbers clamped to 0..255; any other shape keeps the default.
TEST(CustomNodeFiles, ColourIsUsedOnlyAsExactlyThreeNumbers)
{
    // One colour spelled in each format's own syntax, with the single result both loaders must
    // give.
    struct Case
    {
        const char* json;
        const char* yaml;
        std::vector<int32_t> expected;
    };
    // In the second row -5 rises to 0, 300 drops to 255 and 1.9 loses its fraction to give 1. The
    // 1e12 row is beyond the int32_t range, so clamping has to happen before the value is
    // narrowed. One element of the wrong kind discards the whole colour, not just that part.
    const Case cases[] = {
        {"[10, 20, 30]", "[10, 20, 30]", {10, 20, 30}},
        {"[-5, 300, 1.9]", "[-5, 300, 1.9]", {0, 255, 1}},
        {"[1e12, 0, 0]", "[1e12, 0, 0]", {255, 0, 0}},
        {"[]", "[]", kDefaultColor},
        {"[1, 2]", "[1, 2]", kDefaultColor},
        {"[1, 2, 3, 4]", "[1, 2, 3, 4]", kDefaultColor},
        {"[1, true, 3]", "[1, true, 3]", kDefaultColor},
        {"[1, \"red\", 3]", "[1, red, 3]", kDefaultColor},
        {"[1, [2], 3]", "[1, [2], 3]", kDefaultColor},
        {"\"red\"", "red", kDefaultColor},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        CustomNodes nodes;
        // The two files use different type names, so both definitions live in one registry and
        // neither replaces the other.
        nodes.Write("a.json", std::string(R"({"type": "FromJson", "color": )") + c.json + "}");
        nodes.Write("b.yaml", std::string("type: FromYaml\ncolor: ") + c.yaml + "\n");
        nodes.Load();
        ASSERT_NE(nodes.Get("FromJson"), nullptr);
        ASSERT_NE(nodes.Get("FromYaml"), nullptr);
        EXPECT_EQ(nodes.Get("FromJson")->color, c.expected);
        EXPECT_EQ(nodes.Get("FromYaml")->color, c.expected);
    }

    // YAML integers may be written in hex or octal, as colours often are.
    CustomNodes nodes;
    // 0xFF is 255 and 0x80 is 128; the leading zero makes 010 octal, so it gives 8 and not 10.
    // JSON has no such number forms, hence a YAML file only.
    nodes.Write("hex.yaml", "type: Hex\ncolor: [0xFF, 0x80, 010]\n");
    nodes.Load();
    ASSERT_NE(nodes.Get("Hex"), nullptr);
    EXPECT_EQ(nodes.Get("Hex")->color, (std::vector<int32_t>{255, 128, 8}));
}

TEST(CustomNodeFiles, BadFilesAreSkippedWithALogLineAndTheRestLoads)
{
    // The last field is a piece of the message the file must cause, not the whole line.
    struct Case
    {
        const char* file;
        std::string content;
        const char* logged;
    };
    // The 200 brackets of deep.json are never closed, so the expected message shows that the depth
    // limit of 64 stops the parser before it reaches the end of the text. The 5000 brackets of
    // deep.yaml must likewise end in a logged error and not exhaust the stack.
    const Case cases[] = {
        {"syntax.json", "{\"type\": ", "Error parsing node definition file "},
        {"numbertype.json", R"({"type": 5})", "type must be string, but is number"},
        {"pinname.json", R"({"type": "P", "inputs": [{"name": 1}]})", "Error parsing node definition file "},
        {"deep.json", std::string(200, '['), "nested deeper than 64 levels"},
        {"syntax.yaml", "type: [unclosed\n", "Error parsing YAML node file "},
        {"scalarpin.yaml", "type: S\ninputs:\n  - plain\n", "Error parsing YAML node file "},
        {"mapname.yaml", "type: M\nname: {a: 1}\n", "Error parsing YAML node file "},
        {"scalar.yaml", "just text\n", "Error parsing YAML node file "},
        {"deep.yaml", std::string(5000, '['), "Error parsing YAML node file "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Made anew for each case, so a message left by an earlier file cannot satisfy the search
        // below.
        LogCapture log;
        CustomNodes nodes;
        nodes.Write(c.file, c.content);
        // Shows that one bad file does not end the load. It names no category and is therefore
        // filed under the empty one, which the count below relies on.
        nodes.Write("good.json", R"({"type": "Good"})");
        nodes.Load();
        EXPECT_NE(nodes.Get("Good"), nullptr);
        // Only the good file registered anything besides the built-in types.
        EXPECT_EQ(nodes.registry.GetNodeDefinitionsByCategory("").size(), 1u);
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        // The message has to name the full path, so that a user can find the file at fault.
        EXPECT_NE(text.find((nodes.flows.Path() / "nodes" / c.file).string()), std::string::npos) << text;
    }
}

TEST(CustomNodeFiles, OversizedFilesAreRefused)
{
    LogCapture log;
    CustomNodes nodes;
    // The padding alone has the full permitted length, so any text in front of it puts the file
    // over the limit. Trailing spaces are harmless in both formats, which leaves size as the only
    // reason to refuse.
    const std::string padding(NodeLoader::kMaxFileBytes, ' ');
    nodes.Write("big.json", R"({"type": "BigJson"})" + padding);
    nodes.Write("big.yaml", "type: BigYaml\n" + padding);
    nodes.Load();
    EXPECT_EQ(nodes.Get("BigJson"), nullptr);
    EXPECT_EQ(nodes.Get("BigYaml"), nullptr);
    // One line for each file, so both loaders apply the limit.
    EXPECT_EQ(log.Count("file is larger than"), 2u);
}

// Only exact lower-case extensions count, and a name that is all extension has none.
TEST(CustomNodeFiles, ReadsOnlyExactExtensions)
{
    CustomNodes nodes;
    const char* ignored[] = {"upper.JSON", "upper.YAML", ".json", ".yaml", "note.txt", "x.json.bak"};
    // The text is valid JSON and also valid YAML, so a file picked up by either loader would
    // register "Ignored" and fail the test.
    for (const char* file : ignored)
        nodes.Write(file, R"({"type": "Ignored"})");
    nodes.Write("a.yml", "type: Yml\n");
    nodes.Load();
    EXPECT_EQ(nodes.Get("Ignored"), nullptr);
    EXPECT_NE(nodes.Get("Yml"), nullptr);

    // CanLoad wants the extension with its leading dot, in the form
    // std::filesystem::path::extension returns it.
    YamlNodeLoader loader;
    EXPECT_TRUE(loader.CanLoad(".yaml"));
    EXPECT_TRUE(loader.CanLoad(".yml"));
    EXPECT_FALSE(loader.CanLoad(".YML"));
    EXPECT_FALSE(loader.CanLoad("yaml"));
    JsonNodeLoader jsonLoader;
    EXPECT_TRUE(jsonLoader.CanLoad(".json"));
    EXPECT_FALSE(jsonLoader.CanLoad(".JSON"));
    EXPECT_FALSE(jsonLoader.CanLoad("json"));
}

// On the first load the JSON file, registered after the YAML ones, wins; later loads skip the
// already-read JSON file and register the YAML file again. Each loader reports what it loaded.
TEST(CustomNodeFiles, YamlAndJsonPrecedenceAcrossTwoLoads)
{
    LogCapture log;
    CustomNodes nodes;
    nodes.Write("same.json", R"({"type": "Same", "name": "From JSON"})");
    nodes.Write("same.yaml", "type: Same\nname: From YAML\n");

    nodes.Load();
    EXPECT_EQ(nodes.Get("Same")->name, "From JSON");
    nodes.Load();
    EXPECT_EQ(nodes.Get("Same")->name, "From YAML");
    // YAML is read on both loads, giving two lines. Registrations are YAML and JSON on the first
    // load and YAML alone on the second, three in all; the loaders' own reports add up the same
    // way.
    EXPECT_EQ(log.Count("Loaded YAML node definition: Same from "), 2u);
    EXPECT_EQ(log.Count("Registered node definition: Same"), 3u);
    EXPECT_EQ(log.Count("Loader loaded 1 node definitions from "), 3u);
}

TEST(CustomNodeFiles, FailedJsonFileIsTriedAgainOnTheNextLoad)
{
    LogCapture log;
    CustomNodes nodes;
    // An open brace alone is cut-off JSON, so the first load fails. Only a file that was read
    // successfully may be remembered as done; if the failed one were remembered too, the corrected
    // text below would never be picked up.
    nodes.Write("late.json", "{");
    nodes.Load();
    EXPECT_EQ(nodes.Get("Late"), nullptr);
    nodes.Write("late.json", R"({"type": "Late"})");
    nodes.Load();
    EXPECT_NE(nodes.Get("Late"), nullptr);
    // Still one: the second load parsed the file without an error.
    EXPECT_EQ(log.Count("Error parsing node definition file "), 1u);
}

TEST(CustomNodeFiles, FlowDefinitionsLoadAfterGlobalOnesFromTheFlowsOwnDirectory)
{
    LogCapture log;
    CustomNodes nodes;
    nodes.Write("shared.yaml", "type: Shared\nname: Global\n");
    nodes.flows.WriteFile("my-flow/nodes/shared.yaml", "type: Shared\nname: Flow\n");

    nodes.Load();
    EXPECT_EQ(nodes.Get("Shared")->name, "Global");
    // An empty flow id must not even announce a flow directory.
    EXPECT_EQ(log.Count("Loading flow-specific custom nodes from: "), 0u);

    // This load registers the global definition again and then the flow's, so the flow's name is
    // the one left.
    nodes.Load("my-flow");
    EXPECT_EQ(nodes.Get("Shared")->name, "Flow");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Loading global custom nodes from: " + (nodes.flows.Path() / "nodes").string()),
              std::string::npos);
    EXPECT_NE(
        text.find("Loading flow-specific custom nodes from: " + (nodes.flows.Path() / "my-flow" / "nodes").string()),
        std::string::npos);
}

// A file named `nodes` exists, so it reaches the directory loading; both readers report the
// failure there and the flow's own definitions still load.
TEST(CustomNodeFiles, NodesPathThatIsAFileIsReportedAndTheFlowStillLoads)
{
    LogCapture log;
    CustomNodes nodes;
    nodes.flows.WriteFile("nodes", "not a directory");
    nodes.flows.WriteFile("my-flow/nodes/own.json", R"({"type": "Own"})");
    nodes.Load("my-flow");
    EXPECT_NE(nodes.Get("Own"), nullptr);
    // One line from each format's loader for the global path, and none for the flow's directory,
    // which is a real one.
    EXPECT_EQ(log.Count("Error loading YAML nodes from directory: "), 1u);
    EXPECT_EQ(log.Count("Error loading node definitions from directory: "), 1u);
}

TEST(CustomNodeFiles, MissingDirectoriesLogNothing)
{
    LogCapture log;
    TempDir flows;
    // Initialize is not called, so nothing it might log can spoil the check for an empty log.
    NodeRegistry registry;
    registry.LoadCustomNodes(flows.Path().string(), "absent-flow");
    EXPECT_EQ(log.Text(), "");
}

// The flow id names a directory under the flows directory; anything but one plain path element
// is refused before any file is read, so an id cannot reach definitions outside the flows directory.
TEST(CustomNodeFiles, RefusesFlowIdsThatAreNotOneDirectoryName)
{
    // The outside directory is a sibling of flows, so "../outside" would reach a real definition
    // if the id were simply joined to the path.
    TempDir root;
    root.WriteFile("outside/nodes/evil.yaml", "type: Evil\n");
    root.WriteFile("flows/nodes/global.yaml", "type: Global\n");
    const std::string flowsDir = (root.Path() / "flows").string();
    // Covers a climb to the parent, the two dot names, a separator and an absolute path. The last
    // id is built with an explicit length of 3, because a plain C string would end at the NUL and
    // leave the valid name "a".
    const std::string ids[] = {"../outside",          "..", ".", "a/b", (root.Path() / "outside").string(),
                               std::string("a\0b", 3)};
    for (const std::string& id : ids)
    {
        SCOPED_TRACE(id);
        LogCapture log;
        NodeRegistry registry;
        registry.Initialize(EngineNodeEntries());
        registry.LoadCustomNodes(flowsDir, id);
        EXPECT_EQ(registry.GetNodeDefinition("Evil"), nullptr);
        // The global file is not loaded either: a bad id stops the whole call, unlike the id of a
        // flow that merely does not exist.
        EXPECT_EQ(registry.GetNodeDefinition("Global"), nullptr);
        EXPECT_NE(log.Text().find("invalid flow id"), std::string::npos);
    }
}

// A file listed and then removed before it is read is no error worth a line.
TEST(CustomNodeFiles, JsonLoaderPassesOverAMissingFileQuietly)
{
    LogCapture log;
    TempDir dir;
    JsonNodeLoader loader;
    // Null is the only sign of the missing file; the YAML loader in the next test also logs one.
    EXPECT_EQ(loader.LoadFile((dir.Path() / "none.json").string()), nullptr);
    EXPECT_EQ(log.Text(), "");
}

TEST(CustomNodeFiles, YamlLoaderReportsMissingFilesAndDirectories)
{
    LogCapture log;
    TempDir dir;
    YamlNodeLoader loader;
    std::vector<std::unique_ptr<NodeDefinition>> definitions;
    // A missing directory counts as zero definitions loaded and does not throw.
    EXPECT_EQ(loader.LoadDirectory((dir.Path() / "none").string(), definitions), 0);
    EXPECT_EQ(loader.LoadFile((dir.Path() / "none.yaml").string()), nullptr);
    EXPECT_NE(log.Text().find("YAML node directory not found: "), std::string::npos);
    EXPECT_NE(log.Text().find("YAML node file not found: "), std::string::npos);
}

// The open flow's own types come and go with it; a global type it hid comes back, and opening the
// flow again reads its files again.
TEST(CustomNodeFiles, AFlowsOwnTypesAreRegisteredOnlyWhileItIsOpen)
{
    CustomNodes nodes;
    nodes.Write("shared.yaml", "type: Shared\nname: Global\n");
    nodes.flows.WriteFile("mine/nodes/shared.yaml", "type: Shared\nname: Flow\n");
    nodes.flows.WriteFile("mine/nodes/own.json", R"({"type": "Own", "category": "Mine"})");
    nodes.flows.WriteFile("other/nodes/theirs.json", R"({"type": "Theirs"})");
    // Reuses the name of a built-in type, so closing the flow has to restore something that came
    // from no file.
    nodes.flows.WriteFile("mine/nodes/branch.json", R"({"type": "Branch", "name": "Own Branch"})");
    nodes.Load();
    const std::string flows = nodes.flows.Path().string();
    // Held so that the restored definition can be compared by pointer: the same object must come
    // back, not a rebuilt one.
    const auto builtinBranch = nodes.Get("Branch");
    ASSERT_NE(builtinBranch, nullptr);

    nodes.registry.SetFlowNodes(flows, "mine");
    ASSERT_NE(nodes.Get("Own"), nullptr);
    EXPECT_EQ(nodes.Get("Shared")->name, "Flow");
    EXPECT_EQ(nodes.Get("Branch")->name, "Own Branch");

    // Switching straight from one flow to another has to withdraw the first flow's types before
    // adding the second's.
    nodes.registry.SetFlowNodes(flows, "other");
    EXPECT_EQ(nodes.Get("Own"), nullptr);
    EXPECT_EQ(nodes.Get("Shared")->name, "Global");
    EXPECT_EQ(nodes.Get("Branch"), builtinBranch) << "the built-in type it hid comes back";
    EXPECT_NE(nodes.Get("Theirs"), nullptr);
    // The category listing has to forget the flow's types too, not only the lookup by type name.
    EXPECT_TRUE(nodes.registry.GetNodeDefinitionsByCategory("Mine").empty());

    nodes.registry.SetFlowNodes(flows, "");
    EXPECT_EQ(nodes.Get("Theirs"), nullptr);
    // A plain load skips JSON files it has already read. Reopening a flow must not, or own.json
    // would stay missing.
    nodes.registry.SetFlowNodes(flows, "mine");
    EXPECT_NE(nodes.Get("Own"), nullptr) << "the flow's files are read again";
    // A refused id loads nothing, but the flow that was open before is still closed.
    nodes.registry.SetFlowNodes(flows, "..");
    EXPECT_EQ(nodes.Get("Own"), nullptr);
    EXPECT_EQ(nodes.Get("Shared")->name, "Global");
}
