/*
 * Pins down the JSON that a Functions object builds and the result each call reports. Entries sit
 * in a "functions" array in the order they were added, and later calls find them by name to attach
 * a description, parameters and required names. A description or a parameter block can be set
 * while there is none, and has to be popped before it can be set anew. The tests make runs of such
 * calls and compare the whole document, its first entry or single fields.
 */
#include <gtest/gtest.h>

#include "openai_client/Functions.h"

namespace
{
using aiclient::Functions;
using nlohmann::json;

// Uses at(), so a missing list or an empty one throws and fails the test; add a function before
// calling it.
const json& First(const Functions& functions) { return functions.GetJSON().at("functions").at(0); }
} // namespace

TEST(FunctionsTest, AddsEachNameOnceInOrder)
{
    Functions functions;
    EXPECT_EQ(functions.GetJSON(), json::parse(R"({"functions": []})"));
    EXPECT_TRUE(functions.AddFunction("f"));
    EXPECT_FALSE(functions.AddFunction("f"));
    EXPECT_TRUE(functions.AddFunction("b"));
    EXPECT_FALSE(functions.AddFunctions(std::vector<std::string>{}));
    // Reports success although one name is added: the second "a" and the "b" are already there and
    // are skipped.
    EXPECT_TRUE(functions.AddFunctions({"a", "a", "b"}));
    EXPECT_EQ(functions.GetJSON(), json::parse(R"({"functions": [{"name": "f"}, {"name": "b"}, {"name": "a"}]})"));
    // The index is the place in the array: "f" is 0, "b" is 1 and "a" is 2, with -1 for an unknown
    // name.
    EXPECT_EQ(functions.IndexOf("a"), 2);
    EXPECT_EQ(functions.IndexOf("zz"), -1);

    EXPECT_FALSE(functions.PopFunction("zz"));
    // An absent name in the list does not spoil the call; "f" is still removed and the others keep
    // their order.
    EXPECT_TRUE(functions.PopFunctions({"f", "zz"}));
    EXPECT_FALSE(functions.PopFunctions(std::vector<std::string>{}));
    EXPECT_EQ(functions.GetJSON(), json::parse(R"({"functions": [{"name": "b"}, {"name": "a"}]})"));
}

TEST(FunctionsTest, DescriptionIsSetOnceUntilPopped)
{
    Functions functions;
    // Describing an unknown function fails and does not create it.
    EXPECT_FALSE(functions.SetDescription("f", "missing"));
    functions.AddFunction("f");
    EXPECT_TRUE(functions.SetDescription("f", "old"));
    // A second description is refused and the first one stays, until a pop makes room.
    EXPECT_FALSE(functions.SetDescription("f", "new"));
    EXPECT_EQ(First(functions).at("description"), "old");
    EXPECT_TRUE(functions.PopDescription("f"));
    EXPECT_FALSE(functions.PopDescription("f"));
    EXPECT_TRUE(functions.SetDescription("f", "new"));
    EXPECT_EQ(First(functions).at("description"), "new");
}

TEST(FunctionsTest, BuildsACompleteDefinition)
{
    Functions functions;
    functions.AddFunction("run_flow");
    functions.SetDescription("run_flow", "Runs a flow");
    // An empty list is refused and must leave no parameter block behind, as the next call still
    // has to count as the first set.
    EXPECT_FALSE(functions.SetParameters("run_flow", std::vector<Functions::FunctionParameter>{}));
    // The first "mode" wins over the later one. A missing enum leaves the key out, as for "count",
    // while an empty one is written as [], as for "tags".
    EXPECT_TRUE(functions.SetParameters("run_flow", {{"mode", "string", "How", std::vector<std::string>{"a", "b"}},
                                                     {"count", "integer", "How many", std::nullopt},
                                                     {"mode", "string", "ignored", std::nullopt},
                                                     {"tags", "string", "Tags", std::vector<std::string>{}}}));
    // Required names are not checked against the properties, so an unknown one is stored as given.
    EXPECT_TRUE(functions.SetRequired("run_flow", {"mode", "not_a_property"}));
    EXPECT_EQ(First(functions), json::parse(R"({
        "description": "Runs a flow",
        "name": "run_flow",
        "parameters": {
            "properties": {
                "count": {"description": "How many", "type": "integer"},
                "mode": {"description": "How", "enum": ["a", "b"], "type": "string"},
                "tags": {"description": "Tags", "enum": [], "type": "string"}
            },
            "required": ["mode", "not_a_property"],
            "type": "object"
        }
    })"));
    // Comparing parsed values says nothing about the text, so this also fixes the serialized form:
    // sorted keys and no spaces.
    EXPECT_EQ(
        First(functions).dump(),
        R"({"description":"Runs a flow","name":"run_flow","parameters":{"properties":{"count":{"description":"How many","type":"integer"},"mode":{"description":"How","enum":["a","b"],"type":"string"},"tags":{"description":"Tags","enum":[],"type":"string"}},"required":["mode","not_a_property"],"type":"object"}})");
}

TEST(FunctionsTest, ParametersAndRequiredNamesFollowTheirPreconditions)
{
    Functions functions;
    functions.AddFunction("f");
    // Appending a parameter or naming required ones needs a parameter block, which SetParameter
    // creates.
    EXPECT_FALSE(functions.AppendParameter("f", {"x", "string", "X", std::nullopt}));
    EXPECT_FALSE(functions.SetRequired("f", {"x"}));
    EXPECT_TRUE(functions.SetParameter("f", {"x", "string", "X", std::nullopt}));
    // Refused although "y" is new, because the block as a whole already exists; AppendParameter is
    // the way to extend it.
    EXPECT_FALSE(functions.SetParameter("f", {"y", "string", "Y", std::nullopt}));
    EXPECT_FALSE(functions.AppendParameter("f", {"x", "integer", "changed", std::nullopt}));
    EXPECT_EQ(First(functions)["parameters"]["properties"]["x"]["type"], "string");
    // An empty list is fine here, unlike in SetParameters and in the list form of AppendRequired.
    EXPECT_TRUE(functions.AppendParameters("f", std::vector<Functions::FunctionParameter>{}));
    // "x" is skipped and keeps its first description while "y" is added, which makes two
    // properties.
    EXPECT_TRUE(
        functions.AppendParameters("f", {{"x", "integer", "kept", std::nullopt}, {"y", "number", "Y", std::nullopt}}));
    EXPECT_EQ(First(functions)["parameters"]["properties"].size(), 2u);
    EXPECT_EQ(First(functions)["parameters"]["properties"]["x"]["description"], "X");

    EXPECT_FALSE(functions.AppendRequired("f", "x"));
    EXPECT_FALSE(functions.PopRequired("f"));
    EXPECT_TRUE(functions.SetRequired("f", {"x"}));
    // Required names are not made unique: a repeated "x" gives ["x", "x", "y"].
    EXPECT_TRUE(functions.AppendRequired("f", "x"));
    EXPECT_TRUE(functions.AppendRequired("f", {"y"}));
    EXPECT_FALSE(functions.AppendRequired("f", std::vector<std::string>{}));
    EXPECT_EQ(First(functions)["parameters"]["required"], json::parse(R"(["x", "x", "y"])"));

    EXPECT_TRUE(functions.PopParameters("f", {"x", "absent"}));
    EXPECT_EQ(First(functions)["parameters"]["properties"].size(), 1u);
    // Removing the property "x" leaves the required list alone, so it still holds three names.
    EXPECT_EQ(First(functions)["parameters"]["required"].size(), 3u);
    EXPECT_TRUE(functions.PopRequired("f"));
    // Without names the whole block goes, and what is left of the entry is its name.
    EXPECT_TRUE(functions.PopParameters("f"));
    EXPECT_FALSE(functions.PopParameters("f"));
    EXPECT_FALSE(functions.PopParameters("f", std::vector<std::string>{"y"}));
    EXPECT_EQ(First(functions), json::parse(R"({"name": "f"})"));
}
