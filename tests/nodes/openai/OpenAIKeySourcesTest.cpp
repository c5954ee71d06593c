// A key that a settings node reads from outside the flow (the flow's .env, the process
// environment, a key file) is a secret from the moment it is read: a flow that copies it under a
// name that does not look secret logs it nowhere and stores it nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "core/ConfigManager.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "support/TempDir.h"
#include "support/engine/FlowHarness.h"

namespace fs = std::filesystem;

namespace
{
// Every log file written under the directory: the base log and each flow's own.
std::string AllLogs(const fs::path& directory)
{
    std::string text;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory))
    {
        if (entry.is_regular_file() && entry.path().extension() == ".log")
            text += ReadFileText(entry.path());
    }
    return text;
}
} // namespace

TEST(OpenAIKeySources, AKeyReadFromOutsideTheFlowIsMaskedWhereverACopyGoes)
{
    const std::string envKey = "sk-from-process-env-0123456789";
    const std::string dotEnvKey = "sk-from-flow-dotenv-0123456789";
    const std::string fileKey = "sk-from-key-file-0123456789";
    setenv("VESK_TEST_SOURCE_KEY", envKey.c_str(), 1);
    const std::string keyFileName = "vesk-key-sources-test-" + std::to_string(::getpid()) + ".txt";
    const fs::path keyFile = fs::path(PathManager::GetExecutableDirectory()) / keyFileName;
    std::ofstream(keyFile) << fileKey << "\n";

    ConfigManager config;
    config.m_EnvAccess = true;
    FlowHarness harness(BuiltinNodeTable(), &config);
    Logger::Instance().Initialize(harness.CacheDirectory(), LogLevelDebug, true);
    Logger::Instance().SetConsoleOutputForTesting(false);

    struct Case
    {
        const char* id;
        std::map<std::string, std::string> source;
        std::string key;
    };
    const Case cases[] = {
        {"dotenv", {{"Source", "env"}, {"EnvVarName", "MY_OPENAI"}}, dotEnvKey},
        {"process", {{"Source", "env"}, {"EnvVarName", "VESK_TEST_SOURCE_KEY"}}, envKey},
        {"file", {{"Source", "file"}, {"FilePath", keyFileName}}, fileKey},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        Flow& flow = harness.NewFlow(c.id);
        std::ofstream(fs::path(flow.directory) / ".env") << "MY_OPENAI=" << dotEnvKey << "\n";
        harness.AddNode(flow, 1, "ButtonEvent");
        harness.AddNode(flow, 2, "OpenAI_SetApiKey", c.source);
        harness.AddNode(flow, 3, "SessionStateGet", {{"Key", "openai_api_key"}});
        harness.AddNode(flow, 4, "SessionStateSet", {{"Key", "copied_value"}});
        harness.Exec(flow, 1, "Trigger", 2, "Execute");
        harness.Exec(flow, 2, "Success", 3, "In");
        harness.Exec(flow, 3, "Out", 4, "In");
        harness.Data(flow, 3, "Value", 4, "Value");
        ASSERT_TRUE(harness.Run(flow, 1));
        ASSERT_EQ(harness.executor.GetSessionState().GetString("copied_value", ""), c.key) << "the copy was made";

        const std::string state = harness.LastStateJson(flow);
        EXPECT_EQ(state.find(c.key), std::string::npos) << state;
        EXPECT_EQ(ReadFileText(fs::path(flow.directory) / "flow.json").find(c.key), std::string::npos);
    }
    Logger::Instance().Shutdown();
    fs::remove(keyFile);
    unsetenv("VESK_TEST_SOURCE_KEY");

    const std::string logs = AllLogs(harness.m_Dir.Path());
    EXPECT_NE(logs.find("Set copied_value = [REDACTED]"), std::string::npos) << logs;
    for (const std::string& key : {dotEnvKey, envKey, fileKey})
        EXPECT_EQ(logs.find(key), std::string::npos) << key << " was logged:\n" << logs;
}
