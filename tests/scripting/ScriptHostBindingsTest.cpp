/*
 * Runs small Luau scripts against real directories, symlinks, a session state and environment
 * variables, and checks what the functions offered to scripts answer. FlowFiles lays out one flow
 * with neighbours it must not reach, and its Outputs method runs a script in that flow and turns a
 * failure into text, so successes and refusals fit in one table. The flow path tests call the
 * resolver directly, and the FlowFile tests then go through the script functions. Cases in a table
 * share one world, so files, session values and config flags left by one case are still there for
 * the next.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/Logger.h"
#include "engine/SessionState.h"
#include "scripting/ScriptWorld.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace
{
using Values = ScriptWorld::Values;

// A flow "main" with a file, a sibling flow whose name begins with "main", a directory outside
// the flows and links from the flow's directory to inside and outside.
struct FlowFiles
{
    FlowFiles()
    {
        flow = &world.NewFlow("main");
        world.dir.WriteFile("flows/main/data.txt", "inside");
        world.dir.WriteFile("flows/main-other/secret.txt", "sibling");
        world.dir.WriteFile("outside/secret.txt", "outside");
        // Base() calls fs::canonical, which throws for a path that does not exist, so the links
        // can be made only once the flow's directory is on disk. Both targets are absolute, so the
        // links resolve the same way from any working directory.
        fs::create_symlink(world.dir / "outside/secret.txt", Base() / "link-out");
        fs::create_symlink(Base() / "data.txt", Base() / "link-in");
    }
    fs::path Base() const { return fs::canonical(flow->directory); }

    std::string Outputs(const std::string& script, const char* key = "r")
    {
        // A failed run comes back as "error: " plus its text. A key the script left unset reads as
        // empty text, because looking it up adds an empty entry.
        Values outputs;
        if (const Status status = world.RunScript(script, outputs, {}, flow); !status)
            return "error: " + status.Error();
        return outputs[key];
    }

    ScriptWorld world;
    Flow* flow = nullptr;
};
} // namespace

TEST(ScriptFlowFilePath, StaysInsideTheFlowsDirectoryWhileSandboxed)
{
    FlowFiles files;
    const fs::path base = files.Base();
    struct Case
    {
        std::string path;
        bool sandboxed;
        std::string resolved; // empty: refused
    };
    const std::string absolute = (base / "data.txt").string();
    // "../main-other/secret.txt" leads to flows/main-other, whose text begins with that of
    // flows/main, so a plain comparison of leading characters would wrongly accept it. An absolute
    // path is refused while sandboxed even when it names a file inside the flow, and "link-in" is
    // accepted because its target stays inside while "link-out" is refused for where it leads. An
    // empty path and "." both mean the flow's directory itself.
    const Case cases[] = {
        {"data.txt", true, (base / "data.txt").string()},
        {"sub/../data.txt", true, (base / "data.txt").string()},
        {"", true, base.string()},
        {".", true, base.string()},
        {"new/file.txt", true, (base / "new/file.txt").string()},
        {"..", true, ""},
        {"../main-other/secret.txt", true, ""},
        {"../../outside/secret.txt", true, ""},
        {absolute, true, ""},
        {"link-out", true, ""},
        {"link-in", true, (base / "link-in").string()},
        {absolute, false, absolute},
        {"../main-other/secret.txt", false,
         (fs::path(files.flow->directory).parent_path() / "main-other/secret.txt").string()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path + (c.sandboxed ? " (sandboxed)" : " (not sandboxed)"));
        // The config flag has the opposite sense of the case's field. It is written for every case
        // because the cases share one world and would otherwise inherit the previous setting.
        files.world.config.m_DisableDirectorySandboxing = !c.sandboxed;
        const std::string resolved =
            LuauScriptExecutor::ResolveFlowFilePath(files.world.ContextFor(files.flow), c.path);
        // A refusal must be exactly the empty string. Accepted paths are compared by location, not
        // spelling, so "link-in" equals the data.txt it points to. weakly_canonical also allows
        // trailing parts that do not exist, which "new/file.txt" needs because nothing creates it.
        if (c.resolved.empty())
            EXPECT_EQ(resolved, "");
        else
            EXPECT_EQ(fs::weakly_canonical(resolved), fs::weakly_canonical(c.resolved));
    }
}

TEST(ScriptFlowFilePath, RefusesEveryPathWithoutAFlowContext)
{
    ScriptWorld world;
    Flow unsaved;
    // Neither a flow without a directory nor a null flow gives a base to resolve against, so even
    // the harmless "data.txt" yields the empty string.
    EXPECT_EQ(LuauScriptExecutor::ResolveFlowFilePath(world.ContextFor(&unsaved), "data.txt"), "");
    EXPECT_EQ(LuauScriptExecutor::ResolveFlowFilePath(world.ContextFor(nullptr), "data.txt"), "");
}

TEST(ScriptFlowFile, ReadsWritesListsAndTestsFilesOfTheFlow)
{
    FlowFiles files;
    struct Case
    {
        const char* script;
        std::string result;
    };
    // The order matters: writing 'a/b/c.txt' creates the directories that the later list cases
    // find, and "1b" is the count 1 followed by the name "b". exists('..') answers false for a
    // refused path, while read, write and list raise an error for one.
    const Case cases[] = {
        {"r = FlowFile.read('data.txt')", "inside"},
        {"assert(FlowFile.write('a/b/c.txt', 'deep') == true); r = FlowFile.read('a/b/c.txt')", "deep"},
        {"FlowFile.write('data.txt', 'replaced'); r = FlowFile.read('data.txt')", "replaced"},
        {"r = tostring(FlowFile.exists('data.txt')) .. tostring(FlowFile.exists('nope')) .. "
         "tostring(FlowFile.exists('..'))",
         "truefalsefalse"},
        {"local names = FlowFile.list('a'); r = #names .. names[1]", "1b"},
        {"local n = {}; for _, name in ipairs(FlowFile.list()) do n[name] = true end; r = tostring(n['data.txt'] and "
         "n.a)",
         "true"},
        {"r = FlowFile.read('../main-other/secret.txt')", "error: Invalid file path or path outside flow directory"},
        {"r = FlowFile.write('../escape.txt', 'x')", "error: Invalid file path or path outside flow directory"},
        {"r = FlowFile.read('link-out')", "error: Invalid file path or path outside flow directory"},
        {"r = FlowFile.list('..')", "error: Invalid path or path outside flow directory"},
        {"r = FlowFile.list('data.txt')", "error: Path does not exist or is not a directory"},
        {"r = FlowFile.read('missing.txt')", "error: Failed to open file"},
        // POSIX names: dots and colons inside a name are no way out.
        {"FlowFile.write('v1..2.txt', 'a'); r = FlowFile.read('v1..2.txt')", "a"},
        {"FlowFile.write('notes...txt', 'b'); r = FlowFile.read('notes...txt')", "b"},
        {"FlowFile.write('a:b.txt', 'c'); r = FlowFile.read('a:b.txt') .. tostring(FlowFile.exists('a:b.txt'))",
         "ctrue"},
        {"FlowFile.write('dir..x/f.txt', 'd'); r = FlowFile.list('dir..x')[1]", "f.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // The scripts leave their result in the global r, and the appended line copies it to the
        // output that Outputs returns.
        const std::string result = files.Outputs(std::string(c.script) + "\noutputs.r = r");
        // rfind at position 0 tests for a prefix. The 7 characters of "error: " are then cut off,
        // so "error: Failed to open file" is searched for as "Failed to open file" and any text
        // around the message does not matter.
        if (c.result.rfind("error: ", 0) == 0)
        {
            EXPECT_NE(result.find(c.result.substr(7)), std::string::npos) << result;
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
        }
        else
        {
            EXPECT_EQ(result, c.result);
        }
    }
    // This is where '../escape.txt' would land from flows/main, so it shows that the refused write
    // left nothing behind.
    EXPECT_FALSE(fs::exists(fs::path(files.world.FlowsDir()) / "escape.txt"));
}

TEST(ScriptFlowFile, NeverWritesTheFilesTheEngineKeeps)
{
    FlowFiles files;
    files.world.dir.WriteFile("flows/main/flow.json", "{}");
    files.world.dir.WriteFile("flows/main/records/20260101000000_abcde/state.json", "{}");
    // The link leads back to the flow's own directory, so "here/flow.json" names the protected
    // file through another path. A check on the spelling alone would miss it.
    fs::create_directory_symlink(files.Base(), files.Base() / "here");
    const char* writes[] = {
        "flow.json",
        "./flow.json",
        "sub/../flow.json",
        "here/flow.json",
        "records/20260101000000_abcde/state.json",
        "records/new/state.json",
        "records",
    };
    // Protection of these files does not depend on the sandbox: the same writes must fail with
    // directory sandboxing off.
    for (const bool sandboxed : {true, false})
    {
        files.world.config.m_DisableDirectorySandboxing = !sandboxed;
        for (const char* path : writes)
        {
            const std::string result = files.Outputs(std::string("FlowFile.write('") + path + "', 'garbage{')");
            EXPECT_NE(result.find("The flow's flow.json and records are kept by the flow engine"), std::string::npos)
                << path << ": " << result;
        }
    }
    // An error message alone would not prove that the file was left alone, so the contents are
    // compared with what was written at the start. The checks from here on run with sandboxing
    // off, as the last pass of the loop left it.
    EXPECT_EQ(ReadFileText((files.Base() / "flow.json").string()), "{}");
    EXPECT_FALSE(fs::exists(files.Base() / "records/new"));
    // Reading them, and writing names that merely look alike, stays allowed.
    EXPECT_EQ(files.Outputs("outputs.r = FlowFile.read('flow.json')"), "{}");
    // Protection covers flow.json directly in the flow's directory, so a file of that name in a
    // subdirectory can be written.
    EXPECT_EQ(files.Outputs("FlowFile.write('flow.json.bak', 'x'); FlowFile.write('records.txt', 'y'); "
                            "FlowFile.write('sub/flow.json', 'z'); outputs.r = 'ok'"),
              "ok");
}

TEST(ScriptFlowFile, ReadsAnAbsolutePathOnlyWithSandboxingOff)
{
    FlowFiles files;
    const std::string outside = (files.world.dir / "outside/secret.txt").string();
    const std::string script = "outputs.r = FlowFile.read('" + outside + "')";
    // The same script runs twice and only the flag changes in between, so the setting alone
    // accounts for the different answers.
    EXPECT_NE(files.Outputs(script).find("Invalid file path or path outside flow directory"), std::string::npos);
    files.world.config.m_DisableDirectorySandboxing = true;
    EXPECT_EQ(files.Outputs(script), "outside");
}

TEST(ScriptSessionState, SetsGetsAndComparesTheRunsValues)
{
    ScriptWorld world;
    // The session belongs to the executor that runs the scripts, so values set here are visible to
    // them, and a value a script sets can be read back from C++ at the end.
    SessionState& session = world.executor.GetSessionState();
    session.SetString("text", "abc");
    session.SetNumber("number", 5);
    session.SetBool("flag", true);
    session.SetJson("list", nlohmann::json::parse(R"(["a", 2, true])"));
    session.SetJson("map", nlohmann::json::parse(R"({"k": "v", "n": 1})"));
    // This stores a JSON string, not plain text. contains('jsonText', 'abc') is therefore expected
    // to be false although the same question about "text" is true.
    session.SetJson("jsonText", "abc");
    struct Case
    {
        const char* expression;
        const char* result;
    };
    // contains compares whole values: 'ab' is not found in "abc". A stored number 5 also matches
    // the text '5.0', but list elements must match in type, so 2 is found and '2' is not. For a
    // map, text is compared with the member values, so 'v' matches and the key 'k' does not. An
    // empty expected result means the expression gave nil and the output stayed unset.
    const Case cases[] = {
        {"(function() SessionState.set('k', 5); return SessionState.get('k') end)()", "5"},
        {"SessionState.get('number')", ""},
        {"SessionState.get('missing')", ""},
        {"tostring(SessionState.has('text')) .. tostring(SessionState.has('missing'))", "truefalse"},
        {"(function() SessionState.set('gone', 'x'); SessionState.del('gone'); return "
         "tostring(SessionState.has('gone')) end)()",
         "false"},
        {"tostring(SessionState.contains('text', 'abc')) .. tostring(SessionState.contains('text', 'ab'))",
         "truefalse"},
        {"tostring(SessionState.contains('number', 5)) .. tostring(SessionState.contains('number', '5.0')) .. "
         "tostring(SessionState.contains('number', 6))",
         "truetruefalse"},
        {"tostring(SessionState.contains('flag', true)) .. tostring(SessionState.contains('flag', 'true'))",
         "truefalse"},
        {"tostring(SessionState.contains('list', 'a')) .. tostring(SessionState.contains('list', 2)) .. "
         "tostring(SessionState.contains('list', true)) .. tostring(SessionState.contains('list', '2'))",
         "truetruetruefalse"},
        {"tostring(SessionState.contains('map', 'v')) .. tostring(SessionState.contains('map', 'k')) .. "
         "tostring(SessionState.contains('map', 1))",
         "truefalsefalse"},
        {"tostring(SessionState.contains('jsonText', 'abc')) .. tostring(SessionState.contains('missing', 'x'))",
         "falsefalse"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expression);
        Values outputs;
        const Status status = world.RunScript(std::string("outputs.r = ") + c.expression, outputs);
        ASSERT_TRUE(status) << status.Error();
        EXPECT_EQ(outputs["r"], c.result);
    }
    EXPECT_EQ(session.GetString("k"), "5");
}

TEST(ScriptGetEnv, ReadsVariablesOnlyWhenEnvironmentAccessIsOn)
{
    ScriptWorld world;
    ::setenv("VESK_SCRIPT_TEST_VARIABLE", "from process", 1);
    world.executor.GetFlowEnvironment().Set("FLOW_ONLY", "from flow");
    world.executor.GetFlowEnvironment().Set("EMPTY", "");
    // tostring makes a nil visible as the text "nil"; assigning nil itself would leave the output
    // out of the map.
    const std::string script = "outputs.a = tostring(getEnv('VESK_SCRIPT_TEST_VARIABLE'))\n"
                               "outputs.b = tostring(getEnv('FLOW_ONLY'))\n"
                               "outputs.c = tostring(getEnv('EMPTY'))\n"
                               "outputs.d = tostring(getEnv('VESK_NOT_SET_ANYWHERE'))";
    Values outputs;
    ASSERT_TRUE(world.RunScript(script, outputs));
    // The switch covers the flow's own variables too, so FLOW_ONLY is nil here as well.
    EXPECT_EQ(outputs, (Values{{"a", "nil"}, {"b", "nil"}, {"c", "nil"}, {"d", "nil"}}));

    world.config.m_EnvAccess = true;
    outputs.clear();
    ASSERT_TRUE(world.RunScript(script, outputs));
    // With access on, a variable set to empty text still reads as nil, just like one that was
    // never set.
    EXPECT_EQ(outputs, (Values{{"a", "from process"}, {"b", "from flow"}, {"c", "nil"}, {"d", "nil"}}));
    ::unsetenv("VESK_SCRIPT_TEST_VARIABLE");
}

TEST(ScriptLogger, WritesToTheFlowLogAtEachLevel)
{
    ScriptWorld world;
    LogCapture log;
    Values outputs;
    ASSERT_TRUE(world.RunScript("Logger.info('i-line'); Logger.warn('w-line'); Logger.error('e-line'); "
                                "Logger.debug('d-line')",
                                outputs));
    const std::string text = log.Text();
    // The first element spells out std::pair so that the list's type can be deduced; the braced
    // elements after it convert to that type.
    for (auto [level, line] : {std::pair{LogLevelInfo, "i-line"},
                               {LogLevelWarn, "w-line"},
                               {LogLevelError, "e-line"},
                               {LogLevelDebug, "d-line"}})
    {
        EXPECT_NE(text.find("[" + Logger::LevelName(level) + "] [flow] " + line), std::string::npos) << text;
    }
}
