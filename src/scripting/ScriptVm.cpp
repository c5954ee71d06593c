#include "scripting/ScriptVm.h"

bool ScriptVm::Open(lua_CFunction print)
{
    Close();
    lua_State* main = luaL_newstate();
    if (!main)
        return false;
    luau_openlibs(main);
    lua_pushcclosurek(main, print, "print", 0, nullptr);
    lua_setfield(main, LUA_GLOBALSINDEX, "print");
    luaL_sandbox(main);

    lua_State* thread = lua_newthread(main);
    if (!thread)
    {
        lua_close(main);
        return false;
    }
    luaL_sandboxthread(thread);
    m_Main = main;
    m_Thread = thread;
    return true;
}

void ScriptVm::Close()
{
    if (m_Main)
        lua_close(m_Main);
    m_Main = nullptr;
    m_Thread = nullptr;
}
