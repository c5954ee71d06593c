// Luau's libraries that LuaJIT lacks or has in another form: bit32, utf8 and a thread-safe os.date.

#include "scripting/LuauLibraries.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace
{
// os.date over localtime_r and gmtime_r: other threads of the program convert times meanwhile.
int OsDate(lua_State* L)
{
    const char* format = luaL_optstring(L, 1, "%c");
    time_t when = 0;
    if (lua_isnoneornil(L, 2))
        when = std::time(nullptr);
    else
    {
        // Converting a double outside time_t's range is undefined; such a time is a bad argument.
        const double seconds = luaL_checknumber(L, 2);
        // The test is written as a negated range so that NaN, which fails both comparisons, is
        // rejected too. The limits sit just inside the range of a signed 64-bit integer, about
        // 9.22e18, so the cast below is defined; it drops the fraction, and 1.9 becomes second 1.
        if (!(seconds >= -9.2e18 && seconds <= 9.2e18))
            luau_argerror(L, 2, "time out-of-bounds");
        when = static_cast<time_t>(seconds);
    }
    std::tm fields{};
    bool ok;
    if (*format == '!')
    {
        ok = gmtime_r(&when, &fields) != nullptr;
        // Stepping over the mark leaves the rest of the format to be handled the same for UTC and
        // local time, so "!*t" reaches the table branch below.
        ++format;
    }
    else
    {
        ok = localtime_r(&when, &fields) != nullptr;
    }
    // The conversion fails when the year cannot be held in the tm fields; the script then gets nil
    // instead of an error.
    if (!ok)
    {
        lua_pushnil(L);
        return 1;
    }
    // The year of a far time does not fit an int once 1900 is added.
    if (fields.tm_year > std::numeric_limits<int>::max() - 1900)
        luau_argerror(L, 2, "time out-of-bounds");
    // Only the first two characters are compared, so text after "*t" is ignored and the table is
    // still returned.
    if (std::strncmp(format, "*t", 2) == 0)
    {
        lua_createtable(L, 0, 9);
        // The C fields count months, weekdays and year days from 0 and years from 1900, while Lua
        // counts the first three from 1 and wants the full year: tm_mon 0 with tm_year 70 becomes
        // month 1, year 1970.
        const std::pair<const char*, int> values[] = {
            {"sec", fields.tm_sec},       {"min", fields.tm_min},       {"hour", fields.tm_hour},
            {"day", fields.tm_mday},      {"month", fields.tm_mon + 1}, {"year", fields.tm_year + 1900},
            {"wday", fields.tm_wday + 1}, {"yday", fields.tm_yday + 1},
        };
        for (const auto& [name, value] : values)
        {
            lua_pushinteger(L, value);
            lua_setfield(L, -2, name);
        }
        // A negative value means it is unknown whether daylight saving applies; the field is then
        // left out, so the script reads nil rather than false.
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
    // The first size and the limit both depend on the format's length: 10 bytes give tries of 296
    // and 1184, and the next, 4736, is over the limit of 2816. An empty format still gets one pass
    // at 256 and returns from it.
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
    // Reached when the tries all gave 0, for example for a conversion that is empty in the current
    // locale.
    lua_pushliteral(L, "");
    return 1;
}

// ---- bit32 ----------------------------------------------------------------------------------------

uint32_t CheckUnsigned(lua_State* L, int arg)
{
    const double value = luaL_checknumber(L, arg);
    // NaN and the infinities have no remainder, and casting the NaN that fmod would give is
    // undefined, so they count as 0.
    if (!std::isfinite(value))
        return 0;
    // Reduces the number modulo 2^32 after dropping its fraction. fmod keeps the sign of its
    // input, hence the correction for negatives: -1.5 becomes -1, then 4294967295, while
    // 4294967301 becomes 5.
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

// Goes through a double, which holds every 32-bit value exactly, so the top bit never shows up as
// a minus sign. The returned 1 is the result count, which lets the library functions return this
// call directly.
int PushUnsigned(lua_State* L, uint32_t value)
{
    lua_pushnumber(L, static_cast<double>(value));
    return 1;
}

// Combines all arguments from left to right. `start` has to be the neutral value of `op`, because
// it is mixed into the result and is also the answer for a call without arguments: band() gives
// 4294967295, bor() gives 0.
template <typename Op>
int Fold(lua_State* L, uint32_t start, Op op)
{
    uint32_t result = start;
    for (int arg = 1, n = lua_gettop(L); arg <= n; ++arg)
        result = op(result, CheckUnsigned(L, arg));
    return PushUnsigned(L, result);
}

int BitAnd(lua_State* L)
{
    return Fold(L, 0xFFFFFFFFu, [](uint32_t a, uint32_t b) { return a & b; });
}
int BitOr(lua_State* L)
{
    return Fold(L, 0u, [](uint32_t a, uint32_t b) { return a | b; });
}
int BitXor(lua_State* L)
{
    return Fold(L, 0u, [](uint32_t a, uint32_t b) { return a ^ b; });
}
int BitNot(lua_State* L) { return PushUnsigned(L, ~CheckUnsigned(L, 1)); }

// Tests the AND of all arguments, so a call without arguments leaves the all-ones start value and
// returns true.
int BitTest(lua_State* L)
{
    uint32_t result = 0xFFFFFFFFu;
    for (int arg = 1, n = lua_gettop(L); arg <= n; ++arg)
        result &= CheckUnsigned(L, arg);
    lua_pushboolean(L, result != 0);
    return 1;
}

// A negative displacement shifts right, which lets both shift directions share this function: 1 by
// 4 gives 16, and 16 by -4 gives 1. Shifting a 32-bit value by 32 or more is undefined in C++, so
// those distances return 0 before the shift.
uint32_t ShiftLeft(uint32_t value, int64_t displacement)
{
    if (displacement <= -32 || displacement >= 32)
        return 0;
    return displacement >= 0 ? value << displacement : value >> -displacement;
}

int64_t CheckDisplacement(lua_State* L, int arg)
{
    const double value = luaL_checknumber(L, arg);
    // Out-of-range displacements are cut to 64 either way, which is past the 32-bit limit the
    // shifts test for and can still be negated. NaN fails the range test as well and ends up as
    // 64.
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
    // A shift to the left, or a value whose top bit is clear, needs no sign fill, so the plain
    // shift gives the right answer.
    if (displacement <= 0 || !(value & 0x80000000u))
        return PushUnsigned(L, ShiftLeft(value, -displacement));
    // Every original bit has been moved out and only copies of the sign bit remain. The case must
    // be taken before the shifts below, which are undefined from 32 on.
    if (displacement >= 32)
        return PushUnsigned(L, 0xFFFFFFFFu);
    // The second operand sets the top `displacement` bits: 0x80000000 by 4 gives 0x08000000 |
    // 0xF0000000 = 0xF8000000.
    return PushUnsigned(L, (value >> displacement) | ~(0xFFFFFFFFu >> displacement));
}

uint32_t Rotate(uint32_t value, int64_t displacement)
{
    // In C++ the remainder of a negative number is negative, so 32 is added and the remainder
    // taken again to land in 0..31: -4 becomes 28, and a left rotation by 28 equals a right
    // rotation by 4.
    const int by = static_cast<int>(((displacement % 32) + 32) % 32);
    // Zero is handled apart because the other half would then shift by 32, which is undefined.
    return by == 0 ? value : (value << by) | (value >> (32 - by));
}

int BitLeftRotate(lua_State* L) { return PushUnsigned(L, Rotate(CheckUnsigned(L, 1), CheckDisplacement(L, 2))); }
int BitRightRotate(lua_State* L) { return PushUnsigned(L, Rotate(CheckUnsigned(L, 1), -CheckDisplacement(L, 2))); }

// The field and width arguments of extract and replace: bits field .. field + width - 1.
uint32_t FieldMask(lua_State* L, int fieldArg, int& field)
{
    // Compared as 64-bit values, each against 32 before the sum, so no sum can overflow.
    const int64_t wideField = luaL_checkinteger(L, fieldArg);
    const int64_t width = luaL_optinteger(L, fieldArg + 1, 1);
    if (wideField < 0)
        luau_argerror(L, fieldArg, "field cannot be negative");
    if (width <= 0)
        luau_argerror(L, fieldArg + 1, "width must be positive");
    // Since width is at least 1, a field of 32 passes its own test but fails on the sum. What
    // remains is a field of 0..31, so callers can shift by it.
    if (wideField > 32 || width > 32 || wideField + width > 32)
        luaL_error(L, "trying to access non-existent bits");
    field = static_cast<int>(wideField);
    // The mask covers the low bits and is not moved to the field: width 8 gives 0xFF. Width 32 is
    // separate because 1u << 32 is undefined.
    return width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

int BitExtract(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    int field = 0;
    const uint32_t mask = FieldMask(L, 2, field);
    // Example: field 4 and width 8 of 0xABCD give 0xABC & 0xFF = 0xBC.
    return PushUnsigned(L, (value >> field) & mask);
}

int BitReplace(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    const uint32_t replacement = CheckUnsigned(L, 2);
    int field = 0;
    const uint32_t mask = FieldMask(L, 3, field);
    // Clears the field and then inserts the replacement, masked first so that its surplus bits
    // cannot reach neighbours: 0x12 into 0xABCD at field 4, width 8, gives 0xA00D | 0x120 =
    // 0xA12D.
    return PushUnsigned(L, (value & ~(mask << field)) | ((replacement & mask) << field));
}

int BitCountLeadingZeros(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    // The builtin is undefined for 0, where the 32 bits all count as leading zeros.
    return PushUnsigned(L, value == 0 ? 32 : static_cast<uint32_t>(__builtin_clz(value)));
}

int BitCountTrailingZeros(lua_State* L)
{
    const uint32_t value = CheckUnsigned(L, 1);
    return PushUnsigned(L, value == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(value)));
}

int BitByteSwap(lua_State* L) { return PushUnsigned(L, __builtin_bswap32(CheckUnsigned(L, 1))); }

// Builds the library table and stores it as a global, replacing a global of that name. The array
// must end with an entry whose name is null, or the loop runs past it. The stack is left as it was
// found.
void SetLibrary(lua_State* L, const char* name, const luaL_Reg* functions)
{
    lua_newtable(L);
    for (const luaL_Reg* entry = functions; entry->name; ++entry)
    {
        lua_pushcfunction(L, entry->func);
        lua_setfield(L, -2, entry->name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

const luaL_Reg kBit32Functions[] = {
    {"arshift", BitArithmeticShift},
    {"band", BitAnd},
    {"bnot", BitNot},
    {"bor", BitOr},
    {"btest", BitTest},
    {"bxor", BitXor},
    {"byteswap", BitByteSwap},
    {"countlz", BitCountLeadingZeros},
    {"countrz", BitCountTrailingZeros},
    {"extract", BitExtract},
    {"lrotate", BitLeftRotate},
    {"lshift", BitLeftShift},
    {"replace", BitReplace},
    {"rrotate", BitRightRotate},
    {"rshift", BitRightShift},
    {nullptr, nullptr},
};

// ---- utf8 -----------------------------------------------------------------------------------------

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence at text[at]; its length, or 0 for a malformed, overlong or too large one.
size_t DecodeAt(const std::string_view text, size_t at, uint32_t& code)
{
    // Bytes are read as unsigned, since a plain char may be negative and would then fail the
    // comparisons with 0x80 and above.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80)
    {
        code = first;
        return 1;
    }
    size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    // Refuses a continuation byte in first place, lead bytes from 0xF8 up, and a sequence cut off
    // by the end of the text. The last test also keeps the reads below inside the view; `at`
    // itself must already be inside it.
    if (length == 0 || first >= 0xF8 || at + length > text.size())
        return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. The loop then adds six bits per byte, so E2 82 AC runs through 0x2 and 0x82 to 0x20AC.
    code = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
    {
        if (!IsContinuation(byte(at + i)))
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest code point that needs the given length, indexed by length. A smaller result is
    // an overlong form: C0 80 decodes to 0, below 0x80, and is refused.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > kMaxCodePoint)
        return 0;
    return length;
}

// Appends the UTF-8 form of a code point. It does no range check, so the caller has to keep the
// value at or below kMaxCodePoint, as Utf8Char does.
void Encode(std::string& out, uint32_t code)
{
    if (code < 0x80)
    {
        out += static_cast<char>(code);
        return;
    }
    const int length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // The lead byte takes the bits above the six-bit groups that follow: for 0x20AC it is 0xE0 | 2
    // = E2, and the loop adds 82 and AC.
    out += static_cast<char>(kLead[length] | (code >> (6 * (length - 1))));
    for (int i = length - 2; i >= 0; --i)
        out += static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F));
}

// A string position as the string library takes it: negative counts from the end.
int64_t Position(int64_t position, size_t length)
{
    // Zero is passed through and is left for the callers' range checks. In a string of 5 bytes, -1
    // becomes 5, -5 becomes 1 and -6 becomes 0.
    if (position >= 0)
        return position;
    // Compared without negating: -INT64_MIN does not exist.
    return position < -static_cast<int64_t>(length) ? 0 : static_cast<int64_t>(length) + position + 1;
}

// The view points into Lua's own string and copies nothing, so it is valid only while that
// argument stays on the stack. The explicit length keeps embedded zero bytes.
std::string_view CheckedString(lua_State* L, int arg)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, arg, &length);
    return {text, length};
}

int Utf8Char(lua_State* L)
{
    std::string out;
    for (int arg = 1, n = lua_gettop(L); arg <= n; ++arg)
    {
        const lua_Number code = luaL_checknumber(L, arg);
        // The negated test also refuses NaN, whose cast would be undefined. A fraction is dropped
        // by the cast, so 65.9 encodes as "A".
        if (!(code >= 0 && code <= kMaxCodePoint))
            luau_argerror(L, arg, "value out of range");
        Encode(out, static_cast<uint32_t>(code));
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// Decodes the characters that start at the 1-based byte positions first..last, handing each code
// point to `visit`. The 0-based offset of the first invalid sequence, or npos when all decode.
template <typename Visit>
size_t DecodeRange(std::string_view text, int64_t first, int64_t last, Visit&& visit)
{
    // `last` limits where a character may start, not where it ends, so one that begins at `last`
    // is decoded whole. Callers must ensure first >= 1 and last <= the text's size; with first
    // beyond last nothing is visited.
    for (size_t at = static_cast<size_t>(first - 1); static_cast<int64_t>(at) < last;)
    {
        uint32_t code = 0;
        const size_t length = DecodeAt(text, at, code);
        if (length == 0)
            return at;
        visit(code);
        at += length;
    }
    return std::string_view::npos;
}

int Utf8CodePoint(lua_State* L)
{
    const std::string_view text = CheckedString(L, 1);
    const int64_t first = Position(luaL_optinteger(L, 2, 1), text.size());
    // The end defaults to the start already resolved, so a call without it returns a single code
    // point.
    const int64_t last = Position(luaL_optinteger(L, 3, first), text.size());
    if (first < 1)
        luau_argerror(L, 2, "out of range");
    if (last > static_cast<int64_t>(text.size()))
        luau_argerror(L, 3, "out of range");
    int pushed = 0;
    const size_t invalid = DecodeRange(text, first, last, [&](uint32_t code) {
        // One result is pushed per character, which can exceed the stack slots Lua guarantees to a
        // C function, so room is requested before the push.
        luaL_checkstack(L, 1, "string slice too long");
        lua_pushnumber(L, code);
        ++pushed;
    });
    if (invalid != std::string_view::npos)
        return luaL_error(L, "invalid UTF-8 code");
    return pushed;
}

// The number of characters starting between i and j, or nil and the position of the first
// invalid byte.
int Utf8Len(lua_State* L)
{
    const std::string_view text = CheckedString(L, 1);
    const int64_t first = Position(luaL_optinteger(L, 2, 1), text.size());
    const int64_t last = Position(luaL_optinteger(L, 3, -1), text.size());
    // One past the end is accepted as a start, so an empty string with the default positions
    // counts 0 characters instead of failing.
    if (first < 1 || first > static_cast<int64_t>(text.size()) + 1)
        luau_argerror(L, 2, "initial position out of range");
    if (last > static_cast<int64_t>(text.size()))
        luau_argerror(L, 3, "final position out of range");
    double count = 0;
    const size_t invalid = DecodeRange(text, first, last, [&](uint32_t) { ++count; });
    if (invalid != std::string_view::npos)
    {
        lua_pushnil(L);
        lua_pushnumber(L, static_cast<double>(invalid + 1));
        return 2;
    }
    lua_pushnumber(L, count);
    return 1;
}

// The byte position where the n-th character counted from position i starts (n = 0: the start
// of the character that holds i), or nil.
int Utf8Offset(lua_State* L)
{
    const std::string_view text = CheckedString(L, 1);
    int64_t n = luaL_checkinteger(L, 2);
    const int64_t length = static_cast<int64_t>(text.size());
    // With a negative n the default start is one past the end, so that n = -1 finds the last
    // character. From here on `at` is 0-based and may equal the length.
    int64_t at = Position(luaL_optinteger(L, 3, n >= 0 ? 1 : length + 1), text.size()) - 1;
    if (at < 0 || at > length)
        luau_argerror(L, 3, "position out of range");
    // The bound makes the position just past the text count as no continuation byte, which stops
    // the forward scan there. It does not test for negatives; the callers keep i at 0 or more.
    const auto continuation = [&](int64_t i) {
        return i < length && IsContinuation(static_cast<unsigned char>(text[i]));
    };
    if (n == 0)
    {
        while (at > 0 && continuation(at))
            --at;
    }
    else
    {
        if (continuation(at))
            return luaL_error(L, "initial position is a continuation byte");
        // Both loops bring n one step closer to 0 per character. In the bytes 61 C3 A9 62, n = -2
        // goes from offset 4 to 3, then over A9 to 1, and the result is position 2.
        for (; n < 0 && at > 0; ++n)
        {
            do
                --at;
            while (at > 0 && continuation(at));
        }
        // The character at `at` is the first one counted forward.
        for (n = n > 0 ? n - 1 : n; n > 0 && at < length; --n)
        {
            // After the last character this stops at the length, so asking for one character more
            // than the string has returns the position just past its end.
            do
                ++at;
            while (continuation(at));
        }
    }
    // A remaining count means the string ran out before the requested character was reached.
    if (n != 0)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, static_cast<double>(at + 1));
    return 1;
}

// The step function of the loop set up by Utf8Codes. It keeps no state of its own: Lua passes back
// the previous byte position, with 0 to begin. For the bytes 61 C3 A9 62 it returns 1 and 97, then
// 2 and 233, then 4 and 98.
int Utf8Next(lua_State* L)
{
    const std::string_view text = CheckedString(L, 1);
    const int64_t previous = luaL_checkinteger(L, 2);
    int64_t at = previous <= 0 ? -1 : previous - 1; // the previous character, or -1
    const int64_t length = static_cast<int64_t>(text.size());
    if (at < 0)
        at = 0;
    else if (at < length)
    {
        ++at;
        while (at < length && IsContinuation(static_cast<unsigned char>(text[at])))
            ++at;
    }
    // Returning no values gives the generic for loop a nil, which ends it.
    if (at >= length)
        return 0;
    uint32_t code = 0;
    const size_t sequence = DecodeAt(text, static_cast<size_t>(at), code);
    const int64_t next = at + static_cast<int64_t>(sequence);
    // A stray continuation byte after a character is as invalid as a malformed character.
    if (sequence == 0 || (next < length && IsContinuation(static_cast<unsigned char>(text[next]))))
        return luaL_error(L, "invalid UTF-8 code");
    lua_pushnumber(L, static_cast<double>(at + 1));
    lua_pushnumber(L, code);
    return 2;
}

int Utf8Codes(lua_State* L)
{
    // Checks the argument when the loop is set up, so a wrong type is reported before the first
    // step.
    luaL_checkstring(L, 1);
    lua_pushcfunction(L, Utf8Next);
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 0);
    return 3;
}

const luaL_Reg kUtf8Functions[] = {
    {"char", Utf8Char}, {"codepoint", Utf8CodePoint}, {"codes", Utf8Codes},
    {"len", Utf8Len},   {"offset", Utf8Offset},       {nullptr, nullptr},
};
} // namespace

int LuauOsDate(lua_State* L) { return OsDate(L); }

void OpenBit32Library(lua_State* L) { SetLibrary(L, "bit32", kBit32Functions); }

void OpenUtf8Library(lua_State* L)
{
    SetLibrary(L, "utf8", kUtf8Functions);
    // SetLibrary leaves nothing on the stack, so the table is fetched again to add its one field
    // that is not a function. The pattern matches a non-continuation byte and the continuation
    // bytes after it, without checking that their number fits.
    lua_getfield(L, LUA_GLOBALSINDEX, "utf8");
    // Lua 5.1 patterns cannot hold a zero byte; %z stands for it.
    lua_pushliteral(L, "[%z\x01-\x7F\xC2-\xF4][\x80-\xBF]*");
    lua_setfield(L, -2, "charpattern");
    lua_pop(L, 1);
}
