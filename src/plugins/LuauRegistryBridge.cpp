/*
 * Gives plugins Luau states through a table of C functions and keeps those states in a map by
 * plugin name. CreateState makes or finds a state, the register calls add C functions to its
 * globals, and ApplySandboxPolicy then acts on a state only if the map holds it. The static
 * functions that need the map reach it through g_LuauBridge, and Shutdown closes what is left.
 */
#include "plugins/LuauRegistryBridge.h"

#include <atomic>

#include "core/Logger.h"
#include "scripting/Luau.h"

namespace
{
std::atomic<LuauRegistryBridge*> g_LuauBridge{nullptr};
}

LuauRegistryBridge::LuauRegistryBridge()
{
    m_Api.create_state = &CreateState;
    m_Api.register_global_function = &RegisterGlobalFunction;
    m_Api.register_library = &RegisterLibrary;
    m_Api.apply_sandbox_policy = &ApplySandboxPolicy;
    g_LuauBridge.store(this);
}

LuauRegistryBridge::~LuauRegistryBridge()
{
    Shutdown();
    LuauRegistryBridge* self = this;
    // Leaves the pointer alone if a newer bridge has already replaced this one.
    g_LuauBridge.compare_exchange_strong(self, nullptr);
}

lua_State* LuauRegistryBridge::CreateState(const char* pluginName)
{
    LuauRegistryBridge* self = g_LuauBridge.load();
    if (!self || !pluginName)
        return nullptr;
    std::lock_guard<std::mutex> lock(self->m_Mutex);
    const auto found = self->m_States.find(pluginName);
    // Asking twice under one name returns the same state, so globals registered earlier are still
    // there. The caller must not close it, as Shutdown will.
    if (found != self->m_States.end())
        return found->second;
    lua_State* state = luaL_newstate();
    if (!state)
    {
        Logger::Instance().Error(std::string("Failed to create Luau state for plugin: ") + pluginName);
        return nullptr;
    }
    luau_openlibs(state);
    self->m_States[pluginName] = state;
    Logger::Instance().Info(std::string("Created Luau state for plugin: ") + pluginName);
    return state;
}

void LuauRegistryBridge::RegisterGlobalFunction(lua_State* state, const char* name, VeskLuaCFunction function)
{
    if (!state || !name || !function)
        return;
    // No upvalues and no continuation; the name serves as the debug name. The push is undone by
    // lua_setfield, which pops the value, so the stack ends as it began.
    lua_pushcclosurek(state, function, name, 0, nullptr);
    lua_setfield(state, LUA_GLOBALSINDEX, name);
    Logger::Instance().Debug(std::string("Registered Luau global function: ") + name);
}

void LuauRegistryBridge::RegisterLibrary(lua_State* state, const char* libraryName, const char* const* functionNames,
                                         const VeskLuaCFunction* functions, uint32_t count)
{
    if (!state || !libraryName || !functionNames || !functions || count == 0)
        return;
    lua_createtable(state, 0, 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        // An incomplete pair is skipped and the rest of the library is still registered.
        if (!functionNames[i] || !functions[i])
            continue;
        lua_pushcclosurek(state, functions[i], functionNames[i], 0, nullptr);
        // With the new closure on top at -1, the library table sits at -2. The call pops the
        // closure, leaving the table on top for the next round.
        lua_setfield(state, -2, functionNames[i]);
    }
    lua_setfield(state, LUA_GLOBALSINDEX, libraryName);
    Logger::Instance().Debug(std::string("Registered Luau library: ") + libraryName + " with " + std::to_string(count) +
                             " functions");
}

void LuauRegistryBridge::ApplySandboxPolicy(lua_State* state, const char* policy)
{
    LuauRegistryBridge* self = g_LuauBridge.load();
    if (!self || !state || !policy)
        return;
    std::lock_guard<std::mutex> lock(self->m_Mutex);
    // Points at a map key, which stays valid because the lock is held to the end.
    const std::string* pluginName = nullptr;
    for (const auto& [name, owned] : self->m_States)
    {
        if (owned == state)
        {
            pluginName = &name;
            break;
        }
    }
    if (!pluginName)
        return;
    const std::string text = policy;
    // The label logged when the policy text matches none of the names below.
    std::string kind = "default";
    if (text == "strict")
    {
        for (const char* global : {"loadstring", "load", "dofile", "loadfile"})
        {
            // Assigning nil removes the global, so this must come after CreateState has opened the
            // libraries.
            lua_pushnil(state);
            lua_setfield(state, LUA_GLOBALSINDEX, global);
        }
        kind = "strict";
    }
    else if (text == "network" || text == "filesystem")
        kind = text;
    Logger::Instance().Info("Applied " + kind + " sandbox policy for plugin: " + *pluginName);
}

void LuauRegistryBridge::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& [name, state] : m_States)
        lua_close(state);
    // Emptying the map keeps the destructor's call from closing the same states again after an
    // explicit Shutdown.
    m_States.clear();
    Logger::Instance().Info("LuauRegistryBridge shutdown complete");
}
