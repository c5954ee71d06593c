/*
 * Tests the bridge that keeps one Luau state per plugin name. Functions are registered through its
 * API table, then short chunks are run in the state and their results compared as text, so the
 * checks cover what a script would see. The sandbox test looks at which globals survive a policy,
 * and the last test goes through the plugin manager with a real plugin that works on its state
 * itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/NodeRegistry.h"
#include "plugins/LuauRegistryBridge.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginTestSupport.h"
#include "scripting/Luau.h"
#include "support/LogCapture.h"

namespace
{
int ReturnSeven(lua_State* state)
{
    lua_pushnumber(state, 7);
    // The return value of a Lua C function is the number of results it left on the stack.
    return 1;
}
int ReturnEight(lua_State* state)
{
    lua_pushnumber(state, 8);
    return 1;
}

// Runs a chunk in the state and returns its first result as text, or the error.
std::string Eval(lua_State* state, const std::string& code)
{
    // Loading and running both leave their error message on top of the stack, so one branch can
    // handle either failure.
    if (luaL_loadstring(state, code.c_str()) != 0 || lua_pcall(state, 0, 1, 0) != 0)
    {
        std::string error = lua_tostring(state, -1);
        lua_pop(state, 1);
        return "error: " + error;
    }
    // Null for anything but strings and numbers: nil becomes "nil" and a boolean becomes "?",
    // which is why the chunks wrap such values in tostring.
    const char* text = lua_tostring(state, -1);
    std::string result = text ? text : (lua_isnil(state, -1) ? "nil" : "?");
    // Popped only after the text was copied, as the pointer need not stay valid once the value has
    // left the stack.
    lua_pop(state, 1);
    return result;
}
} // namespace

TEST(LuauRegistryBridgeTest, StatesAreKeptPerNameWithFunctionsAndLibraries)
{
    LogCapture log;
    LuauRegistryBridge bridge;
    const LuauRegistryAPI& api = *bridge.GetApi();
    lua_State* state = api.create_state("weather");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(api.create_state("weather"), state);
    EXPECT_NE(api.create_state("other"), state);
    EXPECT_EQ(log.Count("Created Luau state for plugin: weather"), 1u);
    EXPECT_EQ(api.create_state(nullptr), nullptr);

    api.register_global_function(state, "answer", ReturnSeven);
    // Registering a name again replaces the earlier function, so the chunk returns 8 and not 7.
    api.register_global_function(state, "answer", ReturnEight);
    EXPECT_EQ(Eval(state, "return answer()"), "8");

    const char* names[] = {"seven", "missing", "eight"};
    const VeskLuaCFunction functions[] = {ReturnSeven, nullptr, ReturnEight};
    // The null entry is skipped without ending the list, so eight is still reached and 7 + 8 gives
    // 15. The log line nevertheless reports the count passed in, 3.
    api.register_library(state, "nums", names, functions, 3);
    EXPECT_EQ(Eval(state, "return nums.seven() + nums.eight()"), "15");
    EXPECT_EQ(Eval(state, "return tostring(nums.missing)"), "nil");
    EXPECT_EQ(log.Count("Registered Luau library: nums with 3 functions"), 1u);
    // With a count of 0 no table is created, so the global stays nil.
    api.register_library(state, "empty", names, functions, 0);
    EXPECT_EQ(Eval(state, "return tostring(empty)"), "nil");
}

TEST(LuauRegistryBridgeTest, SandboxPoliciesByName)
{
    LogCapture log;
    LuauRegistryBridge bridge;
    const LuauRegistryAPI& api = *bridge.GetApi();
    lua_State* state = api.create_state("p");
    // Plants a loadstring global so that its removal can be observed.
    lua_pushcfunction(state, ReturnSeven);
    lua_setglobal(state, "loadstring");
    // Policy names are case sensitive: "Strict" is not recognised, gets the default policy and
    // leaves loadstring in place.
    api.apply_sandbox_policy(state, "Strict");
    EXPECT_EQ(log.Count("Applied default sandbox policy for plugin: p"), 1u);
    EXPECT_EQ(Eval(state, "return tostring(loadstring ~= nil)"), "true");
    api.apply_sandbox_policy(state, "strict");
    api.apply_sandbox_policy(state, "network");
    EXPECT_EQ(log.Count("Applied strict sandbox policy for plugin: p"), 1u);
    EXPECT_EQ(log.Count("Applied network sandbox policy for plugin: p"), 1u);
    EXPECT_EQ(Eval(state, "return tostring(loadstring) .. tostring(load) .. tostring(dofile) .. tostring(loadfile)"),
              "nilnilnilnil");
    // Ordinary library functions keep working after both policies: "OK" joined with 2, the floor
    // of 2.5.
    EXPECT_EQ(Eval(state, "return string.upper('ok') .. math.floor(2.5)"), "OK2");

    // This state was not created by the bridge, so the policy call passes over it without a log
    // entry, and the test has to close it itself.
    lua_State* foreign = luaL_newstate();
    log.Clear();
    api.apply_sandbox_policy(foreign, "strict");
    EXPECT_EQ(log.Text(), "");
    lua_close(foreign);

    bridge.Shutdown();
    EXPECT_EQ(log.Count("LuauRegistryBridge shutdown complete"), 1u);
}

// A plugin that calls lua_* on the state it gets, without a VM of its own, binds to the host's.
TEST(LuauRegistryBridgeTest, PluginDrivesItsStateWithTheHostsLuaApi)
{
    LogCapture log;
    PluginFolder folder;
    PluginManager manager;
    manager.Initialize(folder.Plugins().string(), folder.Cache().string(), folder.Flows().string());
    folder.Install("luaplug", "test_plugin_lua", PluginFolder::Manifest("luaplug"));
    ASSERT_TRUE(manager.LoadPlugin("luaplug")) << log.Text();
    NodeRegistry registry;
    manager.RegisterPluginNodes(&registry);
    // The prefix shows that the message came through the host's log entry while luaplug was the
    // current plugin.
    EXPECT_EQ(log.Count("[Plugin:luaplug] lua says <from the plugin: 42>, stack 1"), 1u) << log.Text();
}
