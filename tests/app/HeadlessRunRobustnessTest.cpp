// Headless runs given hostile or unusual input: what reaches the disk, the exit code and the
// error stream when the flow, its files or the output are not what a plain run expects.
#include "support/VeskInstall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
struct Node
{
    int id;
    std::string type;
    json properties;          // null for none
    std::string next = "Out"; // the execution output the chain goes on from
    std::string in = "In";    // the execution input the chain arrives at
};

// A data link from one node's output to another node's input.
struct DataLink
{
    int fromNode;
    std::string fromPin;
    int toNode;
    std::string toPin;
};

// A flow whose nodes run one after another along "exec_out_Out" links (the first from
// "exec_out_Trigger"), as the editor writes it, plus the data links given.
std::string ChainFlow(const std::string& name, const std::vector<Node>& nodes,
                      const std::vector<DataLink>& dataLinks = {})
{
    json doc{{"name", name}, {"version", "1.0"}, {"logLevel", "info"}, {"executionHistory", json::array()}};
    doc["nodes"] = json::array();
    doc["links"] = json::array();
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        doc["nodes"].push_back({{"id", nodes[i].id},
                                {"type", nodes[i].type},
                                {"position", {{"x", 0.0}, {"y", 0.0}}},
                                {"properties", nodes[i].properties}});
        if (i == 0)
            continue;
        doc["links"].push_back({{"id", static_cast<int>(i)},
                                {"fromNode", nodes[i - 1].id},
                                {"fromPin", i == 1 ? "exec_out_Trigger" : "exec_out_" + nodes[i - 1].next},
                                {"toNode", nodes[i].id},
                                {"toPin", "exec_in_" + nodes[i].in}});
    }
    for (const DataLink& link : dataLinks)
    {
        doc["links"].push_back({{"id", static_cast<int>(doc["links"].size() + 1)},
                                {"fromNode", link.fromNode},
                                {"fromPin", link.fromPin},
                                {"toNode", link.toNode},
                                {"toPin", link.toPin}});
    }
    return doc.dump(4);
}

std::string TriggerThenSuccessFlow(const std::string& name)
{
    return ChainFlow(name, {{1, "TriggerFlow", nullptr}, {2, "Success", nullptr}});
}

size_t HistorySize(const fs::path& flowFile) { return json::parse(ReadFileText(flowFile))["executionHistory"].size(); }

std::vector<fs::path> StateFiles(const fs::path& flowDirectory)
{
    std::vector<fs::path> files;
    if (!fs::exists(flowDirectory / "records"))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(flowDirectory / "records"))
    {
        if (entry.path().filename() == "state.json")
            files.push_back(entry.path());
    }
    return files;
}

// The paths of every file below the directory, relative to it.
std::vector<std::string> FilesBelow(const fs::path& directory)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
    {
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), directory).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every file below the directory, read as text.
std::string AllTextBelow(const fs::path& directory)
{
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
    {
        if (entry.is_regular_file())
            text += ReadFileText(entry.path());
    }
    return text;
}

// Files that are no regular files, each made at the path given.
struct IrregularFile
{
    const char* what;
    std::function<void(const fs::path&)> make;
};

const IrregularFile kIrregularFiles[] = {
    {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
};

TEST(HeadlessRunRobustness, ADeeplyNestedValueIsStoredAsTextInsteadOfCrashing)
{
    VeskInstall install;
    const std::string deep = std::string(24000, '[') + std::string(24000, ']');
    fs::path file =
        install.WriteFlow("deep", ChainFlow("deep", {{1, "TriggerFlow", nullptr},
                                                     {2, "SessionStateSet", {{"Key", "nested"}, {"Value", deep}}},
                                                     {3, "Success", nullptr}}));

    ProcessResult r = install.RunHeadless({"--output", "json", "--run-flow", "deep"});
    EXPECT_EQ(r.termSignal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<fs::path> states = StateFiles(file.parent_path());
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(json::parse(ReadFileText(states[0]))["state"]["nested"], deep);
    EXPECT_EQ(HistorySize(file), 1u);
}

TEST(HeadlessRunRobustness, ARunByPathSavesIntoTheFileItLoadedAndNoOther)
{
    VeskInstall install;
    fs::path directory = install.Root() / "projects" / "p";
    fs::create_directories(directory);
    const std::string other = TriggerThenSuccessFlow("other");
    {
        std::ofstream(directory / "flow.json") << other;
        std::ofstream(directory / "draft.json") << TriggerThenSuccessFlow("draft");
    }

    ProcessResult r = install.RunHeadless({"--output", "json", (directory / "draft.json").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileText(directory / "flow.json"), other);
    json draft = json::parse(ReadFileText(directory / "draft.json"));
    EXPECT_EQ(draft["name"], "draft");
    EXPECT_EQ(draft["executionHistory"].size(), 1u);
}

TEST(HeadlessRunRobustness, SecretsReachNoRecordSavedOutputOrLogLine)
{
    const std::string apiKey = "sk-test-0123456789abcdefghijklmnop";
    const std::string password = "correct horse battery";
    VeskInstall install;
    fs::path file = install.WriteFlow(
        "secrets", ChainFlow("secrets", {{1, "TriggerFlow", nullptr},
                                         {2, "SessionStateSet", {{"Key", "openai_api_key"}, {"Value", apiKey}}},
                                         {3, "SessionStateGet", {{"Key", "openai_api_key"}}},
                                         {4, "SessionStateSet", {{"Key", "db_password"}, {"Value", password}}},
                                         {5, "SessionStateGet", {{"Key", "db_password"}}},
                                         {6, "Success", nullptr}}));

    ProcessResult r = install.RunHeadless({"--log-level", "debug", "--run-flow", "secrets"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("SessionStateSet: Set openai_api_key = "), std::string::npos) << r.err;

    const std::string logs = AllTextBelow(install.CacheDir());
    std::vector<fs::path> states = StateFiles(file.parent_path());
    ASSERT_EQ(states.size(), 1u);
    const json state = json::parse(ReadFileText(states[0]))["state"];
    const json saved = json::parse(ReadFileText(file));
    for (const std::string& secret : {apiKey, password})
    {
        SCOPED_TRACE(secret);
        EXPECT_EQ(r.err.find(secret), std::string::npos);
        EXPECT_EQ(logs.find(secret), std::string::npos);
        EXPECT_EQ(state.dump().find(secret), std::string::npos);
    }
    EXPECT_EQ(state["node_3_Value"], "[REDACTED]");
    EXPECT_EQ(state["node_5_Value"], "[REDACTED]");
    // The Get nodes' outputs are not saved; the keys typed into the Set nodes stay theirs.
    EXPECT_FALSE(saved["nodes"][2]["properties"].contains("Value"));
    EXPECT_FALSE(saved["nodes"][4]["properties"].contains("Value"));
    EXPECT_EQ(saved["nodes"][1]["properties"]["Value"], apiKey);
}

TEST(HeadlessRunRobustness, EnvironmentSecretsReachTheRunButNoSavedOutputOrRecord)
{
    const std::string password = "pg-password-0123456789";
    const std::string token = "tok-abcdef0123456789";
    struct Case
    {
        const char* what;
        Node source;
        const char* pin;
        std::string secret;
    };
    const Case cases[] = {
        {"a variable of the flow's .env",
         {2, "GetEnvironmentVariable", {{"VariableName", "DB_PASSWORD"}}, "Continue"},
         "Value",
         password},
        {"a variable of the process",
         {2, "GetEnvironmentVariable", {{"VariableName", "API_TOKEN"}}, "Continue"},
         "Value",
         token},
        {"the .env file read as text", {2, "LoadTextFile", {{"Filename", ".env"}}}, "Content", password},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VeskInstall install("[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n[Security]\nEnvAccess = true\n");
        const fs::path file = install.WriteFlow("env", ChainFlow("env",
                                                                 {{1, "TriggerFlow", nullptr},
                                                                  c.source,
                                                                  {3, "SaveToTextFile", {{"Filename", "copy.txt"}}},
                                                                  {4, "Success", nullptr}},
                                                                 {{2, c.pin, 3, "Content"}}));
        std::ofstream(file.parent_path() / ".env") << "DB_PASSWORD=" << password << "\nGREETING=hello\n";

        std::vector<std::string> command{"/usr/bin/env", "API_TOKEN=" + token};
        for (const std::string& arg : install.HeadlessCommand({"--log-level", "debug", "--run-flow", "env"}))
            command.push_back(arg);
        ProcessResult r = RunProcess(command, install.Root());
        ASSERT_EQ(r.exitCode, 0) << r.err;

        EXPECT_NE(ReadFileText(file.parent_path() / "copy.txt").find(c.secret), std::string::npos)
            << "the run itself gets the value";
        const std::string saved = ReadFileText(file);
        EXPECT_EQ(saved.find(c.secret), std::string::npos) << saved;
        EXPECT_FALSE(json::parse(saved)["nodes"][1]["properties"].contains(c.pin));
        std::vector<fs::path> states = StateFiles(file.parent_path());
        ASSERT_EQ(states.size(), 1u);
        const std::string record = ReadFileText(states[0]);
        EXPECT_EQ(record.find(c.secret), std::string::npos) << record;
        const std::string output = json::parse(record)["state"]["node_2_" + std::string(c.pin)];
        EXPECT_NE(output.find("[REDACTED]"), std::string::npos) << output;
        EXPECT_EQ(r.err.find(c.secret), std::string::npos);
        EXPECT_EQ(AllTextBelow(install.CacheDir()).find(c.secret), std::string::npos);
    }
}

TEST(HeadlessRunRobustness, FileNodesFailAtOnceWithTheirNormalFailure)
{
    VeskInstall install;
    const fs::path directory = install.FlowsDir() / "files";
    fs::create_directories(directory);
    ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0644), 0);
    const std::string pipe = (directory / "pipe").string();
    struct Case
    {
        const char* type;
        json properties;
        std::string error;
    };
    const Case cases[] = {
        {"LoadTextFile", {{"Filename", "pipe"}}, "LoadTextFile: Failed to open file: " + pipe},
        {"LoadJsonFile", {{"Filename", "pipe"}}, "LoadJsonFile: Failed to open file: " + pipe},
        {"LoadCsvFile",
         {{"Filename", "pipe"}},
         "LoadCsvFile: Failed to read file: ios_base::badbit set: iostream stream error"},
        {"LoadIniFile", {{"Filename", "pipe"}}, "LoadIniFile: Failed to load INI file"},
        {"LoadYamlFile", {{"Filename", "pipe"}}, "LoadYamlFile: Invalid YAML in file: bad file: " + pipe},
        {"SaveToJsonFile",
         {{"Data", "[1e400]"}, {"Filename", "v.json"}},
         "SaveToJsonFile: Invalid JSON: [json.exception.out_of_range.406] number overflow parsing '1e400'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        install.WriteFlow(
            "files",
            ChainFlow("files", {{1, "TriggerFlow", nullptr}, {2, c.type, c.properties}, {3, "Success", nullptr}}));
        ProcessResult r = RunProcess(install.HeadlessCommand({"--output", "json", "--run-flow", "files"}),
                                     install.Root(), std::chrono::seconds(30));
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(json::parse(r.out).value("error", ""), c.error) << r.out;
    }
    EXPECT_FALSE(fs::exists(directory / "v.json"));
}

TEST(HeadlessRunRobustness, SaveNodesWriteNamesUpToTheFileSystemLimit)
{
    VeskInstall install;
    for (const std::string& name : {std::string(245, 'a'), std::string(255, 'b')})
    {
        SCOPED_TRACE(name.size());
        const fs::path file = install.WriteFlow(
            "names", ChainFlow("names", {{1, "TriggerFlow", nullptr},
                                         {2, "SaveToTextFile", {{"Content", "saved"}, {"Filename", name}}},
                                         {3, "SaveToJsonFile", {{"Data", "[1]"}, {"Filename", name}}},
                                         {4, "Success", nullptr}}));
        ProcessResult r = install.RunHeadless({"--run-flow", "names"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFileText(file.parent_path() / name), "[\n    1\n]");
    }
}

// A save killed while it writes, here by the file size limit (SIGXFSZ) part of the way into the
// file, leaves the old file and nothing beside it.
TEST(HeadlessRunRobustness, ASaveKilledMidwayLeavesNothingBehind)
{
    const std::string big(3 << 20, 'x');
    struct Case
    {
        const char* what;
        Node node;
    };
    const Case cases[] = {
        {"a file node's save", {2, "SaveToTextFile", {{"Content", big}, {"Filename", "data.json"}}}},
        {"the run's record", {2, "SessionStateSet", {{"Key", "big"}, {"Value", big}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VeskInstall install;
        const std::string flow = ChainFlow("killed", {{1, "TriggerFlow", nullptr}, c.node, {3, "Success", nullptr}});
        const fs::path file = install.WriteFlow("killed", flow);
        std::ofstream(file.parent_path() / "data.json") << "old";

        std::string command = "ulimit -f 2048 && exec";
        for (const std::string& arg : install.HeadlessCommand({"--log-level", "error", "--run-flow", "killed"}))
            command += " '" + arg + "'";
        ProcessResult r = RunProcess({"/bin/sh", "-c", command}, install.Root());
        ASSERT_EQ(r.termSignal, SIGXFSZ) << r.err;

        EXPECT_EQ(ReadFileText(file.parent_path() / "data.json"), "old");
        EXPECT_EQ(ReadFileText(file), flow);
        for (const std::string& left : FilesBelow(file.parent_path()))
            EXPECT_TRUE(left == "flow.json" || left == "data.json") << left;
    }
}

TEST(HeadlessRunRobustness, SimultaneousRunsOfOneFlowEachAddTheirHistoryEntry)
{
    constexpr int kRuns = 8;
    VeskInstall install;
    fs::path file = install.WriteFlow("busy", TriggerThenSuccessFlow("busy"));

    std::vector<std::future<ProcessResult>> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(std::async(std::launch::async, [&]() { return install.RunHeadless({"--run-flow", "busy"}); }));
    for (auto& run : runs)
    {
        ProcessResult r = run.get();
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(StateFiles(file.parent_path()).size(), static_cast<size_t>(kRuns));
    EXPECT_EQ(HistorySize(file), static_cast<size_t>(kRuns));
}

TEST(HeadlessRunRobustness, AnOverlongFlowIdOrPathIsAFlowThatCannotBeLoaded)
{
    const std::string longName(300, 'a');
    VeskInstall install;
    const std::vector<std::vector<std::string>> cases = {
        {"--run-flow", longName},
        {(install.Root() / longName / "flow.json").string()},
        {(install.Root() / (longName + ".json")).string()},
    };
    for (const std::vector<std::string>& args : cases)
    {
        SCOPED_TRACE(args.back().substr(0, 40));
        ProcessResult r = install.RunHeadless(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("Headless run: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Uncaught"), std::string::npos) << r.err;
    }
}

TEST(HeadlessRunRobustness, AFlowFileThatIsNoRegularFileIsRefused)
{
    for (const IrregularFile& c : kIrregularFiles)
    {
        SCOPED_TRACE(c.what);
        VeskInstall install;
        fs::create_directories(install.FlowsDir() / "odd");
        c.make(install.FlowsDir() / "odd" / "flow.json");
        ProcessResult r = install.RunHeadless({"--run-flow", "odd"});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
}

TEST(HeadlessRunRobustness, AnEnvFileThatIsNoRegularFileIsPassedOverWithAWarning)
{
    for (const IrregularFile& c : kIrregularFiles)
    {
        SCOPED_TRACE(c.what);
        VeskInstall install;
        fs::path file = install.WriteFlow("odd", TriggerThenSuccessFlow("odd"));
        c.make(file.parent_path() / ".env");
        ProcessResult r = install.RunHeadless({"--run-flow", "odd"});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Failed to open environment file: " + (file.parent_path() / ".env").string() +
                             " (not a regular file)"),
                  std::string::npos)
            << r.err;
    }
}

TEST(HeadlessRunRobustness, ALinkedFlowFileIsSavedThroughToItsTarget)
{
    VeskInstall install;
    fs::path target = install.Root() / "shared" / "flow.json";
    fs::create_directories(target.parent_path());
    {
        std::ofstream(target) << TriggerThenSuccessFlow("linked");
    }
    fs::create_directories(install.FlowsDir() / "linked");
    fs::path link = install.FlowsDir() / "linked" / "flow.json";
    fs::create_symlink("../../shared/flow.json", link);

    ProcessResult r = install.RunHeadless({"--run-flow", "linked"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(HistorySize(target), 1u);
}

TEST(HeadlessRunRobustness, AResultThatCannotBeWrittenIsAFailure)
{
    VeskInstall install;
    install.WriteFlow("hello", TriggerThenSuccessFlow("hello"));
    for (const char* format : {"json", "text"})
    {
        SCOPED_TRACE(format);
        const std::string command = "exec '" + install.Executable().string() + "' --cache-dir '" +
                                    install.CacheDir().string() + "' --flows-dir '" + install.FlowsDir().string() +
                                    "' --output " + format + " --run-flow hello > /dev/full";
        ProcessResult r = RunProcess({"/bin/sh", "-c", command}, install.Root());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("Headless run: cannot write the result to standard output"), std::string::npos) << r.err;
    }
}

TEST(HeadlessRunRobustness, ADoublingEnvFileIsCutWithAWarning)
{
    VeskInstall install;
    fs::path file = install.WriteFlow("env", TriggerThenSuccessFlow("env"));
    std::string env = "A=x\n";
    for (int i = 0; i < 34; ++i)
        env += "A=$A$A\n";
    std::ofstream(file.parent_path() / ".env") << env;

    ProcessResult r = install.RunHeadless({"--run-flow", "env"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Environment variable A in " + (file.parent_path() / ".env").string() + " line 18 cut to"),
              std::string::npos)
        << r.err.substr(0, 2000);
}
// Texts about a secret input never quote it, and a URL's password never shows: not in the JSON
// result, the error stream, the logs, the record or the saved flow (beyond the property the user
// typed it into).
TEST(HeadlessRunRobustness, ErrorsAboutSecretsQuoteNoneOfThem)
{
    struct Case
    {
        const char* what;
        Node failing;
        std::string root; // VESK_OPENAI_API_ROOT for the run
        std::string secret;
        size_t typed; // occurrences of the secret the saved flow keeps in its own properties
    };
    const Case cases[] = {
        {"a malformed ProxyAuth",
         {2,
          "OpenAI_SetProxy",
          {{"ProxyAuth", R"({"https":{"username":"bob","password":"hunter2-Proxy-Pass)"}},
          "Success",
          "Execute"},
         "",
         "hunter2-Proxy-Pass",
         1},
        {"a malformed ProxyConfig",
         {2,
          "OpenAI_SetProxy",
          {{"ProxyConfig", R"({"https":"http://bob:Config-Pass-0042@proxy:3128)"}},
          "Success",
          "Execute"},
         "",
         "Config-Pass-0042",
         1},
        {"an API root with a password",
         {2, "OpenAI_Completion", {{"Prompt", "hello"}}, "Success", "Execute"},
         "https://bob:Root-Pass-0042@127.0.0.1:1/v1",
         "Root-Pass-0042",
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VeskInstall install;
        const Node key{3, "OpenAI_SetApiKey", {{"ApiKey", "sk-0123456789abcdef"}}, "Success", "Execute"};
        const fs::path file =
            install.WriteFlow("leak", ChainFlow("leak", {{1, "TriggerFlow", nullptr}, key, c.failing}));
        std::vector<std::string> command{"/usr/bin/env", "VESK_OPENAI_API_ROOT=" + c.root};
        for (const std::string& arg :
             install.HeadlessCommand({"--output", "json", "--log-level", "debug", "--run-flow", "leak"}))
            command.push_back(arg);
        ProcessResult r = RunProcess(command, install.Root());
        EXPECT_NE(r.exitCode, 0) << r.err;
        const json result = json::parse(r.out);
        EXPECT_FALSE(result["success"].get<bool>());
        EXPECT_FALSE(result["error"].get<std::string>().empty()) << r.out;
        EXPECT_EQ(r.out.find(c.secret), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(c.secret), std::string::npos) << r.err;
        EXPECT_EQ(AllTextBelow(install.CacheDir()).find(c.secret), std::string::npos);
        const std::vector<fs::path> states = StateFiles(file.parent_path());
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(ReadFileText(states[0]).find(c.secret), std::string::npos) << ReadFileText(states[0]);
        const std::string saved = ReadFileText(file);
        size_t count = 0;
        for (size_t at = saved.find(c.secret); at != std::string::npos; at = saved.find(c.secret, at + 1))
            ++count;
        EXPECT_EQ(count, c.typed) << saved;
    }
}
} // namespace
