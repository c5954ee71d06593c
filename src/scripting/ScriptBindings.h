#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "scripting/Luau.h"

class LuauScriptExecutor;

// The script globals, each group installed on the script thread's globals by the executor.
void InstallHostBindings(lua_State* L);    // SessionState, triggerWorkflow, FlowFile, Logger, getEnv
void InstallCommandBinding(lua_State* L);  // executeCommand
void InstallHttpBinding(lua_State* L);     // httpRequest
void InstallParseBindings(lua_State* L);   // parseJsonString ... parseCsvFile

// The global print: its arguments' texts joined by tabs, logged to the flow log.
int ScriptPrint(lua_State* L);

// The executor behind the state; raises `missingMessage` as a script error when there is none.
LuauScriptExecutor& RequireExecutor(lua_State* L, const char* missingMessage);

// Pushes a table of the given functions (name, debug name prefix + name) as the global `name`.
struct ScriptFunction
{
    const char* name;
    lua_CFunction function;
};
void SetGlobalFunction(lua_State* L, const char* name, lua_CFunction function);
void SetGlobalTable(lua_State* L, const char* table, std::initializer_list<ScriptFunction> functions);

// A JSON value as a script value: objects and arrays as tables (arrays from key 1), strings,
// numbers and booleans as themselves, null as nil.
void PushJsonValue(lua_State* L, const nlohmann::json& value);

// Pushes a Lua string from a std::string.
inline void PushString(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

// The argument as text (a number in Luau's form), or the argument error naming the binding.
inline std::string CheckText(lua_State* L, int arg)
{
    size_t length = 0;
    const char* text = luau_checklstring(L, arg, &length);
    return std::string(text, length);
}
