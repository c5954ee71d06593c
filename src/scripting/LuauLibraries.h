#pragma once

#include "scripting/Luau.h"

// Luau's libraries that LuaJIT lacks or has in another form, set as globals of the state.
void OpenBit32Library(lua_State* L); // bit32: unsigned 32-bit operations
void OpenUtf8Library(lua_State* L);  // utf8: char, charpattern, codepoint, codes, len, offset

// os.date over localtime_r and gmtime_r: other threads of the program convert times meanwhile.
int LuauOsDate(lua_State* L);
