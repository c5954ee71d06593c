/*
 * Runs short Lua scripts in a sandboxed machine and checks what they can reach, what they can
 * change and which errors they get. Most checks are asserts inside the script: Run compiles and
 * executes it on the machine's thread and returns empty text for success or the error text, which
 * the C++ side compares or searches. Scripts run within one test share the thread, so globals set
 * by one are seen by the next, and several tests depend on that order. Two tests work below Run,
 * one loading bytes directly and one calling the number formatter without a machine.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "scripting/Luau.h"
#include "scripting/ScriptVm.h"

namespace
{
int NoPrint(lua_State*) { return 0; }

// Hands its argument back as a string, so a script can see how the adapter reads it. Text and
// numbers are accepted; other types raise an argument error from luau_checklstring, and the lines
// after it do not run.
int ReadsText(lua_State* L)
{
    size_t length = 0;
    const char* text = luau_checklstring(L, 1, &length);
    // The length is passed along, so a zero byte in the text does not end it early.
    lua_pushlstring(L, text, length);
    return 1;
}

// A C++ exception must not travel through Lua's own frames as it is; the adapter has to catch it
// and raise its text as a script error.
int Throws(lua_State*) { throw std::runtime_error("the disk is full"); }

// Shows whether the numbering of upvalues survives the adapter. If one value of the adapter's own
// sat ahead of the two given in SetUp, index 2 would yield 'first'.
int SecondUpvalue(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(2));
    return 1;
}
} // namespace

// A sandboxed machine as the script executor opens it, with a few C functions of its own.
class LuauAdapter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vm.Open(NoPrint));
        lua_State* L = vm.Thread();
        // The debug name differs from the global name on purpose of the checks below: an error
        // that says 'Test.readsText' can have taken it only from here, not from the name used in
        // the call.
        lua_pushcclosurek(L, ReadsText, "Test.readsText", 0, nullptr);
        // Stored in the thread's globals and not in _G, which refuses writes. Setting the field
        // also takes the function off the stack.
        lua_setfield(L, LUA_GLOBALSINDEX, "readsText");
        lua_pushcclosurek(L, Throws, "throws", 0, nullptr);
        lua_setfield(L, LUA_GLOBALSINDEX, "throws");
        // The closure takes its upvalues from the top of the stack in the order they were pushed,
        // so 'first' becomes upvalue 1 and 'second' upvalue 2. Both must be there before the
        // closure is made, which removes them.
        lua_pushliteral(L, "first");
        lua_pushliteral(L, "second");
        lua_pushcclosurek(L, SecondUpvalue, "secondUpvalue", 2, nullptr);
        lua_setfield(L, LUA_GLOBALSINDEX, "secondUpvalue");
    }

    // Runs a chunk on the script thread: empty on success, else the error text.
    std::string Run(const std::string& code)
    {
        lua_State* L = vm.Thread();
        const std::string bytecode = Luau::compile(code);
        // The load and the call each leave one error value when they fail, so they share the
        // cleanup below. If the load fails, the || skips the call, which would otherwise take the
        // message for a function.
        if (luau_load(L, "script", bytecode.data(), bytecode.size(), 0) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        {
            // A script may raise a value that is neither text nor number, such as a table.
            // lua_tostring then gives null, from which no std::string can be built.
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
            lua_pop(L, 1);
            return error;
        }
        // With no results requested, a successful call leaves the stack as it was, so there is
        // nothing to pop.
        return "";
    }

    ScriptVm vm;
};

// Checks both sides of the list: names that must be nil in a script, and names that must be
// functions.
TEST_F(LuauAdapter, OffersOnlyLuausLibraries)
{
    const char* absent[] = {"io",
                            "package",
                            "ffi",
                            "jit",
                            "bit",
                            "require",
                            "module",
                            "load",
                            "loadstring",
                            "loadfile",
                            "dofile",
                            "os.execute",
                            "os.exit",
                            "os.getenv",
                            "os.remove",
                            "os.rename",
                            "os.tmpname",
                            "os.setlocale",
                            "debug.getinfo",
                            "debug.sethook",
                            "debug.getregistry",
                            "debug.getupvalue",
                            "debug.setmetatable",
                            "string.dump"};
    // The name is pasted into the script as an expression, so a dotted one such as os.execute also
    // needs its library to exist; indexing a missing table would raise an error and fail the
    // check.
    for (const char* name : absent)
        EXPECT_EQ(Run(std::string("assert(") + name + " == nil)"), "") << name;

    const char* present[] = {"os.clock",       "os.date",      "os.time",       "os.difftime", "debug.traceback",
                             "coroutine.wrap", "table.insert", "string.format", "math.floor",  "bit32.band",
                             "utf8.char",      "pcall",        "getfenv"};
    for (const char* name : present)
        EXPECT_EQ(Run(std::string("assert(type(") + name + ") == 'function')"), "") << name;
}

TEST_F(LuauAdapter, RefusesEveryWriteToALibraryOrTheBaseGlobals)
{
    // These cover plain assignment, rawset, a new metatable, the metatable shared by strings, and
    // the environment of a library function. A bare global such as x = 1 is absent because it is
    // allowed and lands in the thread's own table.
    const char* writes[] = {
        "string.len = nil",
        "math.pi = 3",
        "os.clock = nil",
        "table.newField = 1",
        "coroutine.wrap = print",
        "bit32.band = nil",
        "debug.traceback = nil",
        "_G.print = nil",
        "_G.brandNew = 1",
        "rawset(string, 'len', print)",
        "rawset(_G, 'x', 1)",
        "setmetatable(math, {})",
        "getmetatable('').__index = {}",
        "getmetatable('').__index.upper = nil",
        "getfenv(string.len).print = nil",
    };
    // Searched for and not compared whole, since the message may also carry the script's position.
    for (const char* write : writes)
        EXPECT_NE(Run(write).find("attempt to modify a readonly table"), std::string::npos) << write;

    // Nothing of the above changed anything.
    EXPECT_EQ(Run("assert(string.len('abc') == 3 and math.pi > 3.14 and ('x'):upper() == 'X')"), "");
    // rawget looks in _G itself without metamethods, so a value that slipped in through rawset
    // would show here.
    EXPECT_EQ(Run("assert(_G.brandNew == nil and rawget(_G, 'x') == nil)"), "");
}

TEST_F(LuauAdapter, ReadOnlyLibrariesStillReadAndIterate)
{
    // The count doubles as the assert's message, so a failure reports how many entries were seen.
    EXPECT_EQ(Run("local n = 0; for _ in pairs(string) do n = n + 1 end; assert(n > 10, n)"), "");
    // rawget and next normally ignore metamethods. They would find nothing if a read-only library
    // were an empty table that forwards reads, unless the functions allow for it.
    EXPECT_EQ(Run("assert(rawget(math, 'floor') == math.floor and next(table) ~= nil)"), "");
    EXPECT_EQ(Run("assert(('%d-%s'):format(4, 'x') == '4-x' and #('abc'):rep(3) == 9)"), "");
    // The environment of a library function is handed out read-only; a script's own is its thread's.
    EXPECT_EQ(Run("assert(rawequal(getfenv(string.len), _G))"), "");
    // Goes through each library's functions and accepts two environments, the read-only _G or the
    // thread's own globals. A third table here would be one that scripts are not meant to hold.
    // The function's name is the message on failure.
    EXPECT_EQ(Run("for _, library in ipairs({_G, string, table, math, os, coroutine, debug, bit32, utf8}) do\n"
                  "  for name, f in pairs(library) do\n"
                  "    if type(f) == 'function' then\n"
                  "      local env = getfenv(f)\n"
                  "      assert(rawequal(env, _G) or rawequal(env, getfenv(0)), name)\n"
                  "    end\n"
                  "  end\n"
                  "end"),
              "");
    // Level 0 stands for the thread's globals and level 1, also the default, for the calling
    // function. A new function takes over the environment of the function that creates it, so all
    // of these must be one table.
    EXPECT_EQ(
        Run("local function f() end; assert(rawequal(getfenv(f), getfenv(0)) and rawequal(getfenv(), getfenv(1)))"),
        "");
    // A script's global is visible through its own environment but must not appear in _G.
    EXPECT_EQ(Run("mine = 1; assert(getfenv(1).mine == 1 and getfenv().mine == 1 and _G.mine == nil)"), "");
}

// pairs and ipairs return the iterated table as their second value, so that value must be the
// read-only table and not the writable one behind it.
TEST_F(LuauAdapter, IterationNeverHandsOutTheTableBehindAReadOnlyLibrary)
{
    // Every way a script could get hold of a library's real table, then write through it.
    const char* reaches[] = {
        "local _, t = pairs(string); t.upper = nil",
        "local _, t = ipairs(_G); t.print = nil",
        "local _, t = pairs(getmetatable('')); t.__index = {}",
        "local _, t = pairs(_G); t.print = nil",
        "local f, t = pairs(math); f(t); t.pi = 3",
        "local _, t = ipairs(table); t.concat = nil",
    };
    for (const char* reach : reaches)
        EXPECT_NE(Run(reach).find("attempt to modify a readonly table"), std::string::npos) << reach;
    // The closing table.concat is a plain truth test: it fails if the write through ipairs(table)
    // had cleared the function.
    EXPECT_EQ(Run("assert(('x'):upper() == 'X' and type(print) == 'function' and math.pi > 3.14 and table.concat)"),
              "");

    // Iterating a library still sees all of it, and only read-only tables come out of it.
    EXPECT_EQ(Run("local n, seen = 0, {}\n"
                  "for k, v in pairs(string) do n = n + 1; seen[k] = v end\n"
                  "assert(n > 10 and seen.upper == string.upper)\n"
                  "for k, v in next, _G do if k == 'string' then assert(rawequal(v, string)) end end\n"
                  "for _, v in pairs(getmetatable('')) do if type(v) == 'table' then\n"
                  "  assert(not pcall(function() v.upper = 1 end)) end end\n"
                  "local plain = 0; for _ in ipairs({1, 2, 3}) do plain = plain + 1 end; assert(plain == 3)"),
              "");
}

// A replaced table stays in force for later runs until RestoreThreadGlobals is called, and that
// brings back the earlier table with its contents, not a new one.
TEST_F(LuauAdapter, ReplacingTheThreadsGlobalsLastsOnlyUntilTheyAreRestored)
{
    EXPECT_EQ(Run("mine = 1; setfenv(0, {})"), "");
    // assert is itself a global and missing from the empty table, so the error may be about
    // calling nil. Any error text counts.
    EXPECT_NE(Run("assert(string)"), ""); // the thread runs in the empty table now
    vm.RestoreThreadGlobals();
    // mine was set before the swap, so finding it again shows that the same table is back.
    EXPECT_EQ(Run("assert(string.upper('a') == 'A' and mine == 1)"), "");
}

// Each of these recursions passes through a C function at every level and so uses up native stack
// as well as Lua stack. It has to end in an error that a script can catch, before the native stack
// runs out.
TEST_F(LuauAdapter, RecursionThroughCFunctionsFailsWithStackOverflow)
{
    // The routes are a gsub callback, coroutine.wrap, coroutine.resume, __tostring by way of
    // format and of tostring, and a sort comparison. In the resume case, error(e, 0) passes the
    // message up unchanged, so it does not grow by a position at each level.
    const char* recursions[] = {
        "local function f(s) return (string.gsub('x', '.', f)) end f('x')",
        "local function f() return coroutine.wrap(f)() end f()",
        "local function f() local ok, e = coroutine.resume(coroutine.create(f)); error(e, 0) end f()",
        "local t = setmetatable({}, {__tostring = function(s) return string.format('%s', s) end}); tostring(t)",
        "local t = setmetatable({}, {__tostring = function(s) return tostring(s) end}); tostring(t)",
        "local function f() table.sort({2, 1}, function(a, b) f(); return a < b end) end f()",
    };
    for (const char* recursion : recursions)
    {
        EXPECT_NE(Run(recursion).find("stack overflow"), std::string::npos) << recursion;
        // Inside pcall too, and the machine stays usable.
        EXPECT_EQ(Run(std::string("local ok, e = pcall(function() ") + recursion +
                      " end) assert(not ok and tostring(e):find('stack overflow'), e)"),
                  "")
            << recursion;
        // A depth count that was not wound back after the overflow would make this callback fail.
        // The comparison uses only the first of gsub's two results.
        EXPECT_EQ(Run("assert(string.gsub('abc', 'b', function() return 'B' end) == 'aBc')"), "");
    }
    // Nesting well below the bound works, and the wrapped functions keep their names in errors.
    EXPECT_EQ(Run("local function f(n) if n == 0 then return 'x' end\n"
                  "  return (string.gsub('a', 'a', function() return f(n - 1) end)) end\n"
                  "assert(f(100) == 'x')"),
              "");
    // No argument is given, so the message has to name the library function itself and not a
    // wrapper around it.
    EXPECT_NE(Run("string.gsub()").find("bad argument #1 to 'gsub'"), std::string::npos);
    EXPECT_NE(Run("tostring()").find("bad argument #1 to 'tostring'"), std::string::npos);
}

// The first run makes counter 1, the second 2, and the third checks it. The assignment to print
// hides the function for this thread only, and _G.print stays as it was.
TEST_F(LuauAdapter, AScriptsGlobalsStayOnItsThreadForTheNextRun)
{
    EXPECT_EQ(Run("counter = (counter or 0) + 1; print = 5"), "");
    EXPECT_EQ(Run("counter = counter + 1; assert(print == 5)"), "");
    EXPECT_EQ(Run("assert(counter == 2 and _G.counter == nil and type(_G.print) == 'function')"), "");
}

TEST_F(LuauAdapter, ArgumentErrorsNameTheFunctionByItsDebugName)
{
    // A boolean is not turned into text, unlike a number, so it is the simplest argument that
    // fails.
    const std::string error = Run("readsText(true)");
    EXPECT_NE(error.find("invalid argument #1 to 'Test.readsText' (string expected, got boolean)"), std::string::npos)
        << error;
    // A missing argument is reported as "no value", which tells it apart from one of the wrong
    // type.
    EXPECT_NE(Run("readsText()").find("(string expected, got no value)"), std::string::npos);
    // A number is read as its text.
    EXPECT_EQ(Run("assert(readsText(0.1 + 0.2) == '0.30000000000000004')"), "");
    // The function's own upvalues are where it expects them.
    EXPECT_EQ(Run("assert(secondUpvalue() == 'second')"), "");
}

TEST_F(LuauAdapter, AnExceptionInAFunctionBecomesAScriptErrorWithItsText)
{
    // The comparison is exact: the exception's text arrives with no script position in front of
    // it.
    EXPECT_EQ(Run("local ok, e = pcall(throws); assert(not ok and e == 'the disk is full', e)"), "");
    EXPECT_EQ(Run("throws()"), "the disk is full");
    EXPECT_EQ(Run("assert(1 + 1 == 2)"), ""); // the machine goes on
}

TEST_F(LuauAdapter, ASyntaxErrorNamesTheChunkAndItsLine)
{
    // The second = is on the third line, after an assignment and an empty line, which is why ":3:"
    // is looked for.
    const std::string error = Run("local a = 1\n\nx = = 2\n");
    EXPECT_NE(error.find("script"), std::string::npos) << error;
    EXPECT_NE(error.find(":3:"), std::string::npos) << error;
}

// Each snippet would run without an error if its syntax were accepted, so any text from Run means
// that it was refused.
TEST_F(LuauAdapter, LuauOnlySyntaxDoesNotCompile)
{
    const char* luauOnly[] = {
        "local x: number = 1",  "local x = 1; x += 1", "for i = 1, 2 do continue end",
        "local s = `text {1}`", "local q = 7 // 2",    "local t = if true then 1 else 2",
    };
    for (const char* code : luauOnly)
        EXPECT_NE(Run(code), "") << code;
}

TEST_F(LuauAdapter, RefusesPrecompiledBytecode)
{
    // The text begins with the escape byte that marks a binary chunk in Lua. The zeros are added
    // as a std::string, because text taken from a plain literal would end at the first zero byte.
    const std::string bytecode = "\x1bLJ\x02\x0a" + std::string(16, '\0');
    lua_State* L = vm.Thread();
    // Run would pass this through the compiler as source, so the bytes go to luau_load directly.
    // The refusal must come at load time, before anything is executed.
    ASSERT_NE(luau_load(L, "script", bytecode.data(), bytecode.size(), 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("precompiled bytecode is not accepted"), std::string::npos);
    lua_pop(L, 1);
}

// A plain TEST, since formatting a number needs no machine.
TEST(LuauNumberText, WritesTheShortestTextThatReadsBack)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The sum 0.1 + 0.2 needs all 17 digits to read back as the same double, while 123.456 needs
    // six. Going up, 1e20 is still written out and 1e21 gets an exponent; going down, 0.0001 is
    // written out and 0.00001 becomes 1e-05. The sign of a negative zero is kept.
    const Case cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {9007199254740992.0, "9007199254740992"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {42, "42"},
        {-1.5, "-1.5"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-0.0, "-0"},
        {0.0, "0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(luau_numbertostring(c.value), c.text) << c.text;
}

// Checks that a script's tostring follows the same rules, and that values other than numbers keep
// their usual text.
TEST_F(LuauAdapter, ToStringWritesNumbersInLuausForm)
{
    EXPECT_EQ(Run("assert(tostring(0.1 + 0.2) == '0.30000000000000004' and tostring(2^53) == '9007199254740992')"), "");
    EXPECT_EQ(Run("assert(tostring(1e21) == '1e+21' and tostring(42) == '42' and tostring(true) == 'true')"), "");
}

TEST_F(LuauAdapter, Bit32WorksOnUnsignedThirtyTwoBitValues)
{
    EXPECT_EQ(Run("assert(bit32.band(0xFF, 0x0F) == 15 and bit32.bor(1, 2, 4) == 7 and bit32.bxor(5, 1) == 4)"), "");
    // Negative input is taken modulo 2^32, so -1 becomes 4294967295, with all 32 bits set.
    EXPECT_EQ(Run("assert(bit32.bnot(0) == 4294967295 and bit32.band(-1) == 4294967295)"), "");
    // Shifting by the full width gives 0, where a C++ shift of a 32-bit value by 32 is undefined.
    // A negative count shifts the other way, so rshift(8, -1) is 16.
    EXPECT_EQ(
        Run("assert(bit32.lshift(1, 31) == 2147483648 and bit32.lshift(1, 32) == 0 and bit32.rshift(8, -1) == 16)"),
        "");
    // The arithmetic shift fills from the left with the sign bit, giving 0xF8000000. In the
    // rotation the top bit comes round to bit 0 and the old bit 0 moves to bit 1, giving 3.
    EXPECT_EQ(Run("assert(bit32.arshift(0x80000000, 4) == 0xF8000000 and bit32.lrotate(0x80000001, 1) == 3)"), "");
    // Dropping the low 4 bits of 0xABCD leaves 0xABC, and its low 8 bits are 0xBC. Placing 7 in
    // the three bits from bit 4 up gives 0x70.
    EXPECT_EQ(Run("assert(bit32.extract(0xABCD, 4, 8) == 0xBC and bit32.replace(0, 7, 4, 3) == 0x70)"), "");
    EXPECT_EQ(
        Run("assert(bit32.countlz(1) == 31 and bit32.countrz(8) == 3 and bit32.byteswap(0x01020304) == 0x04030201)"),
        "");
    // Four bits from bit 30 would reach bit 33, past the last one, 31.
    EXPECT_NE(Run("bit32.extract(1, 30, 4)").find("non-existent bits"), std::string::npos);
    // Fields and widths far out of range are bad arguments, not wrapped-around numbers.
    for (const char* call : {"bit32.extract(0xFFFFFFFF, 2^31 - 1, 1)", "bit32.extract(0xFFFFFFFF, 1, 2^31 - 1)",
                             "bit32.extract(1, 2^40)", "bit32.replace(0, 1, 2^31 - 1, 2)"})
        EXPECT_NE(Run(call).find("non-existent bits"), std::string::npos) << call;
}

// Lua numbers are doubles, and converting one to an integer type that cannot hold it is undefined
// in C++. Such arguments have to be refused before they are used as times or positions.
TEST_F(LuauAdapter, ArgumentsOutOfEveryRangeAreBadArguments)
{
    struct Case
    {
        const char* call;
        const char* error;
    };
    // The fourth time fits a 64-bit integer and must still be refused, so a check of the integer
    // range alone is not enough. The position -2^63 is the smallest 64-bit integer, which has no
    // positive counterpart to count back from the end with.
    const Case cases[] = {
        {"os.date('%Y', 1e300)", "time out-of-bounds"},
        {"os.date('%Y', -1e300)", "time out-of-bounds"},
        {"os.date('%Y', 0/0)", "time out-of-bounds"},
        {"os.date('!*t', 67768036125617304)", "time out-of-bounds"},
        {"utf8.offset('a', 1, -2^63)", "position out of range"},
        {"utf8.codepoint('a', -2^63)", "out of range"},
        {"utf8.codepoint('a', 1, 2^62)", "out of range"},
        {"utf8.len('a', -2^63, 2^63)", "out of range"},
    };
    for (const Case& c : cases)
    {
        const std::string error = Run(c.call);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
    }
    // The iterator of utf8.codes reads any earlier position as the start.
    EXPECT_EQ(Run("local f = utf8.codes('ab'); assert(f('ab', -2^63) == 1)"), "");
}

TEST_F(LuauAdapter, Utf8ReadsAndWritesUtf8Text)
{
    // "aé€😀": 1, 2, 3 and 4 bytes.
    EXPECT_EQ(Run("local s = utf8.char(97, 233, 8364, 128512); assert(s == "
                  "'a\\195\\169\\226\\130\\172\\240\\159\\152\\128', #s)"),
              "");
    // The characters start at bytes 1, 2, 4 and 7. Counting from byte 2 leaves out the first one,
    // so the length is 3.
    EXPECT_EQ(Run("local s = utf8.char(97, 233, 8364, 128512); assert(utf8.len(s) == 4 and utf8.len(s, 2) == 3)"), "");
    EXPECT_EQ(Run("local s = utf8.char(97, 233, 8364); local a, b, c = utf8.codepoint(s, 1, -1); assert(a == 97 and b "
                  "== 233 and c == 8364)"),
              "");
    // The text has 6 bytes here. Offset 0 from byte 3 goes back to byte 2, where that character
    // starts. The fourth character would start at 7, just past the end, which is still a valid
    // answer; a fifth gives nil.
    EXPECT_EQ(Run("local s = utf8.char(97, 233, 8364); assert(utf8.offset(s, 3) == 4 and utf8.offset(s, -1) == 4 and "
                  "utf8.offset(s, 0, 3) == 2 and utf8.offset(s, 5) == nil and utf8.offset(s, 4) == 7)"),
              "");
    EXPECT_EQ(Run("local t = {}; for p, c in utf8.codes(utf8.char(97, 233, 8364)) do t[#t + 1] = p .. ':' .. c end; "
                  "assert(table.concat(t, ' ') == '1:97 2:233 4:8364')"),
              "");
    // Byte 255 cannot occur in UTF-8, so len returns nil and its position, 3, and raises no error.
    EXPECT_EQ(Run("local n, at = utf8.len('ab\\255c'); assert(n == nil and at == 3)"), "");
    EXPECT_EQ(Run("local n = 0; for _ in string.gmatch(utf8.char(233, 97), utf8.charpattern) do n = n + 1 end; "
                  "assert(n == 2)"),
              "");
    // 1114112 is 0x110000, one more than the largest Unicode code point.
    EXPECT_NE(Run("utf8.char(1114112)").find("value out of range"), std::string::npos);
    // Byte 128 can only continue a character, and the 'a' before it does not start a longer one.
    EXPECT_NE(Run("for _ in utf8.codes('a\\128') do end").find("invalid UTF-8 code"), std::string::npos);
    EXPECT_NE(Run("utf8.codepoint('a\\128', 1, 2)").find("invalid UTF-8 code"), std::string::npos);
}

TEST_F(LuauAdapter, OsDateFormatsLocalAndUniversalTime)
{
    // The '!' asks for universal time, so the result does not depend on the time zone of the
    // computer that runs the test.
    EXPECT_EQ(Run("assert(os.date('!%Y-%m-%d %H:%M:%S', 0) == '1970-01-01 00:00:00')"), "");
    // 86400 seconds is one day after the epoch, Friday 2 January 1970. Days of the week count from
    // Sunday as 1, so Friday is 6.
    EXPECT_EQ(
        Run("local t = os.date('!*t', 86400); assert(t.year == 1970 and t.month == 1 and t.day == 2 and t.wday == 6)"),
        "");
    // Local time and the current time vary, so only the type and the sign are checked.
    EXPECT_EQ(Run("assert(type(os.date()) == 'string' and os.time() > 0)"), "");
}

TEST_F(LuauAdapter, CollectGarbageOnlyReportsTheHeap)
{
    EXPECT_EQ(Run("assert(collectgarbage('count') > 0)"), "");
    // A script may ask for the heap's size, but an option that would change how the collector runs
    // must raise an error.
    EXPECT_NE(Run("collectgarbage('stop')"), "");
}
