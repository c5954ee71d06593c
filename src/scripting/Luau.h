#pragma once

// The Luau programming interface that the script executor and the plugins' Lua states use, on
// LuaJIT (the Lua 5.1 C API). Everything named after Luau lives here, so the rest of the code
// reads as it would on Luau:
//   - the Luau entry points LuaJIT lacks, under their Luau names;
//   - Luau's forms of functions LuaJIT has under the same name with other behaviour, named with
//     the prefix "luau_" (luau_openlibs is Luau's luaL_openlibs, and so on).
// Scripts are written in Lua 5.1; the JIT compiler is off in every state opened here (Luau has
// none), which also keeps instruction-count hooks reliable.

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstddef>
#include <string>

namespace Luau
{
struct CompileOptions
{
    int optimizationLevel = 1;
    int debugLevel = 1;
};

struct ParseOptions
{
};

// The "bytecode" LuaJIT loads is the source text itself: compiling never fails here, and a syntax
// error is reported by luau_load, as Luau reports the error its compiler encoded.
std::string compile(const std::string& source, const CompileOptions& options = {},
                    const ParseOptions& parseOptions = {});
} // namespace Luau

// Loads what Luau::compile produced as a function on the stack; on failure pushes the message
// (which names the chunk and the line) and returns non-zero. Text only: precompiled bytecode is
// refused. env 0 gives the state's globals as the function's environment.
int luau_load(lua_State* L, const char* chunkname, const char* data, size_t size, int env);

// Opens the libraries Luau has and no others: the base library without load, loadstring,
// loadfile and dofile (tostring writes numbers in Luau's form, collectgarbage only counts);
// coroutine, table, string (without dump; find, match, gmatch and gsub are the project's own
// matcher, which calls the interrupt callback), math, bit32, utf8, os with only clock, date,
// difftime and time, and debug with only traceback. No io, package, ffi or jit.
void luau_openlibs(lua_State* L);

// Makes the libraries, the string metatable and the base globals read-only: a write fails with
// "attempt to modify a readonly table". Call once on the main state, after the host added its
// own base globals.
void luaL_sandbox(lua_State* L);

// Gives the thread its own writable globals table that reads through to the read-only base.
void luaL_sandboxthread(lua_State* L);

// Pushes a C function with nup upvalues taken from the stack, keeping debugname for its argument
// errors ("invalid argument #1 to 'FlowFile.read' (string expected, got boolean)"). A C++
// exception escaping the function becomes a script error carrying the exception's text. At most
// kMaxClosureUpvalues upvalues; the continuation is unused (LuaJIT has none).
constexpr int kMaxClosureUpvalues = 8;
using lua_Continuation = int (*)(lua_State* L, int status);
void lua_pushcclosurek(lua_State* L, lua_CFunction fn, const char* debugname, int nup, lua_Continuation cont);

// Luau's callbacks of a state, shared by its threads. LuaJIT's interpreter never calls
// `interrupt` (the executor stops Lua code with an instruction hook); the library functions that
// can run long in C, the pattern matcher of string.find, match, gmatch and gsub, call it every few
// thousand steps with gc -1, and it may raise an error to end the call.
struct lua_Callbacks
{
    void* userdata = nullptr;
    void (*interrupt)(lua_State* L, int gc) = nullptr;
};
lua_Callbacks* lua_callbacks(lua_State* L);

// A plain light userdata; LuaJIT has no tags.
void lua_pushlightuserdatatagged(lua_State* L, void* p, int tag);

// Luau's luaL_checklstring: a string, or a number turned into its text in place; otherwise raises
// the argument error naming the calling function by its debug name.
const char* luau_checklstring(lua_State* L, int arg, size_t* len);

// Luau's lua_tolstring: like LuaJIT's, but numbers become text in Luau's form.
const char* luau_tolstring(lua_State* L, int index, size_t* len);

// Raises "invalid argument #arg to '<debug name>' (<message>)".
[[noreturn]] void luau_argerror(lua_State* L, int arg, const char* message);
// Raises the argument error "<expected> expected, got <type of the argument>".
[[noreturn]] void luau_typeerror(lua_State* L, int arg, const char* expected);

// A number as Luau writes it: the shortest digits that read back as the same double, in plain
// notation for magnitudes from 1e-4 to below 1e21 ("0.30000000000000004", "42",
// "9007199254740992"), else with an exponent ("1e+21", "1.5e-07"); "nan", "inf", "-inf", "-0".
std::string luau_numbertostring(double value);
