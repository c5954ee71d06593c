/*
 * Evaluates Lua expressions that call string.find, match, gmatch and gsub in two Lua states and
 * compares the outcomes as text. Both states first load the same harness chunk, so a result or an
 * error is written alike on either side. One table of expressions takes the plain state's answer
 * as the expected one, a second does the same for argument errors, and a third holds written
 * expectations for the cases where the two are meant to differ. The fixture builds new states for
 * each test, and the harness has to be loaded before an expression can be evaluated.
 */
#include <string>

#include <gtest/gtest.h>

#include "scripting/Luau.h"
#include "scripting/ScriptVm.h"

namespace
{
// Returning 0 tells Lua that no results were pushed. The tests look only at the text that Evaluate
// returns, so the function handed to vm.Open has nothing to do.
int IgnorePrint(lua_State*) { return 0; }

// Defines `show(f)`, which calls f protected and writes what it returned (or its error) as text,
// and `collect(iterator)`, which writes what a generic for over the iterator sees.
const char kHarness[] = R"lua(
local function text(...)
    local out = {}
    for i = 1, select('#', ...) do
        local v = select(i, ...)
        if type(v) == 'string' then out[#out + 1] = string.format('%q', v)
        elseif type(v) == 'number' then out[#out + 1] = string.format('%.17g', v)
        else out[#out + 1] = type(v) end
    end
    return table.concat(out, ', ')
end
function collect(iterator)
    local all = {}
    for a, b, c in iterator do all[#all + 1] = '{' .. text(a, b, c) .. '}' end
    return table.concat(all)
end
function show(f)
    local results = {pcall(f)}
    if not results[1] then return 'error: ' .. tostring(results[2]) end
    return text(unpack(results, 2, table.maxn(results)))
end
)lua";

// Evaluates `return <expression>` in the state through the harness.
std::string Evaluate(lua_State* L, const std::string& expression)
{
    // A case has to be an expression, since it is placed after a return. One that needs statements
    // wraps them in a function it calls at once, as the last two cases of the long table do.
    const std::string code = "return " + expression;
    // show goes below the compiled chunk because lua_pcall expects the function first and its
    // argument above it. As show's argument, the chunk runs inside show's own pcall, so an error
    // in a case comes back as ordinary text.
    lua_getfield(L, LUA_GLOBALSINDEX, "show");
    // Both states get the same chunk name. Some messages carry the position of the calling line,
    // and with different names equal errors would compare as different.
    if (luaL_loadbuffer(L, code.data(), code.size(), "case") != 0)
    {
        std::string error = lua_tostring(L, -1);
        // Two values are left here, show and the load message. Both must go, so that the next
        // evaluation starts from the same stack height.
        lua_pop(L, 2);
        return "load error: " + error;
    }
    // One argument, one result. A failure here comes from the harness, for instance while it
    // formats the results, since show has already caught whatever the case raised.
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        std::string error = lua_tostring(L, -1);
        // lua_pcall has already removed show and its argument, so the message is the one value
        // left to pop.
        lua_pop(L, 1);
        return "harness error: " + error;
    }
    // Copied before the pop, because Lua may collect the string once it is off the stack. The copy
    // ends at the first zero byte, but %q writes such bytes in string results as escapes, so they
    // do not cut the text short.
    std::string result = lua_tostring(L, -1);
    lua_pop(L, 1);
    return result;
}

// Returns void because the ASSERT macros leave the function with a plain return when they fail.
void LoadHarness(lua_State* L)
{
    // The size less one leaves out the literal's closing zero byte, which is not part of the Lua
    // source.
    ASSERT_EQ(luaL_loadbuffer(L, kHarness, sizeof kHarness - 1, "harness"), 0);
    // Loading only compiles the chunk. Running it is what defines collect and show as globals of
    // this state.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
}
} // namespace

// The script machine (its string functions on the project's matcher) beside a plain LuaJIT state
// with LuaJIT's own string library.
class LuaPatternTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The machine must be open before its thread can take the harness.
        ASSERT_TRUE(vm.Open(IgnorePrint));
        LoadHarness(vm.Thread());
        plain = luaL_newstate();
        // The harness itself calls pcall, select, string.format and table.concat, so the plain
        // state needs its libraries before it can evaluate a case.
        luaL_openlibs(plain);
        LoadHarness(plain);
    }
    // plain is a raw pointer owned by the fixture and is closed by hand; vm is a member and is
    // destroyed with the fixture.
    void TearDown() override { lua_close(plain); }

    std::string Ours(const std::string& expression) { return Evaluate(vm.Thread(), expression); }
    std::string LuaJits(const std::string& expression) { return Evaluate(plain, expression); }

    ScriptVm vm;
    lua_State* plain = nullptr;
};

// LuaJIT's answer is the expectation, so a case needs no written result, and a case that fails is
// compared by its whole message. For example, string.find('hello', 'l', -2) starts two bytes from
// the end, at position 4, and has to give "4, 4" on both sides.
TEST_F(LuaPatternTest, MatchesAsLuaJitsOwnStringFunctions)
{
    // The doubled backslashes are for C++: Lua sees one, so its own escapes such as the zero byte
    // still work inside the quoted text. Results other than strings and numbers are written as
    // their type name, so a case cannot tell true from false or one table from another.
    const char* cases[] = {
        // find: plain text, init, plain flag, specials
        "string.find('hello world', 'o w')",
        "string.find('hello', 'l')",
        "string.find('hello', 'l', 4)",
        "string.find('hello', 'l', -2)",
        "string.find('hello', 'l', -100)",
        "string.find('hello', 'l', 0)",
        "string.find('hello', 'l', 100)",
        "string.find('abc', '', 10)",
        "string.find('abc', '', 4)",
        "string.find('abc', '', 10, true)",
        "string.find('', '')",
        "string.find('a.b', '.', 1, true)",
        "string.find('a.b', '.', 1, false)",
        "string.find('a+b', '+')",
        "string.find('a)', 'a)')",
        "string.find('abc', 'b', '2')",
        "string.find('abc', 'b', 2.9)",
        "string.find(12.5, '%.')",
        "string.find('a\\0xb', '\\0x')",
        "string.find('a\\0.b', '\\0.')",
        "('hello'):find('l+')",
        // classes and their complements
        "string.find('a1 B!\\t\\200', '%a')",
        "string.find('a1 B!', '%d')",
        "string.find('ab Cd', '%u')",
        "string.find('AB cD', '%l')",
        "string.find('ab\\tc', '%c')",
        "string.find('ab!c', '%p')",
        "string.find('ab c', '%s')",
        "string.find('!! a1', '%w+')",
        "string.find('xyzF0', '%x+')",
        "string.find('ab\\0c', '%z')",
        "string.find(' \\ta', '%g')",
        "string.find('abc1', '%A')",
        "string.find('123a', '%D+')",
        "string.find('ab c', '%S+', 3)",
        "string.find('a\\0b', '%Z+', 2)",
        "string.find('\\200\\255', '%a')",
        "string.find('aQb', '%Q')",
        "string.find('50%', '%%')",
        "string.find('a.b', '%.')",
        // sets
        "string.find('hello', '[aeiou]+')",
        "string.find('hello', '[^aeiou]+', 2)",
        "string.find('x-y', '[a-]', 2)",
        "string.find('a]b', '[]]')",
        "string.find('a]b', '[^]]')",
        "string.find('a-c', '[%a-]', 2)",
        "string.find('abc', '[%a-c]')",
        "string.find('abc', '[b-a]')",
        "string.find('^', '[%^]')",
        "string.find('^', '[a^]')",
        "string.find('\\200\\255', '[\\200-\\255]+')",
        "string.find('a1_', '[%w_]+')",
        "string.find('ab1', '[^%a]')",
        // repetitions, anchors
        "string.find('aaab', 'a-b')",
        "string.find('aaab', 'a*b')",
        "string.find('aaab', 'a+')",
        "string.find('b', 'a?b')",
        "string.find('aaab', '^a-$')",
        "string.find('aaa', '^a-$')",
        "string.find('abc', '^b')",
        "string.find('abc', 'c$')",
        "string.find('abc', '$')",
        "string.find('a$c', '$c')",
        "string.find('abc', 'c$$')",
        "string.find('', '^$')",
        "string.find('', 'a*')",
        "string.find('', '.')",
        "string.match(('a'):rep(16), ('a?'):rep(16) .. ('a'):rep(16))",
        "string.match('  trim me  ', '^%s*(.-)%s*$')",
        // captures
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.match('2024-01-05', '(%d+)-(%d+)-(%d+)')",
        "string.match('  x', '()x()')",
        "string.find('abcabc', '(b)(c)', 3)",
        "string.find('x', '((((((((((x))))))))))')",
        "string.find('aaa', '(a*(.)%w(%s*))')",
        "string.match('abc', '()', 10)",
        "string.match('abc', '$', 5)",
        "string.match('abc', 'b', 4)",
        "string.match('hello', '(h)(e)(l)(l)(o)')",
        "string.match(('x'):rep(40), ('(.)'):rep(32))",
        "string.match('say \"hi\" or \"bye\"', '([\"\\'])(.-)%1')",
        "string.find('abab', '(ab)%1')",
        "string.find('abc', '(()a)%1')",
        "string.find('a1b', '()%1')",
        // %b and %f
        "string.find('a(b(c)d)e', '%b()')",
        "string.find('a(b(cd)e', '%b()')",
        "string.find('((', '%b((')",
        "string.find('xax', '%bxx')",
        "string.match('f(a, g(b)) + 1', '%w+%b()')",
        "string.match('THE (quick) fox', '%f[%a]%a+')",
        "string.find('abc', '%f[b]')",
        "string.find('ab\\0c', '%f[%z]')",
        "string.find('ab', '%f[%z]')",
        "string.find('ab', '%f[^%z]')",
        "string.find('a\\0', '%f[%z]')",
        // gmatch, with empty matches and a '^' that is not an anchor
        "collect(('one two  three'):gmatch('%a+'))",
        "collect(('k=v, a=b'):gmatch('(%w+)=(%w+)'))",
        "collect(('abc'):gmatch('%a*'))",
        "collect(('abc'):gmatch('b*'))",
        "collect(('abc'):gmatch(''))",
        "collect(('abc'):gmatch('()'))",
        "collect(('a^b'):gmatch('^b'))",
        "collect(('aab'):gmatch('^a'))",
        "collect((''):gmatch('x*'))",
        // gsub: replacement forms, %0-%9, max n, anchors, empty matches
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(o)', '%0%1')",
        "string.gsub('hello', '(l)(l)', '%2%1%0')",
        "string.gsub('abc', '%w', '%%')",
        "string.gsub('abc', '%w', '%%%0')",
        "string.gsub('abc', 'b', '%x')",
        "string.gsub('abc', 'b', '%')",
        "string.gsub('abc', '', '%0')",
        "string.gsub('abc', '', '%1')",
        "string.gsub('abc', '()', '%1')",
        "string.gsub('abc', '%a*', '-')",
        "string.gsub('abc', '', '-')",
        "string.gsub('abc', '^', '-')",
        "string.gsub('abc', 'b*', '-')",
        "string.gsub('abc', 'x*', '')",
        "string.gsub('abc', '.-', '_')",
        "string.gsub('hello world', '%s*', '_')",
        "string.gsub('hello', '^h', 'x')",
        "string.gsub('hello', 'o$', 'x')",
        "string.gsub('hello', '', 'x', 2)",
        "string.gsub('hello', 'l', 'x', 1)",
        "string.gsub('hello', 'l', 'x', 0)",
        "string.gsub('hello', 'l', 'x', -1)",
        "string.gsub('hello', 'l', 'x', 1.5)",
        "string.gsub('hello', 'l', 'x', '1')",
        "string.gsub('abc', 'b', 5)",
        "string.gsub(123, '2', 9)",
        "string.gsub('abc', '.', {a = 1, b = 2.5})",
        "string.gsub('abc', '()b', {[2] = 'Y'})",
        "string.gsub('abc', 'b', {b = false})",
        "string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})",
        "string.gsub('hello world from lua', '%f[%w]%w+', string.upper)",
        "string.gsub('hello', 'l', function() return nil end)",
        "string.gsub('hello', 'l', function() return false end)",
        "string.gsub('hello', 'l', function() return 1.5 end)",
        "string.gsub('hello', '(l)()', function(a, b) return a .. b end)",
        "string.gsub('abc', '(', 'x')",
        "string.gsub('a,b,,c', ',', ';')",
        // errors
        "string.find('abc', '%')",
        "string.find('abc', '[a')",
        "string.find('abc', '[a%')",
        "string.find('abc', '[a%]')",
        "string.find('abc', '[]')",
        "string.find('abc', '[^]')",
        "string.find('abc', '%f')",
        "string.find('abc', '%fa')",
        "string.find('abc', '(a')",
        "string.match('abc', '(a')",
        "string.find('abc', '(', 1)",
        "string.match('a)', 'a)')",
        "string.find('abc', '(a)%2')",
        "string.find('abc', '%1')",
        "string.find('abc', '%0')",
        "string.gsub('abc', 'b', '%2')",
        "string.gsub('abc', '(b)', '%2')",
        "string.match(('x'):rep(40), ('(.)'):rep(33))",
        "string.match('a\\0xb', '(\\0x)')",
        "string.find('ab\\0', '[\\0]')",
        "collect(('abc'):gmatch('('))",
        "string.gsub('abc', 'b', {b = true})",
        "string.gsub('abc', 'b', {b = {}})",
        "string.gsub('hello', 'l', function() return {} end)",
        "string.gsub('hello', 'l', function() error('inside') end)",
        // the position of the calling line, where the caller is Lua code
        "(function() local a = string.find('abc', '%') return a end)()",
        "(function() local a = string.match('abc', 'b', {}) return a end)()",
    };
    // EXPECT and not ASSERT, so that one differing case does not hide those after it.
    for (const char* expression : cases)
        EXPECT_EQ(Ours(expression), LuaJits(expression)) << expression;
}

// The inner pcall catches the error, so show sees a successful call with two results. The text
// compared is the word boolean, for pcall's false, followed by the quoted message, without the
// "error: " prefix.
TEST_F(LuaPatternTest, ArgumentsAreCheckedAsLuaJitChecksThem)
{
    // Called from C through pcall, so that both name the function alike ('?').
    const char* cases[] = {
        "pcall(string.find, nil, 'x')",
        "pcall(string.find, 'x', {})",
        "pcall(string.find, 'abc')",
        "pcall(string.find, 'abc', 'a', 'x')",
        "pcall(string.match, 'abc', {})",
        "pcall(string.gmatch, 'abc')",
        "pcall(string.gsub, 'abc', 'b')",
        "pcall(string.gsub, 'abc', 'b', true)",
        "pcall(string.gsub, 'abc', 'b', 'x', 'y')",
    };
    // The whole message is compared, so the argument number and the type names in it have to agree
    // too.
    for (const char* expression : cases)
        EXPECT_EQ(Ours(expression), LuaJits(expression)) << expression;
}

// Only the script machine is asked here, and the expected text is written out, since the plain
// state's answer would be the wrong yardstick for these cases.
TEST_F(LuaPatternTest, WhereItDiffersFromLuaJitOnPurpose)
{
    // Take a start of 2^32 + 2 with the empty pattern. Wrapped around it would be 2 and match
    // there, giving "2, 1"; saturated it lies past the three bytes of 'abc' and is moved to the
    // end, giving "4, 3".
    const struct
    {
        const char* expression;
        // The text as show writes it: strings in quotes, numbers bare. A failed find gives the
        // empty text, because its single nil lies beyond table.maxn of the results and is not
        // unpacked.
        const char* expected;
    } cases[] = {
        // Positions and counts beyond an int saturate; LuaJIT wraps them around (2^40 became 0).
        {"string.find('abc', 'a', 2^40)", ""},
        {"string.find('abc', 'a', 1e300)", ""},
        {"string.find('abc', '', 2^32 + 2)", "4, 3"},
        {"string.find('abc', 'a', -2^40)", "1, 1"},
        {"string.find('abc', 'b', 0/0)", "2, 2"},
        {"string.gsub('abc', '%w', 'x', 2^32)", "\"xxx\", 3"},
        {"string.gsub('abc', '%w', 'x', 1e300)", "\"xxx\", 3"},
        {"string.gsub('abc', '%w', 'x', -1e300)", "\"abc\", 0"},
        // A clearer message than "unbalanced pattern".
        {"string.find('abc', '%b')", "error: malformed pattern (missing arguments to '%b')"},
        {"string.find('abc', '%ba')", "error: malformed pattern (missing arguments to '%b')"},
        // Nesting deep enough to overflow the stack is refused.
        {"string.find(('a'):rep(5000), ('a?'):rep(5000))", "error: pattern too complex"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ours(c.expression), c.expected) << c.expression;
    // The refusal must not hit patterns of moderate size: 1000 optional items still match, and the
    // '$' makes the match reach the last byte. The bound therefore has to lie above this pattern
    // and below the one with 5000 items.
    EXPECT_EQ(Ours("string.find(('a'):rep(1000), ('a?'):rep(1000) .. '$')"), "1, 1000");
}
