#pragma once

#include <map>
#include <mutex>
#include <string>

#include "plugins/VeskPluginApi.h"

// The LuauRegistryAPI table: Lua states of a plugin's own, with the standard libraries loaded,
// the plugin's C functions registered and a named sandbox policy applied. The bridge owns the
// states and closes them at shutdown; the host runs no script in them.
class LuauRegistryBridge
{
public:
    LuauRegistryBridge();
    ~LuauRegistryBridge();
    LuauRegistryBridge(const LuauRegistryBridge&) = delete;
    LuauRegistryBridge& operator=(const LuauRegistryBridge&) = delete;

    const LuauRegistryAPI* GetApi() const { return &m_Api; }
    void Shutdown();

    static lua_State* CreateState(const char* pluginName);
    static void RegisterGlobalFunction(lua_State* state, const char* name, VeskLuaCFunction function);
    static void RegisterLibrary(lua_State* state, const char* libraryName, const char* const* functionNames,
                                const VeskLuaCFunction* functions, uint32_t count);
    static void ApplySandboxPolicy(lua_State* state, const char* policy);

private:
    LuauRegistryAPI m_Api{};
    std::map<std::string, lua_State*> m_States; // by plugin name; owned
    std::mutex m_Mutex;
};
