/*
 * Holds the built-in node table to data kept apart from the code: definition files with the name,
 * category, pins and color of each type, and a captured list with the registration order. The
 * tests read the table through BuiltinNodeTable, either directly or after initializing a
 * NodeRegistry with it, so a changed definition must be matched by a change in the data. Further
 * tests give small made-up families to OrderBuiltinNodeEntries, check which pins are declared
 * secret, and run single nodes through NodeProbe. Registries and probes are built inside the test
 * that uses them.
 */
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"
#include "support/nodes/NodeProbe.h"

namespace
{
namespace fs = std::filesystem;
using Pins = std::vector<std::pair<std::string, std::string>>;

// Reduces pins to name and type in their given order, so a comparison fails on a reordered pin as
// well as on a changed one. Other pin fields, such as secret, are left out and need their own
// check.
Pins PinsOf(const std::vector<PinDefinition>& list)
{
    Pins result;
    for (const PinDefinition& pin : list)
        result.emplace_back(pin.name, pin.type);
    return result;
}

Pins PinsOf(const nlohmann::json& list)
{
    Pins result;
    // A pin in the data is an array with the name first and the type second. An element that is
    // missing makes at throw, which fails the test instead of comparing a half-read pin.
    for (const nlohmann::json& pin : list)
        result.emplace_back(pin.at(0).get<std::string>(), pin.at(1).get<std::string>());
    return result;
}

// Every definition file's entries by type id; a type listed twice fails the test.
std::map<std::string, nlohmann::json> ExpectedDefinitions()
{
    std::map<std::string, nlohmann::json> expected;
    // Looks at this one directory without descending, and parses whatever it finds there, so a
    // stray file that is not JSON makes parse throw. The directory may be listed in any order; the
    // map sorts by type id.
    for (const fs::directory_entry& file : fs::directory_iterator(VESK_NODE_DEFINITIONS_DIR))
    {
        std::ifstream in(file.path());
        const nlohmann::json entries = nlohmann::json::parse(in);
        for (const nlohmann::json& entry : entries)
        {
            const std::string type = entry.at("type").get<std::string>();
            // emplace keeps the first entry and returns false for a repeat. EXPECT rather than
            // ASSERT is needed, since ASSERT returns without a value and cannot be used in a
            // function that returns the map; it also lets later repeats be reported.
            EXPECT_TRUE(expected.emplace(type, entry).second) << type << " listed twice";
        }
    }
    return expected;
}

// The type ids the table registered, in order, when the definitions were last changed on purpose.
std::vector<std::string> CapturedRegistrationOrder()
{
    // If the file cannot be opened, parse finds no input and throws, so a wrong path cannot pass
    // for an empty order.
    std::ifstream in(VESK_NODE_REGISTRATION_ORDER);
    return nlohmann::json::parse(in).get<std::vector<std::string>>();
}
}

TEST(BuiltinNodesTest, OrderHoldsEveryTypeOnceAndTheTableFollowsIt)
{
    const std::vector<std::string>& order = BuiltinNodeOrder();
    // Must be changed along with the order when a type is added or removed. It is an ASSERT
    // because the lookups below, order[49] among them, need a list of that length.
    ASSERT_EQ(order.size(), 159u);
    const std::set<std::string> ids(order.begin(), order.end());
    EXPECT_EQ(ids.size(), order.size());
    EXPECT_EQ(order.front(), "Branch");
    EXPECT_EQ(order[49], "TriggerFlow");
    EXPECT_EQ(order.back(), "OpenAI_DownloadFile");
    EXPECT_EQ(ids.count("Text"), 0u) << "old ids are read as their new names, never registered";

    // Every family entry has its place in the order, and no id is offered twice.
    std::vector<std::string> problems;
    // The returned entries are not needed here; what counts is that no message was added to
    // problems.
    OrderBuiltinNodeEntries(order, BuiltinNodeFamilies(), problems);
    EXPECT_EQ(problems, std::vector<std::string>());

    // Every id of the order has its entry: no built-in type is missing from this build.
    std::set<std::string> offered;
    for (const BuiltinNodeEntry& entry : BuiltinNodeTable())
        offered.insert(entry.typeId);
    for (const std::string& id : order)
        EXPECT_EQ(offered.count(id), 1u) << id << " has a place in the order but no entry";

    // The table lists what this build offers, in the fixed order.
    size_t position = 0;
    for (const BuiltinNodeEntry& entry : BuiltinNodeTable())
    {
        // Position only moves forward, so each table entry must be found at or after the one
        // before it. With the order A, Later, B, a table A, B stops at 0 and then 2 and passes; a
        // table B, A stops at 2, then runs to 3 looking for A, and the assertion below fails.
        while (position < order.size() && order[position] != entry.typeId)
            ++position;
        ASSERT_LT(position, order.size()) << entry.typeId << " is out of order or not a built-in id";
    }
}

TEST(BuiltinNodesTest, EveryRegisteredDefinitionMatchesItsDataFileAndItsHandler)
{
    const std::map<std::string, nlohmann::json> expected = ExpectedDefinitions();
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    // Equal counts show that the registry neither dropped nor merged an entry while taking in the
    // table.
    EXPECT_EQ(registry.GetAllNodeDefinitions().size(), BuiltinNodeTable().size());
    for (const BuiltinNodeEntry& entry : BuiltinNodeTable())
    {
        // The checks below run for each type on the same source lines, so the trace is what tells
        // a failure's type.
        SCOPED_TRACE(entry.typeId);
        const auto definition = registry.GetNodeDefinition(entry.typeId);
        const auto handler = registry.GetExecutionHandler(entry.typeId);
        // ASSERT stops the test here, since both pointers are dereferenced below.
        ASSERT_NE(definition, nullptr);
        ASSERT_NE(handler, nullptr);
        auto found = expected.find(entry.typeId);
        ASSERT_NE(found, expected.end()) << "add the type to a file in tests/nodes/definitions";
        const nlohmann::json& want = found->second;
        // as_const makes the call go to the const GetDefinition. The handler's own definition is
        // checked beside the registry's, so the two cannot drift apart unnoticed.
        const NodeDefinition& ownDefinition = std::as_const(*handler).GetDefinition();
        for (const NodeDefinition* own : {definition.get(), &ownDefinition})
        {
            EXPECT_EQ(own->type, entry.typeId);
            EXPECT_EQ(own->name, want.at("name").get<std::string>());
            EXPECT_EQ(own->category, want.at("category").get<std::string>());
            EXPECT_EQ(PinsOf(own->inputs), PinsOf(want.at("inputs")));
            EXPECT_EQ(PinsOf(own->outputs), PinsOf(want.at("outputs")));
            EXPECT_EQ(PinsOf(own->executionInputs), PinsOf(want.at("executionInputs")));
            EXPECT_EQ(PinsOf(own->executionOutputs), PinsOf(want.at("executionOutputs")));
            EXPECT_EQ(own->color, want.at("color").get<std::vector<int32_t>>());
            // A built-in type is expected to carry neither a script nor an icon, and so the data
            // files have no field compared for them.
            EXPECT_TRUE(own->script.empty());
            EXPECT_TRUE(own->icon.empty());
        }
    }
}

TEST(BuiltinNodesTest, FamiliesThatDisagreeWithTheOrderAreReported)
{
    using Ids = std::vector<std::string>;
    // The order and the families are the input, each inner list being one family's ids. The ids in
    // placed and the messages in problems are the expected result, both compared in sequence.
    struct Case
    {
        const char* what;
        Ids order;
        std::vector<Ids> families;
        Ids placed;
        Ids problems;
    };
    // A disagreement is reported, yet the entries are still placed. In the first case the families
    // come as B, then A, but the order decides and gives A, B, and the unoffered id Later is no
    // problem. An id offered three times by one family is placed once and gives one message, not
    // two.
    const Case cases[] = {
        {"an id no family offers yet keeps its place empty", {"A", "Later", "B"}, {{"B"}, {"A"}}, {"A", "B"}, {}},
        {"an entry the order lacks",
         {"A"},
         {{"A", "B"}},
         {"A"},
         {"B has a family entry but no place in the registration order"}},
        {"an id two families offer",
         {"A", "B"},
         {{"A", "B"}, {"A"}},
         {"A", "B"},
         {"A is offered by more than one family entry"}},
        {"an id one family offers twice",
         {"A"},
         {{"A", "A", "A"}},
         {"A"},
         {"A is offered by more than one family entry"}},
        {"an id the order lists twice",
         {"A", "B", "A"},
         {{"A", "B"}},
         {"A", "B"},
         {"A is listed twice in the registration order"}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        std::vector<std::vector<BuiltinNodeEntry>> families;
        for (const Ids& ids : testCase.families)
        {
            families.emplace_back();
            // An entry made from its id alone is enough, as only typeId is compared afterwards.
            for (const std::string& id : ids)
                families.back().push_back(BuiltinNodeEntry{id});
        }
        // Declared inside the loop so that messages from one case cannot show up in the next.
        std::vector<std::string> problems;
        Ids placed;
        for (const BuiltinNodeEntry& entry : OrderBuiltinNodeEntries(testCase.order, families, problems))
            placed.push_back(entry.typeId);
        EXPECT_EQ(placed, testCase.placed);
        EXPECT_EQ(problems, testCase.problems);
    }
}

// A family entry dropped from the table, or one moved, shows here even when its definition file
// entry is removed along with it.
TEST(BuiltinNodesTest, TheTableRegistersEveryDefinitionFileTypeInTheCapturedOrder)
{
    std::vector<std::string> registered;
    for (const BuiltinNodeEntry& entry : BuiltinNodeTable())
        registered.push_back(entry.typeId);
    // Compares vectors, so a moved entry fails as well as a missing or added one. A deliberate
    // change to the table must be made in the captured file too.
    EXPECT_EQ(registered, CapturedRegistrationOrder());

    std::set<std::string> described;
    for (const auto& [type, definition] : ExpectedDefinitions())
        described.insert(type);
    // Works in both directions: a type described in a file but absent from the table fails here,
    // which the test that walks the table and looks up each type cannot notice.
    EXPECT_EQ(described, std::set<std::string>(registered.begin(), registered.end()));
}

TEST(BuiltinNodesTest, CategoriesFollowTheRegistrationOrder)
{
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    std::vector<std::string> expected;
    for (const BuiltinNodeEntry& entry : BuiltinNodeTable())
    {
        const std::string category = registry.GetNodeDefinition(entry.typeId)->category;
        // Keeps each category at the place where it first appears, so X, Y, X gives X, Y. A
        // std::set would sort the names and lose the order being tested.
        if (std::find(expected.begin(), expected.end(), category) == expected.end())
            expected.push_back(category);
    }
    EXPECT_EQ(registry.GetCategories(), expected);
    // The list above is derived from the same table the registry was given, so a reordered table
    // would shift both alike. These fixed names catch that for the first three categories.
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 3),
              (std::vector<std::string>{"Flow Control", "Events", "Session State"}));
}

// The probe runs one node of the built-in table with no executor and reports what it did.
TEST(NodeProbeTest, ReportsOutputsErrorsChoicesAndLogLines)
{
    NodeProbe probe;
    // Inputs are given as text by pin name, and a branching node's result is read from the
    // execution pin it chose, not from its outputs.
    NodeProbeResult branch = probe.Run("Branch", {{"Condition", "True"}});
    EXPECT_TRUE(branch.returned);
    EXPECT_TRUE(branch.choice.chosen);
    EXPECT_EQ(branch.choice.pin, "True");

    NodeProbeResult failed = probe.Run("Failed", {{"Reason", "broken"}, {"StatusCode", "7"}});
    EXPECT_TRUE(failed.returned);
    EXPECT_TRUE(failed.Logged("Failed node: Workflow failed - Reason: broken, StatusCode: 7"));
    // at throws if nothing was logged, so a missing line fails the test instead of reading past
    // the end.
    EXPECT_EQ(failed.levels.at(0), LogLevelError);
    EXPECT_EQ(probe.state.GetString("_flow_failure_reason"), "broken");

    // The state belongs to the probe and not to a single run: a value set here is seen by the next
    // node, just as the failure reason written by the node above could be read after its run.
    probe.state.SetString("k", "v");
    NodeProbeResult get = probe.Run("SessionStateGet", {{"Key", "k"}});
    // Compares the whole map, so an extra output fails too.
    EXPECT_EQ(get.outputs, (std::map<std::string, std::string>{{"Value", "v"}}));
    // An unknown type is reported in the result's error instead of being thrown.
    EXPECT_EQ(probe.Run("NoSuchType").error, "no handler for NoSuchType");
}

// Whether a pin's value is a secret follows from its definition alone: every data pin whose name
// looks like one is listed here as declared secret or as plainly not secret, so a new pin of that
// kind needs a decision, and a name such as "MaxTokens" masks nothing.
TEST(BuiltinNodesTest, EverySecretLookingPinIsDeclaredSecretOrListedAsNot)
{
    // Keyed by type and pin name together, with the value pin.secret must have. A decision covers
    // that one type, so a Key pin on a new type still needs its own row.
    const std::map<std::pair<std::string, std::string>, bool> decided = {
        {{"OpenAI_SetApiKey", "ApiKey"}, true},
        {{"OpenAI_SetAzureApiKey", "ApiKey"}, true},
        {{"OpenAI_SetProxy", "ProxyConfig"}, true},
        {{"OpenAI_SetProxy", "ProxyAuth"}, true},
        {{"CryptoHmac", "Secret"}, true},
        {{"CryptoSign", "PrivateKey"}, true},
        // A session key's or an element's name, not a value.
        {{"SessionStateSet", "Key"}, false},
        {{"SessionStateGet", "Key"}, false},
        {{"SessionStateDel", "Key"}, false},
        {{"Foreach", "Key"}, false},
        {{"LoopJsonObject", "Key"}, false},
        {{"LoopIniKeyValue", "Key"}, false},
        {{"OpenAI_ChatCompletion", "MaxTokens"}, false},
        {{"OpenAI_ChatCompletionAsync", "MaxTokens"}, false},
        {{"OpenAI_Completion", "MaxTokens"}, false},
        {{"GitCommit", "AuthorName"}, false},
        {{"GitCommit", "AuthorEmail"}, false},
    };
    // Takes the name by value because it is lowercased in place. The cast to unsigned char is
    // required, as tolower is undefined for negative values other than EOF.
    const auto looksSecret = [](std::string name) {
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Matches parts of words and so casts a wide net on purpose of the list: AuthorName
        // contains auth and MaxTokens contains token, which is why both have a row marked false.
        for (const char* word : {"key", "token", "secret", "pass", "auth", "credential", "private", "proxy"})
        {
            if (name.find(word) != std::string::npos)
                return true;
        }
        return false;
    };
    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    std::set<std::pair<std::string, std::string>> seen;
    for (const BuiltinNodeEntry& entry : BuiltinNodeTable())
    {
        const auto definition = registry.GetNodeDefinition(entry.typeId);
        ASSERT_NE(definition, nullptr);
        // Data pins only; execution pins carry no value to mask and are not walked.
        for (const auto* pins : {&definition->inputs, &definition->outputs})
        {
            for (const PinDefinition& pin : *pins)
            {
                const std::pair<std::string, std::string> id{entry.typeId, pin.name};
                auto it = decided.find(id);
                if (it == decided.end())
                {
                    // An unlisted pin must pass both checks: this one catches a pin declared
                    // secret under a harmless name, the next a telling name that nobody has
                    // decided on.
                    EXPECT_FALSE(pin.secret) << entry.typeId << "." << pin.name << " is secret but not listed";
                    EXPECT_FALSE(looksSecret(pin.name))
                        << entry.typeId << "." << pin.name << ": list it as secret or as not secret";
                    continue;
                }
                seen.insert(id);
                EXPECT_EQ(pin.secret, it->second) << entry.typeId << "." << pin.name;
            }
        }
    }
    // The reverse check: a row whose type or pin was renamed or removed was never put in seen, so
    // it fails here and outdated rows cannot stay in the list.
    for (const auto& [id, secret] : decided)
        EXPECT_EQ(seen.count(id), 1u) << id.first << "." << id.second << " is listed but no such pin exists";
}
