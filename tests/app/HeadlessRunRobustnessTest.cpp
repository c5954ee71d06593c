// Headless runs given hostile or unusual input: what reaches the disk, the exit code and the
// error stream when the flow, its files or the output are not what a plain run expects.
#include "support/VeskInstall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    json properties; // null for none
};

// A flow whose nodes run one after another along "exec_out_Out" links (the first from
// "exec_out_Trigger"), as the editor writes it.
std::string ChainFlow(const std::string& name, const std::vector<Node>& nodes)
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
                                {"fromPin", i == 1 ? "exec_out_Trigger" : "exec_out_Out"},
                                {"toNode", nodes[i].id},
                                {"toPin", "exec_in_In"}});
    }
    return doc.dump(4);
}

std::string TriggerThenSuccessFlow(const std::string& name)
{
    return ChainFlow(name, {{1, "TriggerFlow", nullptr}, {2, "Success", nullptr}});
}

size_t HistorySize(const fs::path& flowFile)
{
    return json::parse(ReadFileText(flowFile))["executionHistory"].size();
}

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
    fs::path file = install.WriteFlow(
        "deep", ChainFlow("deep", {{1, "TriggerFlow", nullptr},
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
} // namespace
