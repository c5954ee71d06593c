#include <set>
#include <sstream>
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
        "aiclient::Authorization::SetCancelFlag(",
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

namespace
{
// The names of the symbols a file defines in its dynamic symbol table, as the linker sees them.
std::vector<std::string> DefinedDynamicSymbols(const std::string& file)
{
    const ProcessResult listed = RunProcess({"/usr/bin/nm", "-D", "--defined-only", "--format=just-symbols", file});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<std::string> names;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

bool IsLuaApi(const std::string& name)
{
    for (const char* prefix : {"lua_", "luaL_", "luaopen_", "luaJIT_"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}
} // namespace

// Plugins reach the host only through the tables it hands them: the program exports nothing of
// the plugin host, so a plugin cannot bind to (or clash with) its internals. Of plain C symbols
// it exports only the Lua C API (and what every program defines).
TEST(ExportedOperationsTest, ProgramExportsNothingOfThePluginHost)
{
    const std::string program = (TestBinaryDirectory() / "vesk").string();
    const ProcessResult listed = RunProcess({"/usr/bin/nm", "-D", "-C", "--defined-only", program});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const char* name : {"PluginManager", "HostServicesImpl", "NodeRegistryBridge", "LuauRegistryBridge",
                             "PluginNodeType", "PluginEventScheduler", "ExecContextImpl"})
        EXPECT_EQ(listed.out.find(name), std::string::npos) << name;
    const std::set<std::string> everyProgram = {"_IO_stdin_used", "__bss_start", "__data_start", "_edata",
                                                "_end",           "_start",      "data_start"};
    for (const std::string& name : DefinedDynamicSymbols(program))
    {
        const bool cxx = name.rfind("_Z", 0) == 0;
        const bool copiedFromLibc = name.find('@') != std::string::npos; // stdout@GLIBC_2.2.5 ...
        if (!cxx && !copiedFromLibc && !everyProgram.count(name))
        {
            EXPECT_TRUE(IsLuaApi(name)) << name;
        }
    }
}

// Plugins drive the Lua states the host lends them with the host's own VM: the program exports the
// whole Lua C API of the LuaJIT it links.
TEST(ExportedOperationsTest, ProgramExportsTheLuaCApi)
{
    const std::vector<std::string> exported = DefinedDynamicSymbols((TestBinaryDirectory() / "vesk").string());
    const std::set<std::string> program(exported.begin(), exported.end());
    size_t checked = 0;
    for (const std::string& name : DefinedDynamicSymbols("/usr/lib/x86_64-linux-gnu/libluajit-5.1.so.2"))
    {
        if (!IsLuaApi(name))
            continue;
        ++checked;
        EXPECT_TRUE(program.count(name)) << name;
    }
    EXPECT_GT(checked, 100u) << "the Lua C API of the shared LuaJIT";
}
