#include "scripting/ScriptVm.h"

void* ScriptVm::Allocate(void* data, void* block, size_t oldSize, size_t newSize)
{
    Heap& heap = *static_cast<Heap*>(data);
    // LuaJIT passes the old size of a block it owns; for a new block it carries no size to free.
    const size_t held = block ? oldSize : 0;
    if (newSize > held && heap.limit != 0 && heap.used - held + newSize > heap.limit)
        return nullptr;
    void* result = heap.inner(heap.innerData, block, oldSize, newSize);
    if (result || newSize == 0)
        heap.used = heap.used - held + newSize;
    return result;
}

bool ScriptVm::Open(lua_CFunction print)
{
    Close();
    lua_State* main = luaL_newstate();
    if (!main)
        return false;
    // LuaJIT's own allocator, counted from what the new state already holds. Every later
    // allocation of the machine, its coroutines included, goes through the count.
    m_Heap.inner = lua_getallocf(main, &m_Heap.innerData);
    m_Heap.used =
        static_cast<size_t>(lua_gc(main, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(main, LUA_GCCOUNTB, 0));
    lua_setallocf(main, Allocate, &m_Heap);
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
    lua_pushvalue(thread, LUA_GLOBALSINDEX);
    m_ThreadGlobals = luaL_ref(thread, LUA_REGISTRYINDEX);
    m_Main = main;
    m_Thread = thread;
    return true;
}

void ScriptVm::RestoreThreadGlobals()
{
    if (!m_Thread)
        return;
    lua_rawgeti(m_Thread, LUA_REGISTRYINDEX, m_ThreadGlobals);
    lua_replace(m_Thread, LUA_GLOBALSINDEX);
}

void ScriptVm::Close()
{
    if (m_Main)
        lua_close(m_Main);
    m_Main = nullptr;
    m_Thread = nullptr;
    m_ThreadGlobals = LUA_NOREF;
}
