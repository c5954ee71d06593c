#pragma once

#include "scripting/Luau.h"

// Luau's libraries that LuaJIT lacks or has in another form, set as globals of the state.
void OpenBit32Library(lua_State* L); // bit32: unsigned 32-bit operations
void OpenUtf8Library(lua_State* L);  // utf8: char, charpattern, codepoint, codes, len, offset
// string.find, match, gmatch and gsub on the project's own pattern matcher, which a stop request
// reaches through the state's interrupt callback; set in the global string table.
void OpenStringMatching(lua_State* L);
// Calls the state's interrupt callback, when there is one.
void CallInterrupt(lua_State* L);

// os.date over localtime_r and gmtime_r: other threads of the program convert times meanwhile.
int LuauOsDate(lua_State* L);
