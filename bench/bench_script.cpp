// Script-backed node cost: a flow whose DoN loop runs, each iteration, ten script nodes in a row,
// each adding its two inputs into one output. A script node's cost per call is what an iteration
// costs beyond an iteration of the same loop with one SessionStateSet, over ten; an iteration's cost
// is the time of 100,000 iterations less that of 10,000, over 90,000, which leaves out each run's
// fixed work (opening the script machine, writing the record). Its peer is a real call of the
// built-in MathAdd node doing the same sum: its Execute called a million times with a fresh input
// each call, its output published each time (inside a run a data node is worked out once per run
// and then read back, so a loop of MathAdd nodes would time a cached read). The executor's dispatch
// of a node, which the script figure holds and the MathAdd call does not, is printed beside them:
// what each of nine more SessionStateSet nodes adds to an iteration.
// time(10N)/time(N) is of whole runs of the loop with one script node, for N = 10,000 and 100,000.
// Thread CPU time, the median of seven runs.
// Also the first call of a 1,000-line script in a fresh executor (which opens its machine for it),
// beside a bare LuaJIT state (its JIT on, as LuaJIT starts) loading and running the same text
// (opening that state left out), and what opening the machine with its bindings and node functions
// costs alone (the first call of an empty script); medians of seven rounds.
// And the string functions: a text-processing workload of find, match, gmatch and gsub (log lines
// split, fields matched, plain and pattern searches, gsub with string, table and function
// replacements) on the machine's own pattern matcher, in a state opened with the machine's
// libraries, beside the same Lua code on LuaJIT's own string library in a bare state; both with
// the JIT off, as scripts run. Building the text and opening the states are left out; the Lua
// loop around the calls is in both figures. Thread CPU time of a round, the median of seven
// paired rounds and the median of their ratios.
// Prints one JSON line last.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchFlows.h"
#include "BenchSupport.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionState.h"
#include "nodes/BuiltinNodes.h"
#include "scripting/Luau.h"
#include "scripting/LuauScriptExecutor.h"

extern "C"
{
#include <luajit.h>
}

namespace
{
namespace fs = std::filesystem;
constexpr int kRepeats = 7;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Each loop body holds this many of the node measured, so that the nodes' cost stands well above
// what a loop iteration costs on a busy machine.
constexpr int kChain = 10;

enum class Body
{
    Sink,        // Do -> SessionStateSet
    SinkChain,   // Do -> ten SessionStateSet in a row
    ScriptChain, // Do -> ten ScriptAdd(Current, 3) in a row -> SessionStateSet
    Script,      // Do -> one ScriptAdd(Current, 3) -> SessionStateSet
};

Flow BuildFlow(Body body, long n, const std::string& directory)
{
    Flow flow;
    flow.name = "bench";
    flow.directory = directory;
    bench::FlowBuilder build(flow);
    const auto node = [&](int id, const char* type, std::map<std::string, std::string> properties = {}) {
        build.Node(id, type, std::move(properties));
    };
    const auto link = [&](int from, const std::string& fromPin, int to, const std::string& toPin) {
        build.Link(from, fromPin, to, toPin);
    };
    node(1, "TriggerFlow");
    node(2, "DoN", {{"N", std::to_string(n)}});
    link(1, "exec_out_Trigger", 2, "exec_in_In");
    const bool scripts = body == Body::ScriptChain || body == Body::Script;
    const int count = body == Body::Sink || body == Body::Script ? 1 : kChain;
    const char* type = scripts ? "ScriptAdd" : "SessionStateSet";
    int previous = 2;
    for (int i = 0; i < count; ++i)
    {
        const int id = 10 + i;
        node(id, type, {{"Key", "sum"}, {"Value", "0"}, {"B", "3"}});
        link(previous, previous == 2 ? "exec_out_Do" : "exec_out_Out", id, "exec_in_In");
        if (scripts)
            link(2, "Current", id, "A");
        previous = id;
    }
    if (scripts)
    {
        node(3, "SessionStateSet", {{"Key", "sum"}, {"Value", "0"}});
        link(previous, "exec_out_Out", 3, "exec_in_In");
        link(previous, "Sum", 3, "Value");
    }
    return flow;
}

struct Bench
{
    fs::path root = fs::temp_directory_path() / ("vesk-bench-script-" + std::to_string(::getpid()));
    NodeRegistry registry;

    Bench()
    {
        Write(root / "flows/nodes/ScriptAdd.yaml",
              "type: ScriptAdd\nname: Script Add\ncategory: Scripts\nscript: add.lua\n"
              "executionInputs:\n  - name: In\nexecutionOutputs:\n  - name: Out\n"
              "inputs:\n  - name: A\n    type: number\n  - name: B\n    type: number\n"
              "outputs:\n  - name: Sum\n    type: number\n");
        Write(root / "flows/nodes/add.lua", "outputs.Sum = tonumber(inputs.A) + tonumber(inputs.B)\n");
        fs::create_directories(root / "flows/bench");
        registry.Initialize(BuiltinNodeTable());
        registry.LoadCustomNodes((root / "flows").string(), "");
    }
    ~Bench() { fs::remove_all(root); }

    // The median of a few runs of the loop; negative when a run failed.
    double LoopSeconds(Body body, long n)
    {
        std::vector<double> times;
        for (int repeat = 0; repeat < kRepeats; ++repeat)
        {
            Flow flow = BuildFlow(body, n, (root / "flows/bench").string());
            FlowExecutor executor;
            executor.SetScriptExecutor(std::make_unique<LuauScriptExecutor>());
            executor.Initialize(&registry, nullptr);
            const double start = ThreadCpuSeconds();
            const RunPaths paths{(root / "flows").string(), (root / "cache").string()};
            const RunOutcome outcome = executor.ExecuteFromNode(&flow, 1, paths, "");
            const double seconds = ThreadCpuSeconds() - start;
            if (!outcome)
            {
                std::fprintf(stderr, "run failed: %s\n", outcome.error.c_str());
                return -1;
            }
            times.push_back(seconds);
        }
        return bench::Median(times);
    }

    // Seconds per real call of MathAdd's Execute, a fresh A each call (the median of a few rounds).
    double MathAddCallSeconds(long calls)
    {
        Flow flow;
        flow.name = "bench";
        flow.AddNode(FlowNode{1, "MathAdd", 0, 0, {{"A", "0"}, {"B", "3"}}});
        FlowNode& node = flow.nodes.front();
        SessionState state;
        std::string error;
        NodeExecutionContext context;
        context.node = &node;
        context.flow = &flow;
        context.sessionState = &state;
        context.registry = &registry;
        context.error = &error;
        const auto handler = registry.GetExecutionHandler("MathAdd");
        std::vector<double> times;
        for (int repeat = 0; repeat < kRepeats; ++repeat)
        {
            const double start = ThreadCpuSeconds();
            for (long i = 0; i < calls; ++i)
            {
                node.properties["A"] = std::to_string(i);
                if (!handler->Execute(context))
                    return -1;
            }
            times.push_back((ThreadCpuSeconds() - start) / static_cast<double>(calls));
        }
        // The calls did the sum.
        node.properties["A"] = "4";
        if (!handler->Execute(context) || state.GetString("node_1_Result", "") != "7")
            return -1;
        return bench::Median(times);
    }
};

std::string LongScript(int lines)
{
    std::string script = "local t = {}\n";
    for (int i = 1; i < lines - 1; ++i)
        script += "t[#t + 1] = " + std::to_string(i) + " * 2 + (tonumber(inputs.A) or 0)\n";
    return script + "outputs.Count = #t\n";
}
// Defines work(text) and makeText(lines); work returns a count of what it found, which both
// states must agree on.
const char kPatternWorkload[] = R"lua(
function makeText(lines)
    local parts = {}
    for i = 1, lines do
        parts[i] = string.format('2024-01-%02d 12:%02d:%02d INFO user%d logged in from 10.0.%d.%d (agent "client/%d.%d")',
            i % 28 + 1, i % 60, (i * 7) % 60, i, i % 256, i % 7, i % 5, i % 10)
    end
    return table.concat(parts, '\n')
end
local levels = {INFO = 'I', WARN = 'W'}
function work(text)
    local found = 0
    for line in text:gmatch('[^\n]+') do
        local date, level, user = line:match('^(%d+%-%d+%-%d+) [%d:]+ (%u+) (%w+)')
        if date and line:find('logged in', 1, true) then found = found + 1 end
        local ip = line:match('(%d+%.%d+%.%d+%.%d+)')
        if ip and line:find('%b""') then found = found + 1 end
        local s, e = line:find('user%d+')
        if s then found = found + (e - s) end
    end
    local squeezed, spaces = text:gsub('%s+', ' ')
    local renamed, users = text:gsub('user(%d+)', 'u%1')
    local coded, codes = text:gsub('%u%u%u%u', levels)
    local upper, words = text:gsub('%f[%a]%a+', string.upper)
    return found + spaces + users + codes + words + #squeezed + #renamed + #coded + #upper
end
)lua";

// Opens a state with the JIT off and the workload loaded; null on failure.
lua_State* OpenPatternState(bool machineLibraries)
{
    lua_State* L = luaL_newstate();
    if (machineLibraries)
        luau_openlibs(L);
    else
    {
        luaL_openlibs(L);
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    }
    if (luaL_loadbuffer(L, kPatternWorkload, sizeof kPatternWorkload - 1, "workload") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0)
    {
        std::fprintf(stderr, "workload: %s\n", lua_tostring(L, -1));
        lua_close(L);
        return nullptr;
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "makeText");
    lua_pushinteger(L, 2000);
    lua_call(L, 1, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "text");
    return L;
}

// Runs work(text) once: its result, or -1.
double RunPatternWork(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "work");
    lua_getfield(L, LUA_GLOBALSINDEX, "text");
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        std::fprintf(stderr, "workload: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return -1;
    }
    const double result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return result;
}
} // namespace

int main()
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    Logger::Instance().SetLevel(LogLevelError);
    Bench bench;

    std::map<long, double> sink;
    std::map<long, double> sinkChain;
    std::map<long, double> script;
    std::map<long, double> single;
    for (long n : {10000L, 100000L})
    {
        single[n] = bench.LoopSeconds(Body::Script, n);
        sink[n] = bench.LoopSeconds(Body::Sink, n);
        sinkChain[n] = bench.LoopSeconds(Body::SinkChain, n);
        script[n] = bench.LoopSeconds(Body::ScriptChain, n);
        if (single[n] < 0 || sink[n] < 0 || sinkChain[n] < 0 || script[n] < 0)
            return 1;
        std::printf("N=%7ld  one set %6.3f s, ten sets %6.3f s, ten script nodes and a set %6.3f s\n", n, sink[n],
                    sinkChain[n], script[n]);
    }
    const auto perIterationUs = [](std::map<long, double>& seconds) {
        return (seconds[100000] - seconds[10000]) * 1e6 / 90000.0;
    };
    const double scriptUs = (perIterationUs(script) - perIterationUs(sink)) / kChain;
    const double setNodeUs = (perIterationUs(sinkChain) - perIterationUs(sink)) / (kChain - 1);
    const double mathCall = bench.MathAddCallSeconds(1000000);
    if (mathCall < 0)
        return 1;
    const double mathUs = mathCall * 1e6;
    const double scaling = single[100000] / single[10000];

    // The first call of a long script: read, compiled and run once in a fresh executor.
    const fs::path longScript = bench.root / "long.lua";
    Write(longScript, LongScript(1000));
    std::vector<double> opens;
    bench::Paired firstCalls; // the executor's first call beside the bare state's, in the same round
    for (int repeat = 0; repeat < kRepeats; ++repeat)
    {
        // Opening the machine (libraries, sandbox, bindings, node functions) happens on the first
        // script an executor runs.
        SessionState session;
        NodeExecutionContext context;
        context.sessionState = &session;
        std::map<std::string, std::string> outputs;
        {
            LuauScriptExecutor empty;
            empty.Initialize();
            empty.SetNodeRegistry(&bench.registry);
            const double start = ThreadCpuSeconds();
            const Status opened = empty.Execute(context, "", {}, outputs);
            const double open = (ThreadCpuSeconds() - start) * 1e6;
            if (!opened)
            {
                std::fprintf(stderr, "empty script failed: %s\n", opened.Error().c_str());
                return 1;
            }
            opens.push_back(open);
        }
        LuauScriptExecutor engine;
        engine.Initialize();
        engine.SetNodeRegistry(&bench.registry);
        const double callStart = ThreadCpuSeconds();
        const Status status = engine.ExecuteFile(context, longScript.string(), {{"A", "1"}}, outputs);
        if (!status || outputs["Count"] != "998")
        {
            std::fprintf(stderr, "long script failed: %s\n", status.Error().c_str());
            return 1;
        }
        const double callEnd = ThreadCpuSeconds();

        lua_State* bare = luaL_newstate();
        luaL_openlibs(bare);
        lua_newtable(bare);
        lua_pushliteral(bare, "1");
        lua_setfield(bare, -2, "A");
        lua_setglobal(bare, "inputs");
        lua_newtable(bare);
        lua_setglobal(bare, "outputs");
        const double bareStart = ThreadCpuSeconds();
        std::string text;
        ReadRegularFile(longScript, 1 << 20, text);
        if (luaL_loadbuffer(bare, text.data(), text.size(), "script") != 0 || lua_pcall(bare, 0, 0, 0) != 0)
            return 1;
        const double bareEnd = ThreadCpuSeconds();
        lua_close(bare);

        const double first = (callEnd - callStart) * 1e6;
        const double plain = (bareEnd - bareStart) * 1e6;
        firstCalls.Add(first, plain);
    }

    // The string functions' workload, ours and LuaJIT's in alternate rounds.
    bench::Paired patterns;
    {
        lua_State* ours = OpenPatternState(true);
        lua_State* theirs = OpenPatternState(false);
        if (!ours || !theirs)
            return 1;
        const double expected = RunPatternWork(theirs);
        if (RunPatternWork(ours) != expected || expected < 0)
        {
            std::fprintf(stderr, "the two matchers disagree on the workload\n");
            return 1;
        }
        for (int repeat = 0; repeat < kRepeats; ++repeat)
        {
            const double start = ThreadCpuSeconds();
            RunPatternWork(ours);
            const double middle = ThreadCpuSeconds();
            RunPatternWork(theirs);
            const double end = ThreadCpuSeconds();
            patterns.Add((middle - start) * 1e3, (end - middle) * 1e3);
        }
        lua_close(ours);
        lua_close(theirs);
    }

    const double openUs = bench::Median(opens);
    const double firstCallUs = firstCalls.Subject();
    const double bareUs = firstCalls.Peer();
    std::printf("script node %.3f us per call in a run, MathAdd %.3f us per real call (%.1fx); a SessionStateSet "
                "node in a run %.3f us; time(10N)/time(N) %.2f\n",
                scriptUs, mathUs, scriptUs / mathUs, setNodeUs, scaling);
    std::printf("1,000-line script: first call %.1f us (bare LuaJIT %.1f us); opening the executor %.1f us\n",
                firstCallUs, bareUs, openUs);
    std::printf("string functions workload: own matcher %.2f ms, LuaJIT's %.2f ms (%.2fx)\n", patterns.Subject(),
                patterns.Peer(), patterns.Ratio());
    std::printf("{\"benchmark\":\"script\",\"script_node_us\":%.3f,\"mathadd_call_us\":%.3f,\"script_to_mathadd\":%.2f,"
                "\"set_node_in_run_us\":%.3f,\"script_loop_10n_over_n\":%.2f,\"first_call_1000_lines_us\":%.1f,\"bare_"
                "luajit_1000_lines_us\":%.1f,"
                "\"executor_open_us\":%.1f,\"pattern_workload_ms\":%.2f,\"luajit_pattern_workload_ms\":%.2f,"
                "\"pattern_workload_ratio\":%.2f}\n",
                scriptUs, mathUs, scriptUs / mathUs, setNodeUs, scaling, firstCallUs, bareUs, openUs,
                patterns.Subject(), patterns.Peer(), patterns.Ratio());
    return 0;
}
