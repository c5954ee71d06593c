#pragma once

#include <cstddef>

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
    // Caps the machine's heap: an allocation that would take it past `bytes` fails, and the script
    // gets "not enough memory". Applies from the next allocation on; 0 lifts the cap.
    void SetMemoryLimit(size_t bytes) { m_Heap.limit = bytes; }
    size_t MemoryLimit() const { return m_Heap.limit; }
    size_t MemoryInUse() const { return m_Heap.used; }
    // Gives the thread back the globals table it was opened with: a script may have replaced the
    // thread's globals (setfenv(0, t)), and the next script must not start with that table.
    void RestoreThreadGlobals();
    lua_State* Main() const { return m_Main; }
    lua_State* Thread() const { return m_Thread; }

private:
    // The machine's allocator wrapped with a count of the bytes it holds.
    struct Heap
    {
        lua_Alloc inner = nullptr;
        void* innerData = nullptr;
        size_t used = 0;
        size_t limit = 0;
    };
    static void* Allocate(void* data, void* block, size_t oldSize, size_t newSize);

    Heap m_Heap;
    lua_State* m_Main = nullptr;
    lua_State* m_Thread = nullptr;
    int m_ThreadGlobals = LUA_NOREF; // reference in the registry
};
