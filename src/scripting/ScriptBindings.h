#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/FlowStore.h"
#include "scripting/Luau.h"

class LuauScriptExecutor;
struct NodeExecutionContext;

// What a file binding answers for a path outside the flow's directory.
constexpr const char* kRefusedFilePath = "Invalid file path or path outside flow directory";
// What FlowFile.write answers for the flow's flow.json and its records.
constexpr const char* kEngineOwnedFile = FlowStore::kEngineOwnedFileMessage;

// The script globals, each group installed on the script thread's globals by the executor.
void InstallHostBindings(lua_State* L);   // SessionState, triggerWorkflow, FlowFile, Logger, getEnv
void InstallCommandBinding(lua_State* L); // executeCommand
void InstallHttpBinding(lua_State* L);    // httpRequest
void InstallParseBindings(lua_State* L);  // parseJsonString ... parseCsvFile

// The global print: its arguments' texts joined by tabs, logged to the flow log.
int ScriptPrint(lua_State* L);

// The executor behind the state; raises `missingMessage` as a script error when there is none.
LuauScriptExecutor& RequireExecutor(lua_State* L, const char* missingMessage);
// The context of the script call running now; raises `missingMessage` when there is none.
const NodeExecutionContext& RequireContext(lua_State* L, const char* missingMessage);

// Pushes a table of the given functions (name, debug name prefix + name) as the global `name`.
struct ScriptFunction
{
    const char* name;
    lua_CFunction function;
};
void SetGlobalFunction(lua_State* L, const char* name, lua_CFunction function);
// Each of the functions as a global of its own name.
void SetGlobalFunctions(lua_State* L, std::initializer_list<ScriptFunction> functions);
void SetGlobalTable(lua_State* L, const char* table, std::initializer_list<ScriptFunction> functions);

// A JSON value as a script value: objects and arrays as tables (arrays from key 1), strings,
// numbers and booleans as themselves, null as nil.
void PushJsonValue(lua_State* L, const nlohmann::json& value);

// Calls visit(key, value) for every entry of the table at index whose key and value are both
// strings or numbers, numbers written as Luau writes them. Other entries are skipped.
template <typename Visit>
void ForEachTextEntry(lua_State* L, int index, Visit visit)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        const int keyType = lua_type(L, -2);
        const int valueType = lua_type(L, -1);
        if ((keyType == LUA_TSTRING || keyType == LUA_TNUMBER) &&
            (valueType == LUA_TSTRING || valueType == LUA_TNUMBER))
        {
            // Copies: turning a number key into text in place would break the traversal.
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            size_t keyLength = 0;
            size_t valueLength = 0;
            const char* key = luau_tolstring(L, -2, &keyLength);
            const char* value = luau_tolstring(L, -1, &valueLength);
            visit(std::string(key, keyLength), std::string(value, valueLength));
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
}

// Pushes a Lua string from a std::string.
inline void PushString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

// The argument as text (a number in Luau's form), or the argument error naming the binding.
inline std::string CheckText(lua_State* L, int arg)
{
    size_t length = 0;
    const char* text = luau_checklstring(L, arg, &length);
    return std::string(text, length);
}
