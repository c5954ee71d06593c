#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/ConfigManager.h"
#include "nodes/openai/OpenAINodeHelpers.h"
#include "support/TempDir.h"
#include "support/nodes/NodeProbe.h"

namespace
{
struct KeyCase
{
    const char* what;
    std::map<std::string, std::string> properties;
    bool envAccess;
    std::string error;  // empty: stored
    std::string stored; // the session value after the run
};
} // namespace

TEST(OpenAISettingsNodes, KeyNodesResolveTheirValueOrSayWhyNot)
{
    setenv("VESK_TEST_OPENAI_KEY", "sk-from-env", 1);
    setenv("VESK_TEST_EMPTY_KEY", "", 1);
    TempDir dir;
    ConfigManager config;
    NodeProbe probe;
    probe.config = &config;
    const KeyCase cases[] = {
        {"all defaults", {}, false, "API key is empty", ""},
        {"direct", {{"ApiKey", "sk-direct\n"}}, false, "", "sk-direct"},
        {"capital source",
         {{"ApiKey", "k"}, {"Source", "ENV"}},
         false,
         "Source must be 'direct', 'env', or 'file'",
         ""},
        {"control byte", {{"ApiKey", "sk\x01"}}, false, "ApiKey contains invalid control characters", ""},
        {"env", {{"Source", "env"}, {"EnvVarName", "VESK_TEST_OPENAI_KEY"}}, true, "", "sk-from-env"},
        {"env while access is off",
         {{"Source", "env"}, {"EnvVarName", "VESK_TEST_OPENAI_KEY"}},
         false,
         "Environment variable access is disabled. Enable EnvAccess in vesk.ini",
         ""},
        {"env name with a space",
         {{"Source", "env"}, {"EnvVarName", "A B"}},
         true,
         "Environment variable name contains invalid character:  ",
         ""},
        {"env defined but empty", {{"Source", "env"}, {"EnvVarName", "VESK_TEST_EMPTY_KEY"}}, true, "", ""},
        {"env missing",
         {{"Source", "env"}, {"EnvVarName", "VESK_TEST_NO_SUCH_KEY"}},
         true,
         "Environment variable not found: VESK_TEST_NO_SUCH_KEY",
         ""},
        {"file outside",
         {{"Source", "file"}, {"FilePath", "../key.txt"}},
         false,
         "Directory traversal (..) is not allowed",
         ""},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        config.m_EnvAccess = c.envAccess;
        probe.state.Remove("openai_api_key");
        const NodeProbeResult result = probe.Run("OpenAI_SetApiKey", c.properties);
        EXPECT_EQ(result.returned, !c.stored.empty());
        EXPECT_EQ(result.outputs.at("ErrorMessage"), c.error);
        EXPECT_EQ(result.outputs.at("Success"), c.stored.empty() ? "false" : "true");
        EXPECT_EQ(result.choice.pin, c.stored.empty() ? "Failed" : "Success");
        EXPECT_EQ(probe.state.GetString("openai_api_key", ""), c.stored);
        EXPECT_TRUE(result.log.empty());
    }
    unsetenv("VESK_TEST_OPENAI_KEY");
    unsetenv("VESK_TEST_EMPTY_KEY");
}

TEST(OpenAISettingsNodes, KeyFilesGiveTheirTrimmedFirstLine)
{
    TempDir dir;
    dir.WriteFile("keys/key.txt", "  sk-file  \r\nsecond line\n");
    dir.WriteFile("keys/big.txt", std::string(1025, 'k'));
    SecretSources sources;
    sources.fileBaseDirectory = dir.Path().string();
    std::string error;
    EXPECT_EQ(ResolveSecretValue("file", "", "", "keys/key.txt", error, sources), "sk-file");
    EXPECT_EQ(ResolveSecretValue("file", "", "", "keys/big.txt", error, sources), "");
    EXPECT_EQ(error, "File size (1025 bytes) exceeds maximum allowed size (1024 bytes)");
    EXPECT_EQ(ResolveSecretValue("Env", "", "", "", error, sources), "");
    EXPECT_EQ(error, "Invalid source: Env (must be 'direct', 'env', or 'file')");
}

TEST(OpenAISettingsNodes, OrganizationLimitsDirectIdsOnly)
{
    NodeProbe probe;
    const NodeProbeResult result = probe.Run("OpenAI_SetOrganization", {{"OrganizationId", std::string(300, 'o')}});
    EXPECT_EQ(result.outputs.at("ErrorMessage"), "OrganizationId exceeds maximum length of 256 characters");
    EXPECT_TRUE(probe.Run("OpenAI_SetOrganization", {{"OrganizationId", "org-1"}}).returned);
    EXPECT_EQ(probe.state.GetString("openai_organization_id", ""), "org-1");
}

TEST(OpenAISettingsNodes, ProxyStoresItsJsonAndNeverQuotesTheCredentials)
{
    NodeProbe probe;
    EXPECT_TRUE(probe.Run("OpenAI_SetProxy").returned);
    EXPECT_TRUE(probe.state.GetJson("openai_proxy_config", 1).is_null());

    EXPECT_TRUE(probe
                    .Run("OpenAI_SetProxy", {{"ProxyConfig", R"({"https":"http://proxy:3128"})"},
                                             {"ProxyAuth", R"({"https":{"username":"u","password":"p"}})"}})
                    .returned);
    EXPECT_EQ(probe.state.GetJson("openai_proxy_config")["auth"]["https"]["password"], "p");

    NodeProbeResult result = probe.Run("OpenAI_SetProxy", {{"ProxyConfig", "\"text\""}, {"ProxyAuth", "{}"}});
    EXPECT_FALSE(result.returned);
    EXPECT_EQ(result.outputs.at("ErrorMessage").rfind("Error parsing ProxyAuth: ", 0), 0u);

    // The parser's own text quotes what it read last: a password cut off by a missing quote.
    for (const char* auth : {"{hunter2-secret", R"({"https":{"username":"bob","password":"hunter2)",
                             R"({"https":{"username":"bob","password":hunter2}})"})
    {
        result = probe.Run("OpenAI_SetProxy", {{"ProxyAuth", auth}});
        EXPECT_EQ(result.outputs.at("ErrorMessage").rfind("Invalid ProxyAuth JSON: ", 0), 0u);
        EXPECT_EQ(result.outputs.at("ErrorMessage").find("hunter2"), std::string::npos)
            << result.outputs.at("ErrorMessage");
    }
    result = probe.Run("OpenAI_SetProxy", {{"ProxyConfig", R"({"https":"http://bob:hunter2@proxy:3128)"}});
    EXPECT_EQ(result.outputs.at("ErrorMessage").rfind("Invalid ProxyConfig JSON: ", 0), 0u);
    EXPECT_EQ(result.outputs.at("ErrorMessage").find("hunter2"), std::string::npos)
        << result.outputs.at("ErrorMessage");
    result = probe.Run("OpenAI_SetProxy", {{"ProxyConfig", "{"}});
    EXPECT_EQ(result.outputs.at("ErrorMessage").rfind("Invalid ProxyConfig JSON: ", 0), 0u);
    EXPECT_EQ(probe.state.GetJson("openai_proxy_config")["https"], "http://proxy:3128") << "kept";
}

TEST(OpenAISettingsNodes, TimeoutStoresAValidValueAndKeepsARefusedOneTyped)
{
    NodeProbe probe;
    NodeProbeResult result = probe.Run("OpenAI_SetTimeout", {{"TimeoutMs", "0300"}});
    EXPECT_TRUE(result.returned);
    EXPECT_EQ(probe.state.GetNumber("openai_timeout_ms", -1), 300);
    EXPECT_EQ(probe.Node().properties.at("TimeoutMs"), "300");

    result = probe.Run("OpenAI_SetTimeout", {{"TimeoutMs", "300001"}});
    EXPECT_FALSE(result.returned);
    EXPECT_EQ(result.outputs.at("TimeoutMs"), "0");
    EXPECT_EQ(result.outputs.at("ErrorMessage"), "TimeoutMs must be between 0 and 300000");
    EXPECT_EQ(probe.Node().properties.at("TimeoutMs"), "300001") << "the user's value stays where they typed it";
    EXPECT_EQ(probe.state.GetNumber("openai_timeout_ms", -1), 300) << "the earlier time-out stays in force";
    EXPECT_EQ(result.choice.pin, "") << "a failed time-out leads nowhere";
}
