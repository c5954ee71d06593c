// string.find, match, gmatch and gsub on the project's own matcher. LuaJIT's matcher runs in C
// without hooks, so a backtracking pattern could hold a run that was asked to stop for minutes;
// this one calls the state's interrupt callback every few thousand steps. Behaviour is Lua 5.1's,
// as LuaJIT has it, but for positions and counts beyond the range of an int: they saturate
// instead of wrapping around.

#include <cmath>
#include <cstddef>
#include <string_view>

#include "scripting/LuaPattern.h"
#include "scripting/LuauLibraries.h"

namespace
{
void InterruptMatch(void* state) { CallInterrupt(static_cast<lua_State*>(state)); }

// A position or count argument, truncated; huge values stay huge rather than wrap.
ptrdiff_t ToOffset(double value)
{
    constexpr double kLimit = 4.0e18;
    if (std::isnan(value))
        return 0;
    if (value >= kLimit)
        return static_cast<ptrdiff_t>(kLimit);
    if (value <= -kLimit)
        return -static_cast<ptrdiff_t>(kLimit);
    return static_cast<ptrdiff_t>(value);
}

// Where a search starts, from the 1-based, possibly negative `init` argument: from 0 to length.
size_t StartOffset(lua_State* L, int arg, size_t length)
{
    ptrdiff_t init = ToOffset(luaL_optnumber(L, arg, 1));
    if (init < 0)
        init += static_cast<ptrdiff_t>(length) + 1;
    if (init < 1)
        return 0;
    return static_cast<size_t>(init) - 1 > length ? length : static_cast<size_t>(init) - 1;
}

// Capture `index` of the match from s to e; with no captures, capture 0 is the whole match.
void PushCapture(lua_State* L, const LuaPattern& match, int index, const char* s, const char* e)
{
    if (index >= match.CaptureCount())
    {
        if (index != 0)
            throw LuaPatternError{"invalid capture index"};
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
        return;
    }
    const LuaPattern::Capture& capture = match.CaptureAt(index);
    if (capture.length == LuaPattern::kUnfinished)
        throw LuaPatternError{"unfinished capture"};
    if (capture.length == LuaPattern::kPosition)
        lua_pushinteger(L, capture.start - match.SubjectBegin() + 1);
    else
        lua_pushlstring(L, capture.start, static_cast<size_t>(capture.length));
}

// Pushes every capture, or the whole match when there are none and `whole` is set.
int PushCaptures(lua_State* L, const LuaPattern& match, const char* s, const char* e, bool whole)
{
    const int count = match.CaptureCount() == 0 && whole ? 1 : match.CaptureCount();
    luaL_checkstack(L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushCapture(L, match, i, s, e);
    return count;
}

int FindOrMatch(lua_State* L, bool find)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const size_t start = StartOffset(L, 3, length);
    if (find && (lua_toboolean(L, 4) || !LuaPattern::HasSpecials(p, patternLength)))
    {
        const size_t at = std::string_view(s, length).find(std::string_view(p, patternLength), start);
        if (at == std::string_view::npos)
        {
            lua_pushnil(L);
            return 1;
        }
        lua_pushinteger(L, static_cast<lua_Integer>(at + 1));
        lua_pushinteger(L, static_cast<lua_Integer>(at + patternLength));
        return 2;
    }

    LuaPattern match(s, length, p, patternLength, InterruptMatch, L);
    const bool anchored = match.PatternStart() < match.PatternEnd() && *p == '^';
    const char* items = anchored ? p + 1 : p;
    const char* end = s + length;
    for (const char* at = s + start;; ++at)
    {
        if (const char* matched = match.MatchAt(at, items))
        {
            if (!find)
                return PushCaptures(L, match, at, matched, true);
            lua_pushinteger(L, at - s + 1);
            lua_pushinteger(L, matched - s);
            return 2 + PushCaptures(L, match, nullptr, nullptr, false);
        }
        if (anchored || at >= end)
            break;
    }
    lua_pushnil(L);
    return 1;
}

int StringFind(lua_State* L) { return FindOrMatch(L, true); }
int StringMatch(lua_State* L) { return FindOrMatch(L, false); }

// The iterator of gmatch; upvalues: the subject, the pattern, the offset the next search starts at.
int GmatchStep(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    const auto start = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3)));
    if (start > length)
        return 0;
    // A '^' is an ordinary character here: as an anchor it would end the iteration at once.
    LuaPattern match(s, length, p, patternLength, InterruptMatch, L);
    for (const char* at = s + start; at <= s + length; ++at)
    {
        if (const char* matched = match.MatchAt(at, p))
        {
            // After an empty match the next search starts one further on.
            const ptrdiff_t next = matched - s + (matched == at ? 1 : 0);
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(L, match, at, matched, true);
        }
    }
    lua_pushinteger(L, static_cast<lua_Integer>(length) + 1);
    lua_replace(L, lua_upvalueindex(3));
    return 0;
}

// Adds what replaces the match from s to e: the replacement (argument 3) is a string, a table
// indexed by the first capture, or a function called with the captures; false or nil from the
// table or function keeps the match as it was.
void AddReplacement(lua_State* L, luaL_Buffer& buffer, const LuaPattern& match, const char* s, const char* e, int type)
{
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
    {
        size_t length = 0;
        const char* replacement = lua_tolstring(L, 3, &length);
        for (size_t i = 0; i < length; ++i)
        {
            if (replacement[i] != '%')
            {
                luaL_addchar(&buffer, replacement[i]);
                continue;
            }
            // A '%' last reads the string's terminating zero, as Lua 5.1 does.
            const char c = replacement[++i];
            if (c < '0' || c > '9')
                luaL_addchar(&buffer, c);
            else if (c == '0')
                luaL_addlstring(&buffer, s, static_cast<size_t>(e - s));
            else
            {
                PushCapture(L, match, c - '1', s, e);
                luaL_addvalue(&buffer);
            }
        }
        return;
    }
    if (type == LUA_TTABLE)
    {
        PushCapture(L, match, 0, s, e);
        lua_gettable(L, 3);
    }
    else
    {
        lua_pushvalue(L, 3);
        lua_call(L, PushCaptures(L, match, s, e, true), 1);
    }
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        luaL_addlstring(&buffer, s, static_cast<size_t>(e - s));
        return;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(&buffer);
}

int StringGsub(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const int type = lua_type(L, 3);
    luaL_argcheck(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                  "string/function/table expected");
    const ptrdiff_t limit = ToOffset(luaL_optnumber(L, 4, static_cast<double>(length) + 1));
    if (type == LUA_TNUMBER)
        lua_tolstring(L, 3, nullptr); // its text, once, before the buffer takes the stack

    LuaPattern match(s, length, p, patternLength, InterruptMatch, L);
    const bool anchored = match.PatternStart() < match.PatternEnd() && *p == '^';
    const char* items = anchored ? p + 1 : p;
    const char* end = s + length;
    const char* at = s;
    ptrdiff_t count = 0;
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    while (count < limit)
    {
        const char* matched = match.MatchAt(at, items);
        if (matched)
        {
            ++count;
            AddReplacement(L, buffer, match, at, matched, type);
        }
        if (matched && matched > at)
            at = matched;
        else if (at < end)
            luaL_addchar(&buffer, *at++);
        else
            break;
        if (anchored)
            break;
    }
    luaL_addlstring(&buffer, at, static_cast<size_t>(end - at));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, count);
    return 2;
}

// Runs a library function, turning a malformed pattern into the script error it names, with the
// calling line's position as LuaJIT gives it.
template <lua_CFunction Function>
int ReportingPatternErrors(lua_State* L)
{
    const char* message = nullptr;
    try
    {
        return Function(L);
    }
    catch (const LuaPatternError& error)
    {
        message = error.message;
    }
    return luaL_error(L, "%s", message);
}

int StringGmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, ReportingPatternErrors<GmatchStep>, 3);
    return 1;
}
} // namespace

void OpenStringMatching(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    const luaL_Reg functions[] = {
        {"find", ReportingPatternErrors<StringFind>},
        {"match", ReportingPatternErrors<StringMatch>},
        {"gmatch", StringGmatch},
        {"gsub", ReportingPatternErrors<StringGsub>},
    };
    for (const luaL_Reg& function : functions)
    {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);
}
