#pragma once

#include "scripting/Luau.h"

// The two Lua states of a script executor: the main state, sandboxed, and the script thread made
// on it, which every script and binding runs on. The thread stays on the main state's stack, so it
// lives until the main state is closed. Both are null before Open and after Close.
class ScriptVm
{
public:
    ScriptVm() = default;
    ~ScriptVm() { Close(); }
    ScriptVm(const ScriptVm&) = delete;
    ScriptVm& operator=(const ScriptVm&) = delete;

    // Opens the states with Luau's libraries, installs print on the base globals, sandboxes the main
    // state and gives the thread its own globals. False, with nothing open, on failure.
    bool Open(lua_CFunction print);
    void Close();

    bool IsOpen() const { return m_Thread != nullptr; }
    lua_State* Main() const { return m_Main; }
    lua_State* Thread() const { return m_Thread; }

private:
    lua_State* m_Main = nullptr;
    lua_State* m_Thread = nullptr;
};
