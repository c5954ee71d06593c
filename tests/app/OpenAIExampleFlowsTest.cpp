/*
 * Runs the example flows end to end: the fixture copies them into a temporary install and points
 * the program at a local fake API through environment variables. Each test sets up the server's
 * routes, runs one flow by id, then checks the JSON result, the requests the server received and
 * the files left on disk. Routes must be in place before the run, since the program sends its
 * requests during it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/OpenAIApiRoot.h"
#include "support/FakeOpenAIServer.h"
#include "support/VeskInstall.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
// EnvAccess lets a flow read its key from the environment, which the examples depend on.
constexpr const char* kIni = "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n[Security]\nEnvAccess = true\n";
constexpr const char* kKey = "sk-example-flow-key-0123456789";

// The shipped OpenAI example flows, run headless by the real program against the fake API.
class OpenAIExampleFlows : public ::testing::Test
{
protected:
    // The variables are set before any run because the program reads them from its environment.
    // The server is declared ahead of the install, so its address is already known here.
    OpenAIExampleFlows() : install(kIni)
    {
        fs::copy(VESK_EXAMPLES_DIR, install.FlowsDir(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        setenv(kOpenAIApiRootVariable, server.Root().c_str(), 1);
        setenv("OPENAI_API_KEY", kKey, 1);
    }
    ~OpenAIExampleFlows() override
    {
        unsetenv(kOpenAIApiRootVariable);
        unsetenv("OPENAI_API_KEY");
    }

    // Standard output must be a single JSON document, also when the flow fails; anything else
    // makes the parse throw and the test fail.
    json Run(const std::string& flowId, int expectedExit)
    {
        const ProcessResult r = install.RunHeadless({"--output", "json", "--run-flow", flowId});
        EXPECT_EQ(r.exitCode, expectedExit) << r.out << r.err;
        return json::parse(r.out);
    }

    FakeOpenAIServer server;
    VeskInstall install;
};

TEST_F(OpenAIExampleFlows, ChatAnswersWithTheKeyFromTheEnvironment)
{
    server.Route("POST", "/chat/completions",
                 FakeOpenAIServer::Json(R"({"choices":[{"index":0,"message":{"role":"assistant","content":)"
                                        R"("Hello and welcome!"},"finish_reason":"stop"}],"usage":{}})"));
    const json result = Run("openai-chat", 0);
    EXPECT_EQ(result["success"], true) << result;
    // Stops here on a wrong count, because the checks below read the last request.
    ASSERT_EQ(server.RequestCount(), 1u);
    const FakeOpenAIServer::Request request = server.LastRequest();
    EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
    const json body = json::parse(request.body);
    EXPECT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["model"], "gpt-4o-mini");

    // The key reaches neither the flow file, nor the record, nor the log.
    const std::string saved = ReadFileText(install.FlowsDir() / "openai-chat" / "flow.json");
    // Finding the reply proves that the run wrote its results back to the flow file, which gives
    // the search for the key below its meaning.
    EXPECT_NE(saved.find("Hello and welcome!"), std::string::npos);
    EXPECT_EQ(saved.find(kKey), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(install.Root()))
    {
        // Scans every regular file under the install root except those named "vesk".
        if (entry.is_regular_file() && entry.path().filename() != "vesk")
        {
            EXPECT_EQ(ReadFileText(entry.path()).find(kKey), std::string::npos) << entry.path();
        }
    }
}

TEST_F(OpenAIExampleFlows, ImageIsGeneratedAndDownloadedIntoTheFlowsDirectory)
{
    const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x01');
    // The generation reply carries a URL on the same fake server, so the download that follows
    // arrives at the second route.
    server.Route("POST", "/images/generations",
                 FakeOpenAIServer::Json(json{{"data", {{{"url", server.Root() + "/generated/fox.png"}}}}}.dump()));
    server.Route("GET", "/generated/fox.png", FakeOpenAIServer::Binary(image, "image/png"));
    const json result = Run("openai-image", 0);
    EXPECT_EQ(result["success"], true) << result;
    const fs::path saved = install.FlowsDir() / "openai-image" / "images" / "fox.png";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(ReadFileText(saved), image);
}

TEST_F(OpenAIExampleFlows, WithoutAKeyBothFailSayingSo)
{
    // Undoes the fixture's setting for this test; unsetting the variable again in the destructor
    // does no harm.
    unsetenv("OPENAI_API_KEY");
    for (const char* flow : {"openai-chat", "openai-image"})
    {
        SCOPED_TRACE(flow);
        const json result = Run(flow, 2);
        EXPECT_EQ(result["success"], false);
        EXPECT_EQ(result["failureReason"], "Environment variable not found: OPENAI_API_KEY");
    }
    // The missing key has to stop the flow before it sends anything.
    EXPECT_EQ(server.RequestCount(), 0u);
}
} // namespace
