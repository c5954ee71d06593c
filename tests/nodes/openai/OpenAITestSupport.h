#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/OpenAIApiRoot.h"
#include "engine/SessionState.h"
#include "support/FakeOpenAIServer.h"
#include "support/TempDir.h"
#include "support/nodes/NodeProbe.h"

// One node at a time against the fake API: every request of the probe goes to the server, with
// the key set as a settings node would.
class OpenAINodeTest : public ::testing::Test
{
public:
    static constexpr const char* kKey = "sk-test-0123456789abcdef";

    OpenAINodeTest()
    {
        setenv(kOpenAIApiRootVariable, server.Root().c_str(), 1);
        probe.state.SetString("openai_api_key", kKey);
        probe.flow.directory = (dir / "flows" / "probe").string();
        probe.flowsDirectory = (dir / "flows").string();
        probe.cacheDirectory = (dir / "cache").string();
    }
    ~OpenAINodeTest() override { unsetenv(kOpenAIApiRootVariable); }

    NodeProbeResult Run(const std::string& type, const std::map<std::string, std::string>& properties = {})
    {
        return probe.Run(type, properties);
    }

    FakeOpenAIServer server;
    TempDir dir;
    NodeProbe probe;
};

// A chat-completion reply whose first choice carries `content`.
inline std::string ChatReply(const std::string& content, const std::string& finishReason = "stop")
{
    nlohmann::json reply = {
        {"id", "chatcmpl-1"},
        {"object", "chat.completion"},
        {"choices",
         {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", finishReason}}}},
        {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}, {"total_tokens", 5}}}};
    return reply.dump();
}
