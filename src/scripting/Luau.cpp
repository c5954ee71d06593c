#include "scripting/Luau.h"
#include "scripting/LuauLibraries.h"

extern "C"
{
#include <luajit.h>
}

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace
{
const char kReadonlyMessage[] = "attempt to modify a readonly table";
// Registry field: a table from each read-only proxy to the table it stands for.
const char kReadonlyProxies[] = "luau.readonly";
// Registry key (its address) of the state's lua_Callbacks, a full userdata.
const char kCallbacksKey = 0;

// A stack index that stays valid while values are pushed; pseudo-indices are kept.
int AbsoluteIndex(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// ---- Closures with debug names ----------------------------------------------------------------

// A binding pushed with lua_pushcclosurek runs through Trampoline<N>, whose upvalues are the N
// of the binding, then the binding itself and its debug name. The binding is called as a plain
// C function on the same stack, so its own upvalue indices are unchanged.
template <int N>
int Trampoline(lua_State* L)
{
    const auto fn = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(N + 1)));
    {
        std::string message;
        try
        {
            return fn(L);
        }
        catch (const std::exception& error)
        {
            message = error.what();
        }
        lua_pushlstring(L, message.data(), message.size());
    }
    return lua_error(L);
}

template <int... N>
constexpr std::array<lua_CFunction, sizeof...(N)> MakeTrampolines(std::integer_sequence<int, N...>)
{
    return {&Trampoline<N>...};
}

constexpr std::array<lua_CFunction, kMaxClosureUpvalues + 1> kTrampolines =
    MakeTrampolines(std::make_integer_sequence<int, kMaxClosureUpvalues + 1>());

// The debug name of the C function running at stack level 0, or "?".
std::string RunningFunctionName(lua_State* L)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar))
        return "?";
    lua_getinfo(L, "nf", &ar);
    std::string name = ar.name ? ar.name : "?";
    const lua_CFunction running = lua_tocfunction(L, -1);
    for (size_t n = 0; n < kTrampolines.size(); ++n)
    {
        if (running != kTrampolines[n])
            continue;
        if (lua_getupvalue(L, -1, static_cast<int>(n) + 2))
        {
            if (const char* debugName = lua_tostring(L, -1))
                name = debugName;
            lua_pop(L, 1);
        }
        break;
    }
    lua_pop(L, 1);
    return name;
}

// ---- Read-only tables ---------------------------------------------------------------------------

int RefuseWrite(lua_State* L) { return luaL_error(L, kReadonlyMessage); }

// Pushes the read-only proxy map.
void PushProxyMap(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kReadonlyProxies);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kReadonlyProxies);
}

// Lua 5.1 has no read-only tables, and __newindex only sees keys a table lacks, so a read-only
// table is an empty proxy: reads go through to the real table, writes are refused, and its
// metatable is locked. Pushes the proxy of the table at index.
void PushReadonlyProxy(lua_State* L, int index)
{
    index = AbsoluteIndex(L, index);
    lua_newtable(L); // the proxy
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RefuseWrite);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    PushProxyMap(L);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, index);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// When the value at index is a read-only proxy, pushes the table it stands for and returns true.
bool PushProxiedTable(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return false;
    index = AbsoluteIndex(L, index);
    PushProxyMap(L);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// The base functions that could write into a proxy or would see it as empty, wrapped: each
// wrapper's first upvalue is the original function.
int CallOriginal(lua_State* L)
{
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

// C functions that call back into Lua (string.gsub's replacement function, table.sort's order
// function, coroutines, __tostring through string.format or tostring) nest on the C stack, which
// LuaJIT does not bound: recursion through them would overflow it and kill the process. The
// wrappers below count those nestings per thread and fail with "stack overflow" past a depth the
// stack of any thread that runs scripts holds easily.
constexpr int kMaxCCallDepth = 200;
thread_local int t_CCallDepth = 0;

// Calls the original function (upvalue 1) like CallOriginal, counting the nesting. An argument
// error of the original names its function "?" (it was called from C); it is given the name the
// script called the wrapper by.
int CallOriginalCounted(lua_State* L)
{
    if (t_CCallDepth >= kMaxCCallDepth)
        return luaL_error(L, "stack overflow");
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    ++t_CCallDepth;
    const int status = lua_pcall(L, arguments, LUA_MULTRET, 0);
    --t_CCallDepth;
    if (status == 0)
        return lua_gettop(L);
    size_t length = 0;
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
    const std::string_view text = message ? std::string_view(message, length) : std::string_view();
    const size_t unnamed = text.find(" to '?'");
    if (text.rfind("bad argument #", 0) == 0 && unnamed != std::string_view::npos)
    {
        lua_Debug ar;
        if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.name)
        {
            std::string named(text.substr(0, unnamed));
            named += " to '";
            named += ar.name;
            named += "'";
            named += text.substr(unnamed + 7);
            lua_pushlstring(L, named.data(), named.size());
        }
    }
    return lua_error(L);
}

// coroutine.wrap's function resumes the coroutine on the caller's C stack: it is counted too.
int CoroutineWrap(lua_State* L)
{
    const int results = CallOriginalCounted(L);
    if (results >= 1 && lua_isfunction(L, 1))
    {
        lua_settop(L, 1);
        lua_pushcclosure(L, CallOriginalCounted, 1);
    }
    return lua_gettop(L);
}

int RefuseProxyThenCall(lua_State* L)
{
    if (PushProxiedTable(L, 1))
        return luaL_error(L, kReadonlyMessage);
    return CallOriginal(L);
}

int SeeThroughProxyThenCall(lua_State* L)
{
    if (PushProxiedTable(L, 1))
        lua_replace(L, 1);
    return CallOriginal(L);
}

// next over a read-only proxy: the entries of the table behind it, never that table itself.
int ProxyNext(lua_State* L)
{
    lua_settop(L, 2);
    if (PushProxiedTable(L, 1))
        lua_replace(L, 1);
    if (lua_next(L, 1))
        return 2;
    lua_pushnil(L);
    return 1;
}

int ProxyIpairsStep(lua_State* L)
{
    const int index = static_cast<int>(lua_tointeger(L, 2)) + 1;
    if (PushProxiedTable(L, 1))
        lua_replace(L, 1);
    lua_pushinteger(L, index);
    lua_rawgeti(L, 1, index);
    return lua_isnil(L, -1) ? 0 : 2;
}

// pairs and ipairs of a read-only proxy iterate with the proxy as their state: handing out the
// table behind it would let a script rewrite the library for every later script.
int Pairs(lua_State* L)
{
    if (!lua_istable(L, 1) || !PushProxiedTable(L, 1))
        return CallOriginal(L);
    lua_pop(L, 1);
    lua_pushcfunction(L, ProxyNext);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int Ipairs(lua_State* L)
{
    if (!lua_istable(L, 1) || !PushProxiedTable(L, 1))
        return CallOriginal(L);
    lua_pop(L, 1);
    lua_pushcfunction(L, ProxyIpairsStep);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

// getfenv of a library function hands out that function's environment, the real base table; the
// wrapper answers the read-only _G instead. It is made on the main state, so its own environment
// is that base table. A level counts from the caller of getfenv, one frame above the wrapper.
int GetfenvWithoutBase(lua_State* L)
{
    if (lua_isnoneornil(L, 1))
    {
        lua_settop(L, 0);
        lua_pushinteger(L, 1);
    }
    if (lua_type(L, 1) == LUA_TNUMBER && lua_tonumber(L, 1) > 0)
    {
        lua_pushnumber(L, lua_tonumber(L, 1) + 1);
        lua_replace(L, 1);
    }
    CallOriginal(L);
    if (lua_gettop(L) >= 1 && lua_rawequal(L, 1, LUA_ENVIRONINDEX))
    {
        lua_pushliteral(L, "_G");
        lua_rawget(L, LUA_ENVIRONINDEX);
        lua_replace(L, 1);
    }
    return lua_gettop(L);
}

// Replaces field `name` of the table at index with a closure of `wrapper` over the original.
void WrapField(lua_State* L, int index, const char* name, lua_CFunction wrapper)
{
    index = AbsoluteIndex(L, index);
    lua_getfield(L, index, name);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, index, name);
}

void WrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper)
{
    WrapField(L, LUA_GLOBALSINDEX, name, wrapper);
}

void WrapLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction wrapper)
{
    lua_getfield(L, LUA_GLOBALSINDEX, library);
    if (lua_istable(L, -1))
        WrapField(L, -1, name, wrapper);
    lua_pop(L, 1);
}

// ---- Libraries ------------------------------------------------------------------------------------

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Keeps only the named fields of the global table `library`.
void KeepOnly(lua_State* L, const char* library, std::initializer_list<const char*> kept)
{
    lua_getfield(L, LUA_GLOBALSINDEX, library);
    lua_newtable(L);
    for (const char* name : kept)
    {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, library);
    lua_pop(L, 1);
}

// tostring writes numbers in Luau's form; everything else as LuaJIT does.
int ToString(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TNUMBER)
    {
        const std::string text = luau_numbertostring(lua_tonumber(L, 1));
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    return CallOriginalCounted(L);
}

// Luau's collectgarbage only reports the heap size; a script must not stop the collector of a
// state that every later script shares.
int CollectGarbage(lua_State* L)
{
    const char* option = luaL_optstring(L, 1, "count");
    if (std::strcmp(option, "count") != 0)
        return luaL_error(L, "collectgarbage must be called with 'count'");
    lua_pushnumber(L, lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0);
    return 1;
}
} // namespace

namespace Luau
{
std::string compile(const std::string& source, const CompileOptions&, const ParseOptions&) { return source; }
} // namespace Luau

int luau_load(lua_State* L, const char* chunkname, const char* data, size_t size, int env)
{
    // Compiled chunks (LuaJIT's and PUC Lua's both begin with ESC) are never run.
    if (size > 0 && data[0] == '\x1b')
    {
        lua_pushfstring(L, "%s: precompiled bytecode is not accepted; scripts are Lua 5.1 source text", chunkname);
        return LUA_ERRSYNTAX;
    }
    const int status = luaL_loadbufferx(L, data, size, chunkname, "t");
    if (status == 0 && env != 0)
    {
        lua_pushvalue(L, env < 0 && env > LUA_REGISTRYINDEX ? env - 1 : env);
        lua_setfenv(L, -2);
    }
    return status;
}

void luau_openlibs(lua_State* L)
{
    // Scripts run in the interpreter, as on Luau: compiled traces would not see the instruction
    // hook that interrupts a runaway script.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);

    OpenLibrary(L, luaopen_base, ""); // also opens coroutine
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenStringMatching(L);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
    OpenBit32Library(L);
    OpenUtf8Library(L);

    for (const char* name : {"dofile", "load", "loadfile", "loadstring", "module", "require"})
    {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    KeepOnly(L, LUA_OSLIBNAME, {"clock", "difftime", "time"});
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
    lua_pushcfunction(L, LuauOsDate);
    lua_setfield(L, -2, "date");
    lua_pop(L, 1);
    KeepOnly(L, LUA_DBLIBNAME, {"traceback"});
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    WrapGlobal(L, "tostring", ToString);
    WrapLibraryFunction(L, LUA_STRLIBNAME, "gsub", CallOriginalCounted);
    WrapLibraryFunction(L, LUA_STRLIBNAME, "format", CallOriginalCounted);
    WrapLibraryFunction(L, LUA_TABLIBNAME, "sort", CallOriginalCounted);
    WrapLibraryFunction(L, LUA_COLIBNAME, "resume", CallOriginalCounted);
    WrapLibraryFunction(L, LUA_COLIBNAME, "wrap", CoroutineWrap);
    lua_pushcfunction(L, CollectGarbage);
    lua_setfield(L, LUA_GLOBALSINDEX, "collectgarbage");
}

void luaL_sandbox(lua_State* L)
{
    // Library tables become read-only proxies, _G the proxy of the base globals themselves.
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX))
    {
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, -2); // key
            lua_pushvalue(L, -2); // the table
            PushReadonlyProxy(L, -1);
            lua_remove(L, -2);
            // Replacing the value of an existing key keeps the traversal valid.
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
        lua_pop(L, 1);
    }

    // Strings find their methods through the read-only string library, and their metatable is
    // handed out only as a read-only proxy.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1))
    {
        lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
        lua_setfield(L, -2, "__index");
        PushReadonlyProxy(L, -1);
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    WrapGlobal(L, "rawset", RefuseProxyThenCall);
    WrapGlobal(L, "setmetatable", RefuseProxyThenCall);
    WrapGlobal(L, "pairs", Pairs);
    WrapGlobal(L, "ipairs", Ipairs);
    for (const char* name : {"next", "rawget"})
        WrapGlobal(L, name, SeeThroughProxyThenCall);
    WrapGlobal(L, "getfenv", GetfenvWithoutBase);
}

void luaL_sandboxthread(lua_State* L)
{
    lua_newtable(L);
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_replace(L, LUA_GLOBALSINDEX);
}

void lua_pushcclosurek(lua_State* L, lua_CFunction fn, const char* debugname, int nup, lua_Continuation)
{
    if (nup < 0 || nup > kMaxClosureUpvalues)
        luaL_error(L, "lua_pushcclosurek: at most %d upvalues", kMaxClosureUpvalues);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_pushstring(L, debugname ? debugname : "?");
    lua_pushcclosure(L, kTrampolines[static_cast<size_t>(nup)], nup + 2);
}

void lua_pushlightuserdatatagged(lua_State* L, void* p, int) { lua_pushlightuserdata(L, p); }

lua_Callbacks* lua_callbacks(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kCallbacksKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* callbacks = static_cast<lua_Callbacks*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (callbacks)
        return callbacks;
    lua_pushlightuserdata(L, const_cast<char*>(&kCallbacksKey));
    callbacks = new (lua_newuserdata(L, sizeof(lua_Callbacks))) lua_Callbacks();
    lua_rawset(L, LUA_REGISTRYINDEX);
    return callbacks;
}

void CallInterrupt(lua_State* L)
{
    // Looked up without allocating: the matcher calls this in the middle of its work.
    lua_pushlightuserdata(L, const_cast<char*>(&kCallbacksKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const auto* callbacks = static_cast<const lua_Callbacks*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (callbacks && callbacks->interrupt)
        callbacks->interrupt(L, -1);
}

const char* luau_tolstring(lua_State* L, int index, size_t* len)
{
    if (lua_type(L, index) == LUA_TNUMBER)
    {
        index = AbsoluteIndex(L, index);
        const std::string text = luau_numbertostring(lua_tonumber(L, index));
        lua_pushlstring(L, text.data(), text.size());
        lua_replace(L, index);
    }
    return lua_tolstring(L, index, len);
}

const char* luau_checklstring(lua_State* L, int arg, size_t* len)
{
    const int type = lua_type(L, arg);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        luau_typeerror(L, arg, "string");
    return luau_tolstring(L, arg, len);
}

void luau_argerror(lua_State* L, int arg, const char* message)
{
    const std::string name = RunningFunctionName(L);
    luaL_error(L, "invalid argument #%d to '%s' (%s)", arg, name.c_str(), message);
    std::terminate(); // luaL_error does not return
}

void luau_typeerror(lua_State* L, int arg, const char* expected)
{
    const std::string message = std::string(expected) + " expected, got " + luaL_typename(L, arg);
    luau_argerror(L, arg, message.c_str());
}

std::string luau_numbertostring(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";
    // Whole numbers below 2^53 have no shorter form than their digits: the common case, quickly.
    if (std::fabs(value) < 9007199254740992.0 && std::trunc(value) == value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value)).ptr;
        return std::string(digits, end);
    }

    // The shortest digits that read back as the value, as d.ddde±x.
    char scientific[64];
    const auto converted =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const std::string_view text(scientific, static_cast<size_t>(converted.ptr - scientific));
    const size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
    {
        if (text[i] != '.')
            digits += text[i];
    }
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent < 21)
    {
        const int pointAt = exponent + 1; // digits before the decimal point
        if (pointAt <= 0)
        {
            out += "0.";
            out.append(static_cast<size_t>(-pointAt), '0');
            out += digits;
        }
        else if (static_cast<size_t>(pointAt) >= digits.size())
        {
            out += digits;
            out.append(static_cast<size_t>(pointAt) - digits.size(), '0');
        }
        else
        {
            out.append(digits, 0, static_cast<size_t>(pointAt));
            out += '.';
            out.append(digits, static_cast<size_t>(pointAt), std::string::npos);
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1)
    {
        out += '.';
        out.append(digits, 1, std::string::npos);
    }
    char exponentText[8];
    std::snprintf(exponentText, sizeof exponentText, "e%+03d", exponent);
    return out + exponentText;
}
