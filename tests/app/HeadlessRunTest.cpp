/*
 * Checks a program's headless mode from the outside: the tests put flows on disk, launch the
 * program, then compare its exit status, its two output streams and the files it leaves behind.
 * The flow text comes mostly from FlowJson, which turns short node and link lists into a whole
 * document. An install has to exist and hold its flows before the launch. A run writes its history
 * back into flow.json, so tests either build a new install for a case or account for the runs
 * already made in it.
 */
#include "support/VeskInstall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
struct NodeSpec
{
    int id;
    std::string type;
    json properties; // null for none
};

// An execution link, reduced to what differs between flows. The link's own id and the input pin
// are filled in by FlowJson.
struct LinkSpec
{
    int fromNode;
    std::string fromPin; // without the "exec_out_" prefix
    int toNode;
};

// A flow.json as the editor writes it, with execution links from output pin to the "In" pin.
std::string FlowJson(const std::string& name, const std::vector<NodeSpec>& nodes, const std::vector<LinkSpec>& links)
{
    json doc;
    doc["name"] = name;
    doc["version"] = "1.0";
    doc["logLevel"] = "info";
    // Set to an array up front so that an empty node list is still written as [] and not as null.
    // The links below get the same treatment.
    doc["nodes"] = json::array();
    for (const NodeSpec& n : nodes)
        doc["nodes"].push_back({{"id", n.id},
                                {"type", n.type},
                                {"position", {{"x", 100.0 * n.id}, {"y", 0.0}}},
                                {"properties", n.properties}});
    doc["links"] = json::array();
    // Links are numbered from 1 in list order, which matters where a message names a link: in the
    // "dangling" flow the second entry becomes link 2, the id its expected log line quotes.
    int linkId = 1;
    for (const LinkSpec& l : links)
        doc["links"].push_back({{"id", linkId++},
                                {"fromNode", l.fromNode},
                                {"fromPin", "exec_out_" + l.fromPin},
                                {"toNode", l.toNode},
                                {"toPin", "exec_in_In"}});
    // Starts empty, so the number of entries found after a test is the number of runs recorded in
    // that file.
    doc["executionHistory"] = json::array();
    return doc.dump(4);
}

// The shortest flow that ends well: trigger node 1 leads straight to Success node 2.
std::string SucceedingFlow(const std::string& name)
{
    return FlowJson(name, {{1, "TriggerFlow", nullptr}, {2, "Success", nullptr}}, {{1, "Trigger", 2}});
}

// The shortest flow that ends in failure. The reason is fixed and the status is passed as text, as
// node properties hold it, so a test can also try an empty one.
std::string FailingFlow(const std::string& name, const std::string& status)
{
    return FlowJson(name,
                    {{1, "TriggerFlow", nullptr}, {2, "Failed", {{"Reason", "Disk full"}, {"StatusCode", status}}}},
                    {{1, "Trigger", 2}});
}

// The top-level keys of a printed JSON object (indented by two), in the order of the text.
std::vector<std::string> KeysInPrintedOrder(const std::string& text)
{
    std::vector<std::string> keys;
    // Scans the raw text because parsing would lose the printed order: nlohmann::json keeps object
    // keys sorted. Requiring the quote right after exactly two spaces skips nested keys, which are
    // indented further.
    for (size_t pos = text.find("\n  \""); pos != std::string::npos; pos = text.find("\n  \"", pos + 1))
    {
        // The pattern is four characters long (newline, two spaces, quote), so pos + 4 is the
        // first letter of the key.
        size_t start = pos + 4;
        keys.push_back(text.substr(start, text.find('"', start) - start));
    }
    return keys;
}

TEST(HeadlessRun, SuccessPrintsOnlyTheJsonResultAndExitsZero)
{
    VeskInstall install;
    // The directory is "hello" and the name inside the file "Hello", so the result shows whether
    // flowId and flowName come from the right source.
    install.WriteFlow("hello", SucceedingFlow("Hello"));

    ProcessResult r = install.RunHeadless({"--output", "json", "--run-flow", "hello"});
    // Compared as exact text, not parsed, so an extra line, another indent or an unexpected key
    // such as "error" fails the test.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Standard output carries the result alone; log lines go to the error stream.
    EXPECT_EQ(r.out, "{\n"
                     "  \"flowId\": \"hello\",\n"
                     "  \"flowName\": \"Hello\",\n"
                     "  \"statusCode\": 0,\n"
                     "  \"success\": true\n"
                     "}\n");
    EXPECT_NE(r.err.find("Headless run: executing flow 'Hello' from TriggerFlow node id 1"), std::string::npos)
        << r.err;

    // The run was recorded beside the flow, and its log went to the cache directory given.
    json saved = json::parse(ReadFileText(install.FlowsDir() / "hello" / "flow.json"));
    // ASSERT rather than EXPECT, as the next line reads entry 0 and would say nothing useful if
    // the history were empty.
    ASSERT_EQ(saved["executionHistory"].size(), 1u);
    EXPECT_EQ(saved["executionHistory"][0]["success"], true);
    EXPECT_TRUE(fs::is_directory(install.FlowsDir() / "hello" / "records"));
    EXPECT_FALSE(fs::is_empty(install.CacheDir() / "logs"));
}

// The status in the JSON result and the exit status of the process are checked separately, because
// they part ways once the value does not fit an exit status.
TEST(HeadlessRun, FailedFlowReportsReasonAndExitsWithItsStatus)
{
    struct Case
    {
        std::string status;
        int statusCode;
        int exitCode;
    };
    // Columns are the StatusCode text, the reported status and the exit status. 3 and 255 pass
    // through unchanged; 256 is reported in full but exits 1; an empty text is reported as 500 and
    // also exits 1; "0" becomes 1 in both, so a failed flow cannot look like a success.
    const Case cases[] = {{"3", 3, 3}, {"255", 255, 255}, {"256", 256, 1}, {"", 500, 1}, {"0", 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("status '" + c.status + "'");
        VeskInstall install;
        install.WriteFlow("broken", FailingFlow("broken", c.status));

        ProcessResult r = install.RunHeadless({"--output", "json", "broken"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // json::parse throws on empty input, so this stops first and shows the error stream
        // instead.
        ASSERT_FALSE(r.out.empty()) << r.err;
        json result = json::parse(r.out);
        EXPECT_EQ(result["success"], false);
        EXPECT_EQ(result["statusCode"], c.statusCode);
        EXPECT_EQ(result["failureReason"], "Disk full");
        EXPECT_EQ(result["flowId"], "broken");
        EXPECT_EQ(result["flowName"], "broken");
        EXPECT_TRUE(result.contains("error"));
        EXPECT_EQ(KeysInPrintedOrder(r.out),
                  (std::vector<std::string>{"error", "failureReason", "flowId", "flowName", "statusCode", "success"}));

        json saved = json::parse(ReadFileText(install.FlowsDir() / "broken" / "flow.json"));
        ASSERT_EQ(saved["executionHistory"].size(), 1u);
        EXPECT_EQ(saved["executionHistory"][0]["success"], false);
    }
}

// With no --output option the summary of a failure is expected on the error stream, leaving
// standard output empty; "none" drops the summary too. The exit status is 3 either way, so a
// caller can rely on it whatever the output mode.
TEST(HeadlessRun, TextAndNoneOutputsOfAFailedRun)
{
    VeskInstall install;
    install.WriteFlow("broken", FailingFlow("broken", "3"));

    ProcessResult text = install.RunHeadless({"broken"});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("Flow 'broken' execution failed (status code: 3)\n"), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("Failure reason: Disk full\n"), std::string::npos) << text.err;

    ProcessResult none = install.RunHeadless({"--output", "none", "broken"});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(none.out, "");
    // Searches for the summary's wording alone, since other log lines may still appear on the
    // error stream.
    EXPECT_EQ(none.err.find("execution failed (status code"), std::string::npos) << none.err;
}

TEST(HeadlessRun, RunsFromTheFirstTriggerFlowNodeWhereverItIs)
{
    VeskInstall install;
    // The first TriggerFlow node comes after other nodes; a second one leads to failure.
    install.WriteFlow("order", FlowJson("order",
                                        {{5, "Success", nullptr},
                                         {7, "TriggerFlow", nullptr},
                                         {9, "TriggerFlow", nullptr},
                                         {10, "Failed", {{"StatusCode", "9"}}}},
                                        {{7, "Trigger", 5}, {9, "Trigger", 10}}));
    // Starting from node 7 reaches Success and exits 0; starting from node 9 would reach the
    // Failed node with status 9, so a wrong choice shows in the exit status as well as in the log.
    ProcessResult r = install.RunHeadless({"--output", "text", "order"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Flow 'order' executed successfully (status code: 0)\n");
    EXPECT_NE(r.err.find("from TriggerFlow node id 7"), std::string::npos) << r.err;
}

// A flow that cannot be loaded or cannot run as drawn exits 2 before anything runs; under
// `--output json` the reason comes as the JSON result too, naming the node or link at fault.
TEST(HeadlessRun, ConfigurationAndFlowProblemsExitTwoWithAJsonError)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        std::string logLine;
        // The expected name is the argument's own: the id as typed, or for a path the directory
        // that holds flow.json, so "elsewhere/flow.json" gives "elsewhere".
        std::string flowName; // in the JSON error object
    };
    const Case cases[] = {
        {"missing flow", {"nosuchflow"}, "Headless run: Failed to load flow file: ", "nosuchflow"},
        {"missing flow file by path",
         {"elsewhere/flow.json"},
         "Headless run: Failed to load flow file: elsewhere/flow.json",
         "elsewhere"},
        {"invalid flow file", {"garbage"}, "Headless run: Failed to load flow file: ", "garbage"},
        {"no TriggerFlow node",
         {"button"},
         "Headless run: No TriggerFlow node found; cannot run flow in cmdline mode",
         "button"},
        {"misspelt node type",
         {"misspelt"},
         "Headless run: flow 'misspelt' cannot run: node 2 has the unknown type 'Sucess'",
         "misspelt"},
        {"link to a missing node",
         {"dangling"},
         "Headless run: flow 'dangling' cannot run: link 2 names node 9, which the flow does not hold",
         "dangling"},
        {"id leaving the flows directory", {"--run-flow", "../outside"}, "Invalid flow id '../outside'", "../outside"},
        {"id with a slash", {"--run-flow", "a/b"}, "Invalid flow id 'a/b'", "a/b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case gets a new install holding all the flows, so files left by one case cannot
        // affect the checks of another.
        VeskInstall install;
        install.WriteFlow("garbage", "{ not json");
        install.WriteFlow(
            "button", FlowJson("button", {{1, "ButtonEvent", nullptr}, {2, "Success", nullptr}}, {{1, "Trigger", 2}}));
        install.WriteFlow("misspelt", FlowJson("misspelt", {{1, "TriggerFlow", nullptr}, {2, "Sucess", nullptr}},
                                               {{1, "Trigger", 2}}));
        // The run would stop at the dangling link and report success.
        install.WriteFlow("dangling", FlowJson("dangling", {{1, "TriggerFlow", nullptr}, {2, "Success", nullptr}},
                                               {{1, "Trigger", 2}, {1, "Trigger", 9}}));
        // A real flow right outside the flows directory must stay out of reach of an id.
        install.WriteFlow("../outside", SucceedingFlow("outside"));

        // The output mode stays at index 1, where the second launch below replaces it; the case's
        // own arguments follow.
        std::vector<std::string> args{"--output", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = install.RunHeadless(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.logLine), std::string::npos) << r.err;
        const json result = json::parse(r.out);
        EXPECT_EQ(result["success"], false);
        EXPECT_EQ(result["statusCode"], 2);
        EXPECT_EQ(result["flowName"], c.flowName);
        // The JSON error carries the reason without the log prefix. rfind with position 0 tests
        // for a leading "Headless run: ", which is 14 characters long; "Invalid flow id 'a/b'" has
        // no such prefix and is compared whole.
        const std::string reason = c.logLine.substr(c.logLine.rfind("Headless run: ", 0) == 0 ? 14 : 0);
        EXPECT_NE(result["error"].get<std::string>().find(reason), std::string::npos) << result["error"];

        // Text output: the reason in the log on the error stream, nothing on standard output.
        args[1] = "text";
        r = install.RunHeadless(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.logLine), std::string::npos) << r.err;

        // Looks at the flow planted outside the flows directory: a records directory there would
        // mean that "../outside" had been followed and run.
        EXPECT_FALSE(fs::exists(install.Root() / "outside" / "records"));
        // Limited to the refused ids; for the other cases the test makes no claim about the log
        // directory.
        if (c.logLine.rfind("Invalid flow id", 0) == 0)
        {
            EXPECT_FALSE(fs::exists(install.CacheDir() / "logs")) << "a refused id touches no file";
        }
        // These three files parse, so it is the check before the run that has to stop them. A
        // records directory would show that execution had begun.
        for (const char* flow : {"button", "misspelt", "dangling"})
            EXPECT_FALSE(fs::exists(install.FlowsDir() / flow / "records")) << flow << " ran";
    }
}

TEST(HeadlessRun, MissingSettingsFileExitsTwo)
{
    VeskInstall install("", false);
    // The flow is one that succeeds, so the exit status of 2 and the absent records directory
    // cannot be put down to the flow.
    install.WriteFlow("hello", SucceedingFlow("hello"));
    ProcessResult r = install.RunHeadless({"hello"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vesk.ini"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(install.FlowsDir() / "hello" / "records"));
}

// The directory name, the name in the file and the install's flows directory all differ here, so
// the checks can tell which of them the program used for the id, the name and the place of the
// records.
TEST(HeadlessRun, APathArgumentRunsTheFlowInItsOwnDirectory)
{
    VeskInstall install;
    // Outside the flows directory: everything of the run stays beside this flow.json.
    fs::path file = install.Root() / "projects" / "myflow" / "flow.json";
    fs::create_directories(file.parent_path());
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the program reads it.
        std::ofstream(file) << SucceedingFlow("Name In File");
    }

    struct Case
    {
        std::string argument;
        fs::path workingDirectory;
    };
    // The same file is reached twice, by its full path and by a path relative to the working
    // directory.
    const Case cases[] = {{file.string(), install.Root()}, {"myflow/flow.json", install.Root() / "projects"}};
    size_t runs = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argument);
        ProcessResult r = install.RunHeadless({"--output", "json", c.argument}, c.workingDirectory);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        json result = json::parse(r.out);
        EXPECT_EQ(result["flowId"], "myflow");
        EXPECT_EQ(result["flowName"], "Name In File") << "the flow's own name, not the file's";
        json saved = json::parse(ReadFileText(file));
        // Both cases write to one file, so its history holds one entry after the first run and two
        // after the second. GoogleTest evaluates its arguments once, so the increment happens once
        // per case.
        EXPECT_EQ(saved["executionHistory"].size(), ++runs);
    }
    EXPECT_TRUE(fs::is_directory(file.parent_path() / "records"));
    // Neither the id nor the name may have led to a directory being created under the install's
    // flows directory.
    EXPECT_FALSE(fs::exists(install.FlowsDir() / "myflow"));
    EXPECT_FALSE(fs::exists(install.FlowsDir() / "Name In File"));
}

TEST(HeadlessRun, RelativeSettingsLieBesideTheProgramAndRelativeOptionsUnderTheWorkingDirectory)
{
    // vesk.ini lies beside the program, and so do its relative directories, wherever the program is
    // started from; relative --cache-dir and --flows-dir values are taken from where it is started.
    struct Case
    {
        const char* what;
        std::string ini;
        std::vector<std::string> directoryArgs;
        bool besideProgram;
    };
    // In the second case the settings name "cache" and "flows" while the options name "mycache"
    // and "myflows", so finding the latter shows that the options took precedence.
    const Case cases[] = {
        {"settings", "[Paths]\nCacheDirectory = mycache\nFlowsDirectory = myflows\n", {}, true},
        {"options",
         "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n",
         {"--cache-dir", "mycache", "--flows-dir", "myflows"},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VeskInstall install(c.ini);
        TempDir workingDir;
        // The two candidate places swap roles between the cases: one must receive the cache and
        // the records, the other must stay untouched.
        const fs::path expected = c.besideProgram ? install.Root() : workingDir.Path();
        const fs::path other = c.besideProgram ? workingDir.Path() : install.Root();
        // The flow is written only in the expected place, so a run that resolved the path against
        // the other one would not find it and could not exit 0.
        fs::create_directories(expected / "myflows" / "hello");
        std::ofstream(expected / "myflows" / "hello" / "flow.json") << SucceedingFlow("hello");
        std::vector<std::string> args = c.directoryArgs;
        // Output "none" and log level "error" together should make a successful run silent, which
        // is why both streams are compared with an empty string below.
        args.insert(args.end(), {"--output", "none", "--run-flow", "hello", "--log-level", "error"});
        ProcessResult r = install.Run(args, workingDir.Path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_directory(expected / "mycache" / "logs"));
        EXPECT_TRUE(fs::is_directory(expected / "myflows" / "hello" / "records"));
        EXPECT_FALSE(fs::exists(other / "mycache"));
        EXPECT_FALSE(fs::exists(other / "myflows"));
    }
}
} // namespace

namespace
{
TEST(HeadlessRun, ExampleFlowsRunWithTheirDocumentedOutcome)
{
    struct Case
    {
        const char* flowId;
        int exitCode;
        // Empty means the result is expected to have no reason.
        std::string failureReason;
    };
    const Case cases[] = {
        {"hello-world", 0, ""},
        {"fail-with-reason", 3, "The report could not be found"},
        {"branch-on-condition", 0, ""},
        {"script-node", 0, ""},
    };
    VeskInstall install;
    // Runs write history into flow.json, so they work on a copy of the examples.
    fs::copy(VESK_EXAMPLES_DIR, install.FlowsDir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flowId);
        ProcessResult r = install.RunHeadless({"--output", "json", "--run-flow", c.flowId});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        json result = json::parse(r.out);
        EXPECT_EQ(result["flowId"], c.flowId);
        // value() falls back to "" when the key is absent, so one line serves both successful and
        // failing examples.
        EXPECT_EQ(result.value("failureReason", ""), c.failureReason);
    }
    // The script-backed node's outputs are saved with the run's history.
    const json saved = json::parse(ReadFileText(install.FlowsDir() / "script-node" / "flow.json"));
    for (const json& node : saved["nodes"])
    {
        if (node["id"] == 2)
        {
            // Compares the whole object, so an additional property fails too. The text has ten
            // words, and "directed", with eight letters, is the longest; the count is stored as a
            // string.
            EXPECT_EQ(node["properties"], (json{{"Text", "Flows are directed graphs of typed nodes joined by links"},
                                                {"Words", "10"},
                                                {"Longest", "directed"}}));
        }
    }
}

// Libraries that only some nodes, archives or the window need are opened when first used, so a
// plain headless run loads none of them (the dynamic loader names each library it initialises).
TEST(HeadlessRun, APlainRunLoadsNoLibraryOnlySomeWorkNeeds)
{
    VeskInstall install;
    install.WriteFlow("hello", SucceedingFlow("Hello"));
    std::vector<std::string> command = install.HeadlessCommand({"--output", "json", "--run-flow", "hello"});
    // env sets LD_DEBUG for the launched program alone and then runs it, so the test process keeps
    // its own environment. The loader's report arrives on the error stream.
    command.insert(command.begin(), {"/usr/bin/env", "LD_DEBUG=libs"});

    ProcessResult r = RunProcess(command);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without this, a loader that printed nothing would let all the "not loaded" checks below pass
    // without proving anything.
    ASSERT_NE(r.err.find("calling init:"), std::string::npos) << "the loader printed nothing:\n" << r.err;
    // Only the "calling init" lines are gathered. The loader also prints the paths it searches,
    // and a name there does not mean that the library was loaded.
    std::string initialised;
    for (size_t at = r.err.find("calling init: "); at != std::string::npos; at = r.err.find("calling init: ", at + 1))
        initialised += r.err.substr(at, r.err.find('\n', at) - at) + "\n";
    // Matching is by substring, so "libz.so" is spelt with its suffix: a bare "libz" would also
    // match libzip or libzstd and blame the wrong library.
    for (const char* library : {"libzip", "libcrypto", "libssl", "libcurl", "libbz2", "libz.so", "libSDL3", "libX11",
                                "libsecret", "libgit2", "libluajit"})
        EXPECT_EQ(initialised.find(library), std::string::npos) << library << " was loaded:\n" << initialised;
}
} // namespace
