#include "scripting/Luau.h"

extern "C" {
#include <luajit.h>
}

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

namespace
{
const char kReadonlyMessage[] = "attempt to modify a readonly table";
// Registry field: a table from each read-only proxy to the table it stands for.
const char kReadonlyProxies[] = "luau.readonly";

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

int RefuseWrite(lua_State* L)
{
    return luaL_error(L, kReadonlyMessage);
}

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

void WrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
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

// os.date over localtime_r and gmtime_r: other threads of the program convert times meanwhile.
int OsDate(lua_State* L)
{
    const char* format = luaL_optstring(L, 1, "%c");
    const time_t when = lua_isnoneornil(L, 2) ? std::time(nullptr) : static_cast<time_t>(luaL_checknumber(L, 2));
    std::tm fields{};
    bool ok;
    if (*format == '!')
    {
        ok = gmtime_r(&when, &fields) != nullptr;
        ++format;
    }
    else
    {
        ok = localtime_r(&when, &fields) != nullptr;
    }
    if (!ok)
    {
        lua_pushnil(L);
        return 1;
    }
    if (std::strncmp(format, "*t", 2) == 0)
    {
        lua_createtable(L, 0, 9);
        const std::pair<const char*, int> values[] = {
            {"sec", fields.tm_sec},           {"min", fields.tm_min},   {"hour", fields.tm_hour},
            {"day", fields.tm_mday},          {"month", fields.tm_mon + 1}, {"year", fields.tm_year + 1900},
            {"wday", fields.tm_wday + 1},     {"yday", fields.tm_yday + 1},
        };
        for (const auto& [name, value] : values)
        {
            lua_pushinteger(L, value);
            lua_setfield(L, -2, name);
        }
        if (fields.tm_isdst >= 0)
        {
            lua_pushboolean(L, fields.tm_isdst);
            lua_setfield(L, -2, "isdst");
        }
        return 1;
    }
    // strftime gives 0 both for an empty result and for a buffer too small: grow a few times.
    std::string buffer;
    const size_t formatLength = std::strlen(format);
    for (size_t size = 256 + formatLength * 4; size <= 256 + formatLength * 256; size *= 4)
    {
        buffer.resize(size);
        const size_t written = std::strftime(buffer.data(), buffer.size(), format, &fields);
        if (written > 0 || formatLength == 0)
        {
            lua_pushlstring(L, buffer.data(), written);
            return 1;
        }
    }
    lua_pushliteral(L, "");
    return 1;
}

// ---- bit32 ----------------------------------------------------------------------------------------

uint32_t CheckUnsigned(lua_State* L, int arg)
{
    const double value = luaL_checknumber(L, arg);
    if (!std::isfinite(value))
        return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

int PushUnsigned(lua_State* L, uint32_t value)
{
    lua_pushnumber(L, static_cast<double>(value));
    return 1;
}

template <typename Op>
int Fold(lua_State* L, uint32_t start, Op op)
{
    uint32_t result = start;
    for (int arg = 1, n = lua_gettop(L); arg <= n; ++arg)
        result = op(result, CheckUnsigned(L, arg));
    return PushUnsigned(L, result);
}

int BitAnd(lua_State* L) { return Fold(L, 0xFFFFFFFFu, [](uint32_t a, uint32_t b) { return a & b; }); }
int BitOr(lua_State* L) { return Fold(L, 0u, [](uint32_t a, uint32_t b) { return a | b; }); }
int BitXor(lua_State* L) { return Fold(L, 0u, [](uint32_t a, uint32_t b) { return a ^ b; }); }
int BitNot(lua_State* L) { return PushUnsigned(L, ~CheckUnsigned(L, 1)); }

int BitTest(lua_State* L)
{
    uint32_t result = 0xFFFFFFFFu;
    for (int arg = 1, n = lua_gettop(L); arg <= n; ++arg)
        result &= CheckUnsigned(L, arg);
    lua_pushboolean(L, result != 0);
    return 1;
}

uint32_t ShiftLeft(uint32_t value, int64_t displacement)
{
    if (displacement <= -32 || displacement >= 32)
        return 0;
    return displacement >= 0 ? value << displacement : value >> -displacement;
}

int64_t CheckDisplacement(lua_State* L, int arg)
{
    const double value = luaL_checknumber(L, arg);
    if (!(value > -1e9 && value < 1e9))
        return value < 0 ? -64 : 64;
    return static_cast<int64_t>(value);
}

int BitLeftShift(lua_State* L) { return PushUnsigned(L, ShiftLeft(CheckUnsigned(L, 1), CheckDisplacement(L, 2))); }
int BitRightShift(lua_State* L) { return PushUnsigned(L, ShiftLeft(CheckUnsigned(L, 1), -CheckDisplacement(L, 2))); }

int BitArithmeticShift(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    const int64_t displacement = CheckDisplacement(L, 2);
    if (displacement <= 0 || !(value & 0x80000000u))
        return PushUnsigned(L, ShiftLeft(value, -displacement));
    if (displacement >= 32)
        return PushUnsigned(L, 0xFFFFFFFFu);
    return PushUnsigned(L, (value >> displacement) | ~(0xFFFFFFFFu >> displacement));
}

uint32_t Rotate(uint32_t value, int64_t displacement)
{
    const int by = static_cast<int>(((displacement % 32) + 32) % 32);
    return by == 0 ? value : (value << by) | (value >> (32 - by));
}

int BitLeftRotate(lua_State* L) { return PushUnsigned(L, Rotate(CheckUnsigned(L, 1), CheckDisplacement(L, 2))); }
int BitRightRotate(lua_State* L) { return PushUnsigned(L, Rotate(CheckUnsigned(L, 1), -CheckDisplacement(L, 2))); }

// The field and width arguments of extract and replace: bits field .. field + width - 1.
uint32_t FieldMask(lua_State* L, int fieldArg, int& field)
{
    field = static_cast<int>(luaL_checkinteger(L, fieldArg));
    const int width = static_cast<int>(luaL_optinteger(L, fieldArg + 1, 1));
    if (field < 0)
        luau_argerror(L, fieldArg, "field cannot be negative");
    if (width <= 0)
        luau_argerror(L, fieldArg + 1, "width must be positive");
    if (field + width > 32)
        luaL_error(L, "trying to access non-existent bits");
    return width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

int BitExtract(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    int field = 0;
    const uint32_t mask = FieldMask(L, 2, field);
    return PushUnsigned(L, (value >> field) & mask);
}

int BitReplace(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    const uint32_t replacement = CheckUnsigned(L, 2);
    int field = 0;
    const uint32_t mask = FieldMask(L, 3, field);
    return PushUnsigned(L, (value & ~(mask << field)) | ((replacement & mask) << field));
}

int BitCountLeadingZeros(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    return PushUnsigned(L, value == 0 ? 32 : static_cast<uint32_t>(__builtin_clz(value)));
}

int BitCountTrailingZeros(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    return PushUnsigned(L, value == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(value)));
}

int BitByteSwap(lua_State* L) { return PushUnsigned(L, __builtin_bswap32(CheckUnsigned(L, 1))); }

void OpenBit32(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"arshift", BitArithmeticShift}, {"band", BitAnd},         {"bnot", BitNot},
        {"bor", BitOr},                  {"btest", BitTest},       {"bxor", BitXor},
        {"byteswap", BitByteSwap},       {"countlz", BitCountLeadingZeros},
        {"countrz", BitCountTrailingZeros}, {"extract", BitExtract}, {"lrotate", BitLeftRotate},
        {"lshift", BitLeftShift},        {"replace", BitReplace},  {"rrotate", BitRightRotate},
        {"rshift", BitRightShift},       {nullptr, nullptr},
    };
    lua_newtable(L);
    for (const luaL_Reg* entry = functions; entry->name; ++entry)
    {
        lua_pushcfunction(L, entry->func);
        lua_setfield(L, -2, entry->name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "bit32");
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
    return CallOriginal(L);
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
std::string compile(const std::string& source, const CompileOptions&, const ParseOptions&)
{
    return source;
}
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
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
    OpenBit32(L);

    for (const char* name : {"dofile", "load", "loadfile", "loadstring", "module", "require"})
    {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    KeepOnly(L, LUA_OSLIBNAME, {"clock", "difftime", "time"});
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
    lua_pushcfunction(L, OsDate);
    lua_setfield(L, -2, "date");
    lua_pop(L, 1);
    KeepOnly(L, LUA_DBLIBNAME, {"traceback"});
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    WrapGlobal(L, "tostring", ToString);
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
    for (const char* name : {"pairs", "ipairs", "next", "rawget"})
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

void lua_pushlightuserdatatagged(lua_State* L, void* p, int)
{
    lua_pushlightuserdata(L, p);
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
    const auto converted = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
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
