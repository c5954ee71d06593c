/*
 * Checks that the script parsers for JSON, YAML, INI and CSV give the same data as the nodes that
 * read the same text. Two encoders meet in one canonical form: kEncoder runs inside the script on
 * the Luau value, and Canonical does the same in C++ on the JSON a node wrote. ScriptAnswer joins
 * kEncoder to the parser call and returns the encoded value or the parser's message, while
 * NodeProbe runs the matching node. A change to one encoder must be made in the other too, or
 * equal data will compare as different.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scripting/Luau.h"
#include "scripting/ScriptWorld.h"
#include "support/LogCapture.h"
#include "support/nodes/NodeProbe.h"

namespace
{
using Values = ScriptWorld::Values;

// Writes a script value in one canonical text: sequences as [..], other tables as {..} with
// their keys' texts sorted, strings in double quotes, numbers in Luau's form.
const char kEncoder[] = R"(
local function encode(v)
  if type(v) ~= 'table' then
    if type(v) == 'string' then return '"' .. v .. '"' end
    return tostring(v)
  end
  local count = 0
  for _ in pairs(v) do count = count + 1 end
  if count > 0 and #v == count then
    local parts = {}
    for i = 1, count do parts[i] = encode(v[i]) end
    return '[' .. table.concat(parts, ',') .. ']'
  end
  local names, byName = {}, {}
  for k, value in pairs(v) do
    names[#names + 1] = tostring(k)
    byName[tostring(k)] = value
  end
  table.sort(names)
  local parts = {}
  for i, name in ipairs(names) do parts[i] = name .. ':' .. encode(byName[name]) end
  return '{' .. table.concat(parts, ',') .. '}'
end
)";

// The same canonical text for the JSON a node wrote: null members and elements are absent, as they
// are from a script table, and an array with a hole is a table keyed by position.
std::string Canonical(const nlohmann::json& value)
{
    // Quotes inside the text are not escaped, matching kEncoder, so an INI value that keeps its
    // quotes shows up as ""quoted value"".
    if (value.is_string())
        return "\"" + value.get<std::string>() + "\"";
    // Luau's own formatter is used so that the digits match what tostring gives in a script.
    if (value.is_number())
        return luau_numbertostring(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    // The map keeps names in sorted order, as table.sort does in kEncoder. Positions are sorted as
    // text too, so "10" comes before "2".
    std::map<std::string, std::string> members;
    bool hole = false;
    if (value.is_array())
    {
        // Luau counts from 1, hence i + 1. [1, 2.5, "x", null, true] has its null at position 4,
        // so the members are 1, 2, 3 and 5 and the result is written in braces.
        for (size_t i = 0; i < value.size(); ++i)
        {
            if (value[i].is_null())
                hole = true;
            else
                members[std::to_string(i + 1)] = Canonical(value[i]);
        }
        // An empty array falls through to "{}", because an empty script table does not show
        // whether it came from an array or an object.
        if (!hole && !members.empty())
        {
            std::string text = "[";
            for (size_t i = 0; i < value.size(); ++i)
                text += (i ? "," : "") + Canonical(value[i]);
            return text + "]";
        }
    }
    else
    {
        for (const auto& member : value.items())
        {
            if (!member.value().is_null())
                members[member.key()] = Canonical(member.value());
        }
    }
    std::string text = "{";
    // The text starts as a single brace, so a size above 1 means a member has been written and a
    // comma is due.
    for (const auto& [name, member] : members)
        text += (text.size() > 1 ? "," : "") + name + ":" + member;
    return text + "}";
}

struct Parser
{
    const char* binding; // parseJsonString, ...
    const char* node;    // the node type reading the same text
    const char* pin;     // its text input
};

const Parser kJson{"parseJsonString", "LoadJsonString", "Json"};
const Parser kYaml{"parseYamlString", "LoadYamlString", "Yaml"};
const Parser kIni{"parseIniString", "LoadIniString", "Ini"};
const Parser kCsv{"parseCsvString", "LoadCsvString", "Csv"};

// What a script sees: the canonical text of the value, or "nil: <message>".
std::string ScriptAnswer(ScriptWorld& world, const std::string& call, const std::string& text)
{
    Values outputs;
    // The parser answers either a value or nil and a message. The "and ... or" form works because
    // the message branch is a non-nil string, so encode is not reached for a nil value. The text
    // travels as an input instead of being pasted into the source, so its quotes and line breaks
    // need no escaping.
    const std::string script = std::string(kEncoder) + "local value, problem = " + call +
                               "\noutputs.r = value == nil and ('nil: ' .. tostring(problem)) or encode(value)";
    if (const Status status = world.RunScript(script, outputs, {{"text", text}}); !status)
        return "error: " + status.Error();
    return outputs["r"];
}
} // namespace

TEST(ScriptParsers, AnswerAsTheDataNodesDoOnTheSameText)
{
    struct Case
    {
        Parser parser;
        std::string text;
        const char* expected; // the script's canonical answer; the node's must be the same
    };
    // Plain YAML scalars stay text, so 1 becomes "1", and a tag such as !!int is needed to get a
    // number. INI keys ahead of the first section go under an empty section name, a repeated key
    // keeps its last value (x is "2"), and an empty section is kept. A CSV cell beyond the headers
    // is dropped, so "extra" disappears.
    const Case cases[] = {
        {kJson, R"([1, 2.5, "x", null, true])", R"({1:1,2:2.5,3:"x",5:true})"},
        {kJson, R"({"a": 3000000000, "b": -0.5e-3})", R"({a:3000000000,b:-0.0005})"},
        {kJson, R"({"o": {"p": [1, {"q": false}]}, "e": {}, "z": [], "n": null})",
         R"({e:{},o:{p:[1,{q:false}]},z:{}})"},
        // A quoted "null" is text, as in the YAML node; only plain null and ~ are nothing.
        {kYaml, "a: ~\nb: \"null\"\nc: 1\nd: null\n", R"({b:"null",c:"1"})"},
        {kYaml, "list:\n  - 1\n  - !!int 2\n  - !!bool true\n  - yes\n", R"({list:["1",2,true,"yes"]})"},
        {kYaml, "{x: [a, b], y: {z: 0.5}}", R"({x:["a","b"],y:{z:"0.5"}})"},
        {kIni, "k=v\n[S]\nx=1\nx=2\n[Empty]\n", R"({:{k:"v"},Empty:{},S:{x:"2"}})"},
        {kIni, "[s]\nName = \"quoted value\"\n", R"({s:{Name:""quoted value""}})"},
        {kCsv, "a,b\n1,2\n3,4\n", R"({headers:["a","b"],rows:[["1","2"],["3","4"]]})"},
        {kCsv, "a,b\n", R"({headers:["a","b"],rows:{}})"},
        {kCsv, "a,b\n\"x,y\",2,extra\n", R"({headers:["a","b"],rows:[["x,y","2"]]})"},
    };
    ScriptWorld world;
    NodeProbe probe;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.parser.binding) + ": " + c.text);
        const std::string answer = ScriptAnswer(world, std::string(c.parser.binding) + "(inputs.text)", c.text);
        // Checking against the fixed text first keeps the comparison below from passing when
        // script and node agree on a wrong answer.
        EXPECT_EQ(answer, c.expected);
        const NodeProbeResult node = probe.Run(c.parser.node, {{c.parser.pin, c.text}});
        // This stops the test with the node's error before the lookup of "Data", which would throw
        // if the output were missing.
        ASSERT_TRUE(node.returned) << node.error;
        EXPECT_EQ(Canonical(nlohmann::json::parse(node.outputs.at("Data"))), answer);
    }
}

TEST(ScriptParsers, FailWithNilAndTheParsersTextWhereTheNodesFail)
{
    struct Case
    {
        Parser parser;
        std::string text;
        const char* message; // part of the script's error text
        const char* logged;  // the error line's prefix
    };
    // The 600 nested arrays are balanced and otherwise valid, so the refusal comes from their
    // depth. A CSV row shorter than the headers fails, unlike the longer row accepted in the
    // previous test.
    const Case cases[] = {
        {kJson, "{\"a\": }", "parse error", "JSON parse error: "},
        {kJson, "[1,]", "parse error", "JSON parse error: "},
        {kJson, std::string(600, '[') + std::string(600, ']'), "nest", "JSON parse error: "},
        {kYaml, "a: [1, 2", "end of sequence", "YAML parse error: "},
        {kCsv, "a,b\n1\n", "row", "CSV parse error: "},
    };
    ScriptWorld world;
    NodeProbe probe;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.parser.binding) + ": " + c.text.substr(0, 40));
        // A fresh capture for every case keeps a line logged by an earlier case from satisfying
        // the check below.
        LogCapture log;
        const std::string answer = ScriptAnswer(world, std::string(c.parser.binding) + "(inputs.text)", c.text);
        EXPECT_EQ(answer.rfind("nil: ", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
        // Cutting the 5 characters of "nil: " leaves the message the script received, and the log
        // must hold that same message after its prefix. The node runs only after the log has been
        // read, so its own logging cannot supply the line.
        EXPECT_NE(log.Text().find(c.logged + answer.substr(5)), std::string::npos) << log.Text();
        EXPECT_FALSE(probe.Run(c.parser.node, {{c.parser.pin, c.text}}).returned);
    }
}

TEST(ScriptParsers, FileFormsReadFilesOfTheFlowOnly)
{
    ScriptWorld world;
    // ScriptAnswer names no flow, so the expected results rely on the script running in the flow
    // created here.
    Flow& flow = world.NewFlow("main");
    world.dir.WriteFile("flows/main/data/d.json", R"({"k": [1, 2]})");
    world.dir.WriteFile("flows/main/data/d.yaml", "k: [1, 2]\n");
    world.dir.WriteFile("flows/main/data/d.ini", "[k]\na=1\n");
    world.dir.WriteFile("flows/main/data/d.csv", "k,l\n1,2\n");
    world.dir.WriteFile("flows/other/d.json", "{}");
    struct Case
    {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"parseJsonFile('data/d.json')", R"({k:[1,2]})"},
        {"parseYamlFile('data/d.yaml')", R"({k:["1","2"]})"},
        {"parseIniFile('data/d.ini')", R"({k:{a:"1"}})"},
        {"parseCsvFile('data/d.csv')", R"({headers:["k","l"],rows:[["1","2"]]})"},
        {"parseJsonFile('../other/d.json')", "nil: Invalid file path or path outside flow directory"},
        {"parseYamlFile('/etc/hostname')", "nil: Invalid file path or path outside flow directory"},
        {"parseIniFile('../other/d.json')", "nil: Invalid file path or path outside flow directory"},
        {"parseCsvFile('..')", "nil: Invalid file path or path outside flow directory"},
        {"parseJsonFile('missing.json')", "nil: Failed to open file"},
        {"parseIniFile('missing.ini')", "nil: Failed to load INI file"},
        {"parseYamlFile('missing.yaml')", "nil: bad file"},
        {"parseCsvFile('missing.csv')", "nil: ios_base::failbit set"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        const std::string answer = ScriptAnswer(world, c.call, "");
        // Only the beginning is compared, as long as the expected text, because some parsers add
        // details after their message. "nil: bad file" therefore checks just the first 13
        // characters.
        EXPECT_EQ(answer.substr(0, std::string(c.expected).size()), c.expected) << answer;
    }
    (void)flow;
}

TEST(ScriptParsers, ABadArgumentIsAScriptError)
{
    ScriptWorld world;
    // An argument of the wrong type raises a script error, whereas text that cannot be parsed
    // gives nil and a message the script can handle.
    const std::string error = world.ScriptError("parseJsonString({})");
    EXPECT_NE(error.find("invalid argument #1 to 'parseJsonString' (string expected, got table)"), std::string::npos)
        << error;
}
