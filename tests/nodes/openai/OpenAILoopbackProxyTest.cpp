// A loopback API root is reached directly: neither the proxy of the environment nor one set by
// OpenAI_SetProxy sees its requests, which carry the key (over plain http, in clear).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "OpenAITestSupport.h"

TEST_F(OpenAINodeTest, ALoopbackRootNeverGoesThroughAProxy)
{
    server.Route("POST", "/completions",
                 FakeOpenAIServer::Json(R"({"id":"c","object":"text_completion","choices":[{"text":"ok","index":0}]})"));
    // The other server plays the proxy: whatever reaches it is recorded and answered.
    FakeOpenAIServer proxy;
    proxy.Fallback([](const FakeOpenAIServer::Request&) { return FakeOpenAIServer::Json("{}"); });
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());

    struct Case
    {
        const char* what;
        const char* variable; // a proxy variable of the environment, or null
        bool node;            // a proxy set as OpenAI_SetProxy stores it
    };
    const Case cases[] = {
        {"http_proxy", "http_proxy", false},
        {"all_proxy", "ALL_PROXY", false},
        {"OpenAI_SetProxy", nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeOpenAIServer::ClearProxyEnvironment();
        probe.state.Remove("openai_proxy_config");
        if (c.variable)
            setenv(c.variable, proxyUrl.c_str(), 1);
        if (c.node)
            probe.state.SetJson("openai_proxy_config", nlohmann::json{{"http", proxyUrl}});
        server.ClearRequests();
        proxy.ClearRequests();

        Run("OpenAI_Completion", {{"Prompt", "hello"}});
        EXPECT_EQ(proxy.RequestCount(), 0u) << "the proxy saw a request carrying "
                                            << (proxy.RequestCount() ? proxy.LastRequest().Header("Authorization") : "");
        ASSERT_EQ(server.RequestCount(), 1u);
        EXPECT_EQ(server.LastRequest().Header("Authorization"), std::string("Bearer ") + kKey);
    }
    FakeOpenAIServer::ClearProxyEnvironment();
}
