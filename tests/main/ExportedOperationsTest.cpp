#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ProcessRunner.h"

// Plugins reach the OpenAI client through the program's exported symbols, so its public operations
// (and the type information its exceptions are caught by) must be in the dynamic symbol table.
TEST(ExportedOperationsTest, ProgramExportsTheOpenAIClientsPublicOperations)
{
    const ProcessResult listed =
        RunProcess({"/usr/bin/nm", "-D", "-C", "--defined-only", (TestBinaryDirectory() / "vesk").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> expected = {
        "aiclient::Authorization::GetInstance()",
        "aiclient::Authorization::SetKey(",
        "aiclient::Authorization::SetKeyEnv(",
        "aiclient::Authorization::SetKeyFile(",
        "aiclient::Authorization::SetAzureKey(",
        "aiclient::Authorization::SetAzureKeyEnv(",
        "aiclient::Authorization::SetAzureKeyFile(",
        "aiclient::Authorization::SetAzureKeyAD(",
        "aiclient::Authorization::SetAzureKeyEnvAD(",
        "aiclient::Authorization::SetAzureKeyFileAD(",
        "aiclient::Authorization::SetOrganization(",
        "aiclient::Authorization::SetOrganizationEnv(",
        "aiclient::Authorization::SetOrganizationFile(",
        "aiclient::Authorization::SetProxies(",
        "aiclient::Authorization::SetProxyAuth(",
        "aiclient::Authorization::SetMaxTimeout(",
        "aiclient::Authorization::SetConnectTimeout(",
        "aiclient::Authorization::SetIdleTimeout(",
        "aiclient::Authorization::SetMaxDownloadSize(",
        "aiclient::Response::CheckResponse() const",
        "aiclient::operator<<(std::ostream&, aiclient::Response const&)",
        "aiclient::OpenAIClient::OpenAIClient(",
        "aiclient::ChatCompletion::create(",
        "aiclient::ChatCompletion::create_async(",
        "aiclient::Completions::create(",
        "aiclient::Models::list() const &",
        "aiclient::Audio::transcribe(",
        "aiclient::Files::download(",
        "aiclient::Images::create_edit(",
        "aiclient::Conversation::AppendStreamData(",
        "aiclient::Conversation::Export[abi:cxx11]() const &",
        "aiclient::Functions::SetParameters(",
        "typeinfo for aiclient::exception::OpenAIException",
        "typeinfo for aiclient::exception::OpenAIRateLimited",
    };
    for (const std::string& symbol : expected)
        EXPECT_NE(listed.out.find(symbol), std::string::npos) << symbol;
}

// Plugins reach the host only through the tables it hands them: the program exports nothing of
// the plugin host, so a plugin cannot bind to (or clash with) its internals.
TEST(ExportedOperationsTest, ProgramExportsNothingOfThePluginHost)
{
    const ProcessResult listed =
        RunProcess({"/usr/bin/nm", "-D", "-C", "--defined-only", (TestBinaryDirectory() / "vesk").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const char* name : {"PluginManager", "HostServicesImpl", "NodeRegistryBridge", "LuauRegistryBridge",
                             "PluginNodeType", "PluginEventScheduler", "ExecContextImpl"})
        EXPECT_EQ(listed.out.find(name), std::string::npos) << name;
}
