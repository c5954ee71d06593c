/*
 * Checks which key names count as secret, and that values passing through pins declared secret are
 * hidden wherever a run writes them. The name rules are tested as plain tables. The larger test
 * runs a flow whose node tries to spill its credential, then searches the saved flow, the state
 * record and the log file for it. It uses the process-wide logger, which has to be initialised
 * before the run and shut down before its file is read.
 */
#include "engine/SecretMask.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/NodeExecutionContext.h"
#include "support/LogCapture.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/TestNodeTypes.h"

TEST(SecretMask, SecretKeysAreNamedSoInAnyCase)
{
    // Case does not matter, but word boundaries do: "MY_API_KEY" matches, while "apikey" has no
    // separator between its words and "tok_en" has one in the wrong place.
    const std::pair<const char*, bool> cases[] = {
        {"openai_api_key", true}, {"MY_API_KEY", true}, {"github_Token", true}, {"SECRET", true}, {"db_password", true},
        {"apikey", false},        {"tok_en", false},    {"name", false},        {"", false},      {"pass word", false},
    };
    for (const auto& [key, secret] : cases)
        EXPECT_EQ(SecretMask::IsSecretKey(key), secret) << key;
}

TEST(SecretMask, CamelCaseWordsReadLikeSeparatedOnes)
{
    // A change of case can stand in for a separator, even after a run of capitals as in "APIKey".
    // "Apikey" has no such change and reads like "apikey", so it is not secret. A plural such as
    // "ApiKeys" still counts.
    const std::pair<const char*, bool> cases[] = {
        {"ApiKey", true},  {"apiKey", true},    {"APIKey", true},       {"OpenAIApiKey", true},
        {"api-key", true}, {"AuthToken", true}, {"ClientSecret", true}, {"UserPassword", true},
        {"Apikey", false}, {"ApiKeys", true},   {"Passport", false},    {"OrganizationId", false},
    };
    for (const auto& [key, secret] : cases)
        EXPECT_EQ(SecretMask::IsSecretKey(key), secret) << key;
}

TEST(SecretMask, ASecretPinsValueNeverReachesFlowJsonStateJsonOrTheLog)
{
    // Neither value lies under a secret-looking name: only the pins' declaration hides them.
    const std::string typed = "typed-credential-0123456789";
    const std::string linked = "linked-credential-9876543210";
    FlowHarness harness;
    Logger::Instance().Initialize(harness.CacheDirectory(), LogLevelDebug, true);
    Logger::Instance().SetConsoleOutputForTesting(false);
    // Credential and Echo carry the extra true flag and Note does not. Note still receives the
    // credential inside a longer text, so hiding only the flagged pins would not be enough.
    RegisterLambdaNodeType(harness.registry,
                           {.type = "UseCredential",
                            .name = "Use Credential",
                            .category = "Test",
                            .inputs = {{"Credential", "string", true}},
                            .outputs = {{"Echo", "string", true}, {"Note", "string"}},
                            .executionInputs = {kExecIn},
                            .executionOutputs = {kExecOut},
                            .color = {1, 2, 3}},
                           [](const NodeExecutionContext& context) {
                               // The node spills its input by every route the test inspects: a log
                               // line, both outputs and the error text. It then fails, which is
                               // why the run below is expected to return false.
                               const std::string value = context.GetInput("Credential", "");
                               Logger::Instance().LogFlow(LogLevelInfo, "using " + value);
                               context.SetOutput("Echo", value);
                               context.SetOutput("Note", "sent with " + value);
                               *context.error = "UseCredential: refused " + value;
                               return false;
                           });
    Flow& flow = harness.NewFlow("secretpins");
    harness.AddNode(flow, 1, "ButtonEvent");
    // Node 2 has its credential typed in as a property, while node 3 is linked to the output of
    // node 4. This sets up both ways a secret pin can be fed.
    harness.AddNode(flow, 2, "UseCredential", {{"Credential", typed}});
    harness.AddNode(flow, 3, "UseCredential");
    harness.AddNode(flow, 4, "Value", {{"Value", linked}});
    harness.Exec(flow, 1, "Trigger", 2);
    harness.Exec(flow, 2, "Out", 3);
    harness.Data(flow, 4, "Output", 3, "Credential");

    EXPECT_FALSE(harness.Run(flow, 1));
    // The path is fetched while the logger is still running, and the file is opened only after the
    // shutdown.
    const std::string logPath = Logger::Instance().GetBaseLogPath();
    Logger::Instance().Shutdown();

    const std::string state = harness.LastStateJson(flow);
    std::ifstream logFile(logPath);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    std::unique_ptr<Flow> saved = Flow::LoadFromFile(flow.directory + "/flow.json");
    ASSERT_TRUE(saved);
    for (const std::string& secret : {typed, linked})
    {
        SCOPED_TRACE(secret);
        EXPECT_EQ(state.find(secret), std::string::npos);
        EXPECT_EQ(log.find(secret), std::string::npos);
        // Output values must not end up among the saved properties, in masked form or otherwise.
        for (int32_t id : {2, 3})
        {
            for (const char* pin : {"Echo", "Note"})
                EXPECT_EQ(saved->FindNode(id)->properties.count(pin), 0u) << id << pin;
        }
    }
    // These two checks show that the lines were written and masked. Without them, an empty log or
    // state would satisfy the searches above.
    EXPECT_NE(log.find("using [REDACTED]"), std::string::npos);
    EXPECT_NE(state.find("refused [REDACTED]"), std::string::npos);
    // What the user typed into the node stays its configuration.
    EXPECT_EQ(saved->FindNode(2)->properties.at("Credential"), typed);
    // Once the run is over its values are no longer hidden from lines of others.
    LogCapture capture;
    // The mask belongs to the run: the same text logged afterwards must come through unchanged.
    Logger::Instance().Info("later " + typed);
    EXPECT_NE(capture.Text().find("later " + typed), std::string::npos);
}
