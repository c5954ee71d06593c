/*
 * Checks the conversion between YAML and JSON text through the LoadYamlString, StringToYaml and
 * YamlToString nodes, along with the number formatting of YamlNumberText. Two helpers each run one
 * node in a fresh probe and return its text, and the round-trip tests feed the result of one into
 * the other. Python then reads the same documents as a second opinion, so a mistake that both
 * directions share cannot cancel itself out; those tests need /usr/bin/python3 with its yaml
 * module. Further tests cover refusals and the limits on alias expansion and nesting.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nodes/data/YamlJsonConversion.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/nodes/NodeProbe.h"

namespace
{
std::string YamlToJsonText(const std::string& yaml)
{
    NodeProbe probe;
    NodeProbeResult result = probe.Run("LoadYamlString", {{"Yaml", yaml}});
    // The fatal ASSERT macros need a function that returns void, so a failure is recorded here and
    // the caller goes on with whatever Data holds, or with empty text.
    EXPECT_TRUE(result.returned) << yaml << ": " << result.error;
    return result.outputs["Data"];
}

std::string JsonToYamlText(const std::string& json)
{
    NodeProbe probe;
    NodeProbeResult result = probe.Run("YamlToString", {{"Data", json}});
    EXPECT_TRUE(result.returned) << json << ": " << result.error;
    return result.outputs["String"];
}

// Python's yaml module (YAML 1.1) and json module as independent readers: each case's "yaml" must
// read as its "json". Fails the test with every case that does not.
void ExpectPythonReadsYamlAsJson(const nlohmann::json& cases)
{
    TempDir dir;
    // The cases travel in a file as JSON, so control characters and line breaks reach Python
    // intact without any command-line quoting.
    dir.WriteFile("cases.json", cases.dump());
    // A document that Python refuses is turned into a "refused: ..." text, which then counts as a
    // mismatch, so one bad case does not hide those after it. The exit code is 1 if any case
    // differed.
    dir.WriteFile("check.py", R"(import json, sys, yaml
failures = 0
for case in json.load(open(sys.argv[1])):
    expected = json.loads(case["json"])
    try:
        actual = yaml.safe_load(case["yaml"])
    except yaml.YAMLError as error:
        actual = "refused: " + str(error)
    if actual != expected:
        failures += 1
        print(case["kind"], repr(case["yaml"]), "->", repr(actual), "expected", repr(expected))
sys.exit(1 if failures else 0)
)");
    const ProcessResult python =
        RunProcess({"/usr/bin/python3", (dir / "check.py").string(), (dir / "cases.json").string()});
    // Both streams are shown because mismatches are printed to the output, while a missing module
    // or a traceback goes to the error stream and also ends in a nonzero code.
    EXPECT_EQ(python.exitCode, 0) << python.out << python.err;
}
} // namespace

// An untagged scalar stays a string, even 1 or true, unless it is one of the plain null spellings.
// A core tag converts it, and text that does not fit its tag falls back to a string, as with
// "forty", "maybe" and the 1e400 that no double can hold. Quotes keep 'null' a string, and an
// unknown tag is passed over.
TEST(YamlConversionTest, ScalarsFollowTheirTags)
{
    struct Case
    {
        const char* yaml;
        const char* json;
    };
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit integer, and stays exact; the
    // larger 99999999999999999999 becomes the double 1e+20. Of two equal keys the last wins, "<<"
    // is an ordinary key with no merging, an alias becomes a copy of its target, and only the
    // first document of a stream is read. A text holding nothing but blanks or a comment is null.
    const Case cases[] = {
        {"{a: 1, b: true, c: 3.5, d: yes}", R"({"a":"1","b":"true","c":"3.5","d":"yes"})"},
        {"!!int 42", "42"},
        {"!!int -7", "-7"},
        {"!!int 0x1F", "31"},
        {"!!int 18446744073709551615", "18446744073709551615"},
        {"!!int 99999999999999999999", "1e+20"},
        {"!!int forty", R"("forty")"},
        {"!!float 1.5", "1.5"},
        {"!!float 42", "42.0"},
        {"!!float 1e400", R"("1e400")"},
        {"!!bool true", "true"},
        {"!!bool maybe", R"("maybe")"},
        {"!!null whatever", "null"},
        {"!!str null", R"("null")"},
        {"!!str 5", R"("5")"},
        {"!custom null", "null"},
        {"[~, null, Null, NULL, '']", R"([null,null,null,null,""])"},
        {"['null', \"~\", 'Null']", R"(["null","~","Null"])"},
        {"key:", R"({"key":null})"},
        {"{b: 1, a: 2}", R"({"a":"2","b":"1"})"},
        {"{a: 1, a: 2}", R"({"a":"2"})"},
        {"{~: 1}", R"({"null":"1"})"},
        {"{<<: {x: 1}}", R"({"<<":{"x":"1"}})"},
        {"a: &x {b: 1}\nc: *x", R"({"a":{"b":"1"},"c":{"b":"1"}})"},
        {"plain words", R"("plain words")"},
        {"[1, two]", R"(["1","two"])"},
        {"# only a comment", "null"},
        {"   ", "null"},
        {"a: 1\n---\nb: 2", R"({"a":"1"})"},
        {"name: \"caf\xC3\xA9\"", "{\"name\":\"caf\xC3\xA9\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YamlToJsonText(c.yaml), c.json) << c.yaml;
}

TEST(YamlConversionTest, RefusalsNameTheirCause)
{
    struct Case
    {
        const char* type;
        const char* input;
        const char* prefix;
    };
    // "Invalid YAML" covers both text the parser rejects and a sequence used as a key, which JSON
    // has no place for. The lone byte E9 is not UTF-8; that surfaces later, as the JSON library's
    // type error 316, and so carries the "Error" prefix.
    const Case cases[] = {
        {"LoadYamlString", "[1, 2", "LoadYamlString: Invalid YAML: yaml-cpp: error at line"},
        {"StringToYaml", "[1, 2", "StringToYaml: Invalid YAML: yaml-cpp: error at line"},
        {"LoadYamlString", "? [a, b]\n: 1", "LoadYamlString: Invalid YAML: "},
        {"LoadYamlString", "a: \"caf\xE9\"", "LoadYamlString: Error: [json.exception.type_error.316]"},
        {"StringToYaml", "a: \"caf\xE9\"", "StringToYaml: Error: [json.exception.type_error.316]"},
        {"LoadYamlString", "", "LoadYamlString: YAML string is required"},
        {"StringToYaml", "", "StringToYaml: String is required"},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        // LoadYamlString takes its text on another pin than StringToYaml does.
        const char* pin = std::string(c.type) == "LoadYamlString" ? "Yaml" : "String";
        NodeProbeResult result = probe.Run(c.type, {{pin, c.input}});
        EXPECT_FALSE(result.returned) << c.input;
        EXPECT_EQ(result.error.rfind(c.prefix, 0), 0u) << c.input << " gave " << result.error;
        EXPECT_EQ(result.outputs["Data"], "");
        EXPECT_EQ(result.outputs["Success"], "false");
    }
}

namespace
{
// Each level a sequence of ten aliases to the level below, the first level holding `bottom`.
std::string AliasLevels(const std::string& bottom, int levels)
{
    // Levels are written from the bottom up because an alias may refer only to an anchor that came
    // before it. With one level and bottom b the text is "a0: &a0 b", then "a1: &a1 [*a0, ...]"
    // with ten aliases. Level n expands to 10^n copies of the bottom, although the text grows by
    // one line per level.
    std::string text = "a0: &a0 " + bottom + "\n";
    for (int level = 1; level <= levels; ++level)
    {
        const std::string previous = "*a" + std::to_string(level - 1);
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i)
            text += (i ? ", " : "") + previous;
        text += "]\n";
    }
    return text;
}
} // namespace

TEST(YamlConversionTest, AliasBombsAndSelfReferencesAreRefused)
{
    struct Case
    {
        std::string yaml;
        const char* cause;
    };
    // `cause` tells which limit stopped the conversion. Many small values trip the count of
    // values, and fewer but long texts trip the count of bytes, whether they stand as values or as
    // keys. An anchor that contains itself has no finite expansion, so the depth limit ends it.
    const Case cases[] = {
        // A billion strings.
        {AliasLevels("[x, x, x, x, x, x, x, x, x, x]", 9), "values (aliases used too often)"},
        // A hundred thousand copies of one 3,000-byte text: 300 MB from 3 KB.
        {AliasLevels(std::string(3000, 'x'), 5), "bytes of text (aliases used too often)"},
        // The same as keys.
        {"k: &k " + std::string(3000, 'x') + "\n" + AliasLevels("{*k : v}", 5),
         "bytes of text (aliases used too often)"},
        {"&loop [*loop]", "nested deeper than"},
        {"&m {k: *m}", "nested deeper than"},
    };
    for (const Case& c : cases)
    {
        NodeProbe probe;
        NodeProbeResult result = probe.Run("LoadYamlString", {{"Yaml", c.yaml}});
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.error.rfind("LoadYamlString: Invalid YAML: ", 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.cause), std::string::npos) << result.error;
    }

    // Anchors used a fair number of times are kept: 200 copies of a 10,000-byte text.
    NodeProbe probe;
    // The levels below count as well: a0, a1 and a2 hold 1, 10 and 100 copies and b holds 200, so
    // 311 copies or about 3.1 MB must pass the byte limit.
    NodeProbeResult reused =
        probe.Run("LoadYamlString", {{"Yaml", AliasLevels(std::string(10000, 'y'), 2) + "b: [*a2, *a2]"}});
    EXPECT_TRUE(reused.returned) << reused.error;

    // Nesting is bounded like the JSON readers' nesting, so the output can be read again.
    EXPECT_FALSE(probe.Run("LoadYamlString", {{"Yaml", std::string(600, '[') + std::string(600, ']')}}).returned);
    // The pair shows that the depth limit lies at 300 or more and below 600. Both texts close all
    // their brackets, so the refusal of the longer one is due to its depth and not to an
    // unfinished sequence.
    EXPECT_TRUE(probe.Run("LoadYamlString", {{"Yaml", std::string(300, '[') + std::string(300, ']')}}).returned);
}

// The text is the shortest that reads back as the same double: 0.1 needs one digit, while
// 0.30000000000000004 needs all of its digits because 0.3 is a different double. Whole numbers
// carry no ".0", and negative zero keeps its sign.
TEST(YamlConversionTest, NumbersAreWrittenInTheirShortestForm)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The neighbouring cases fix where exponents begin: 1e16 is still written out in digits and
    // 1e17 is not, 0.0001 is still plain and 0.00001 becomes 1e-05.
    const Case cases[] = {{0.1, "0.1"},
                          {2.0, "2"},
                          {0.0001, "0.0001"},
                          {0.00001, "1e-05"},
                          {1e16, "10000000000000000"},
                          {1e17, "1e+17"},
                          {1e20, "1e+20"},
                          {1.5e-7, "1.5e-07"},
                          {-2.5, "-2.5"},
                          {0.0, "0"},
                          {-0.0, "-0"},
                          {123.456, "123.456"},
                          {1e300, "1e+300"},
                          {0.30000000000000004, "0.30000000000000004"}};
    for (const Case& c : cases)
        EXPECT_EQ(YamlNumberText(c.value), c.text) << c.value;
}

TEST(YamlConversionTest, JsonBecomesYamlThatReadsBackAsTheSameData)
{
    struct Case
    {
        const char* json;
        const char* yaml;
    };
    // A string that a reader could take for another type is quoted, so "5", "true", "null", "yes"
    // and the empty text get quotes while the number 5 and the boolean true do not. Keys follow
    // the same rule, as "1" shows.
    const Case cases[] = {
        {R"({"b":1,"a":null})", "a: ~\nb: 1"},
        {"{}", "{}"},
        {"[]", "[]"},
        {R"("hello")", "hello"},
        {R"("5")", "\"5\""},
        {"5", "5"},
        {R"(["true","null","","yes","1.5",true])", "- \"true\"\n- \"null\"\n- \"\"\n- \"yes\"\n- \"1.5\"\n- true"},
        {"18446744073709551615", "18446744073709551615"},
        {"-5", "-5"},
        {"[0.1,2.0,0.0001,0.00001]", "- 0.1\n- 2\n- 0.0001\n- 1e-05"},
        {R"({"1":"x"})", "\"1\": x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonToYamlText(c.json), c.yaml) << c.json;

    // Through both nodes and back: data that YAML keeps as strings survives unchanged.
    for (const char* json : {R"({"list":["a","true","null",""],"n":"5","nested":{"k":"~"}})", R"(["x"])"})
        EXPECT_EQ(YamlToJsonText(JsonToYamlText(json)), json);
    // The opposite direction is not an identity on the text: an untagged 5 is loaded as the string
    // "5", which then has to be written with quotes to stay a string.
    EXPECT_EQ(JsonToYamlText(YamlToJsonText("n: 5")), "n: \"5\"");
}

TEST(YamlConversionTest, YamlToStringRefusesWhatIsNotJson)
{
    // Blank text is not the same as missing data and reaches the parser. 1e400 is well-formed JSON
    // but lies beyond the range of a double, so it is refused rather than turned into infinity.
    const char* inputs[] = {"not json", "   ", "1e400", "{\"a\":1,}"};
    for (const char* input : inputs)
    {
        NodeProbe probe;
        NodeProbeResult result = probe.Run("YamlToString", {{"Data", input}});
        EXPECT_FALSE(result.returned) << input;
        EXPECT_EQ(result.error.rfind("YamlToString: Error: ", 0), 0u) << result.error;
        EXPECT_EQ(result.outputs["String"], "");
    }
    NodeProbe probe;
    EXPECT_EQ(probe.Run("YamlToString", {}).error, "YamlToString: Data is required");
}

// What YamlToString writes must read in Python as the JSON it was given, and what LoadYamlString
// makes of a document must be what Python makes of it, for documents whose scalars both read
// alike (quoted or tagged).
TEST(YamlConversionTest, RoundTripsAgreeWithPython)
{
    // The strings in the second case are ones that YAML 1.1 would read as something else when
    // unquoted: "0x10" as 16, "1_000" as 1000, ".inf" as infinity, "2001-12-14" as a date and "~"
    // as null.
    const char* jsonCases[] = {
        R"({"a":{"b":[1,2.5,"3",true,false,null],"c":"yes"},"d":"","e":"line\nbreak","f":"caf\u00e9"})",
        R"([{"k":"0x10"},{"k":"1_000"},{"k":".inf"},{"k":"2001-12-14"},{"k":"~"},{"k":"-"},{"k":"a: b"}])",
        R"({"n":-17,"big":18446744073709551615,"x":0.1,"y":123.456,"z":"# not a comment"})",
    };
    const char* yamlCases[] = {
        "a: &x {b: 'one', c: !!int 2}\nd: *x\ne: [!!float 1.5, !!bool true, ~, 'null']",
        "- !!str 5\n- \"quoted\"\n- !!null ''\n- {'k': [\"v\"]}",
    };

    // A braced list of pairs that each begin with a string becomes a JSON object, so the script
    // can look up "json" and "yaml" by name. "kind" serves only to show in its output which
    // direction failed.
    nlohmann::json cases = nlohmann::json::array();
    for (const char* json : jsonCases)
        cases.push_back({{"kind", "yaml-of-json"}, {"json", json}, {"yaml", JsonToYamlText(json)}});
    for (const char* yaml : yamlCases)
        cases.push_back({{"kind", "json-of-yaml"}, {"json", YamlToJsonText(yaml)}, {"yaml", yaml}});
    ExpectPythonReadsYamlAsJson(cases);
}

// Texts that the YAML emitter writes in a form a reader takes for something else: a document
// marker, line breaks of YAML 1.1 beyond the line feed, characters readers refuse raw or the
// emitter replaces, and keys its escapes make too long to stand before their colon. Alone, as a
// value, as a key and in a list, each reads back as itself, by our reader and by Python's.
TEST(YamlConversionTest, EveryTextReadsBackAsItself)
{
    // Two literals are split because a hex escape swallows every hex digit after it: "\xA8b" would
    // be one escape, and "\xBFb" likewise. The last texts aim at YAML's limit of 1024 characters
    // for a key before its colon: 600 line feeds at two characters per escape and 300 control
    // characters at four both come to 1200, though each text is shorter than the limit itself.
    const std::string texts[] = {
        "---",
        "--- x",
        "...",
        "... x",
        "---\t",
        "a\r",
        "\r",
        "x\r\ny",
        "\xC2\x85",
        "a\xE2\x80\xA8"
        "b\xE2\x80\xA9",
        "\x7F",
        "\xC2\x80\xC2\x9F",
        "\xEF\xBF\xBE",
        "\xEF\xBF\xBF",
        "caf\xC3\xA9\xEF\xB7\x90",
        "\xF0\x9F\xBF\xBF",
        "\xF4\x8F\xBF\xBE",
        "\xEF\xBB\xBF"
        "bom",
        std::string(1, '\0'),
        std::string(600, '\n'),
        " " + std::string(1023, 'k'),
        std::string(300, '\x01'),
    };
    nlohmann::json cases = nlohmann::json::array();
    for (const std::string& text : texts)
    {
        // The four shapes are the text alone, as a value, as a later key, and as a key whose value
        // is a list holding it. In the third, "+" sorts before "-" and ".", so a key such as "---"
        // starts a line in the middle of the document, where a reader would look for a marker.
        const nlohmann::json documents[] = {text, nlohmann::json::object({{"k", text}}),
                                            nlohmann::json::object({{"+", "p"}, {text, "q"}}),
                                            nlohmann::json::object({{text, nlohmann::json::array({text})}})};
        for (const nlohmann::json& data : documents)
        {
            const std::string json = data.dump();
            const std::string yaml = JsonToYamlText(json);
            // The texts can be compared directly, because LoadYamlString gives compact JSON with
            // sorted keys, just as dump() does.
            EXPECT_EQ(YamlToJsonText(yaml), json) << yaml;
            cases.push_back({{"kind", "yaml-of-json"}, {"json", json}, {"yaml", yaml}});
        }
    }
    // All cases go to Python in a single run, which avoids starting an interpreter per text.
    ExpectPythonReadsYamlAsJson(cases);

    // Only what needs it is escaped, as the emitter escapes: other characters stay as they are.
    struct Case
    {
        const char* json;
        const char* yaml;
    };
    const Case written[] = {
        {R"("--- x")", R"("--- x")"},
        {R"({"+":"p","--- x":"q"})", "+: p\n\"--- x\": q"},
        {R"("caf\u00e9\r")", "\"caf\xC3\xA9\\r\""},
        {R"("\u0085\u2028\u2029\u007f")", R"("\x85\u2028\u2029\x7f")"},
        {R"("\ufffe\ufdd0\udbff\udfff")", R"("\ufffe\ufdd0\U0010ffff")"},
        {R"("---x")", "---x"},
    };
    for (const Case& c : written)
        EXPECT_EQ(JsonToYamlText(c.json), c.yaml) << c.json;
}
