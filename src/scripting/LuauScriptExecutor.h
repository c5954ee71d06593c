#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/ScriptExecutor.h"

struct lua_State;
class ScriptVm;

// What executeCommand's process runner hands back.
struct CommandResult
{
    int exitCode = -1;          // -1 until known, and when the process could not be started
    std::string standardOutput; // with the truncation note when capped
    std::string standardError;  // the set-up failure's message when the process never started
    bool stopped = false;       // ended by a stop request of the run
};

// Runs the Lua scripts of script-backed custom nodes in one virtual machine for its whole life
// (opened by the first script after Initialize), with the host bindings (session state, flow files, logging, commands, HTTP, parsers, other
// flows, node functions) as script globals. A script gets its node's input values in the global
// `inputs` and leaves its outputs in the global `outputs`; every other global it creates stays
// for the scripts that run after it.
//
// No lock: the machine is entered only on the thread of the run that executes a script, and the
// runs of one FlowExecutor are serialised. RequestStop is the one call safe from other threads.
class LuauScriptExecutor final : public ScriptExecutor
{
public:
    // Each stream of a command's output is kept up to this size.
    static constexpr size_t kMaxCommandOutputBytes = 10 * 1024 * 1024;
    // A script, and a file that a binding reads, is read whole up to this size.
    static constexpr size_t kMaxFileBytes = size_t(1) << 30;
    static constexpr const char* kInterruptedMessage = "Script interrupted: the run was asked to stop";

    LuauScriptExecutor();
    ~LuauScriptExecutor() override;
    LuauScriptExecutor(const LuauScriptExecutor&) = delete;
    LuauScriptExecutor& operator=(const LuauScriptExecutor&) = delete;

    void SetNodeRegistry(NodeRegistry* registry) override;
    void Initialize() override;
    Status ExecuteFile(const NodeExecutionContext& context, const std::string& scriptPath,
                       const std::map<std::string, std::string>& inputs,
                       std::map<std::string, std::string>& outputs) override;
    void RequestStop() override;
    void BeginRun() override;
    // Remembered for the rest of a run: a node in a loop must not search the disk on every pass.
    std::string FindScriptFile(const NodeExecutionContext& context, const std::string& script) override;

    // Runs one script text as the node of `context`; fills outputs, or the failure says why.
    Status Execute(const NodeExecutionContext& context, const std::string& script,
                   const std::map<std::string, std::string>& inputs, std::map<std::string, std::string>& outputs);
    // Within a run ExecuteFile compiles a file once; outside runs, and in the next run, it compiles
    // it again when the file changed since it was last loaded.

    // A path that a script names, inside the directory of the context's flow: relative paths are
    // taken from there, and while sandboxing is on anything that leads outside (absolute paths,
    // "..", symbolic links) is refused with an empty result. forWriting creates the missing parent
    // directories.
    static std::string ResolveFlowFilePath(const NodeExecutionContext& context, const std::string& path,
                                           bool forWriting = false);

    // Whether a resolved path names a file the flow engine keeps for the context's flow: its
    // flow.json, or anything under its records directory. Scripts may not write them.
    static bool IsEngineOwnedFile(const NodeExecutionContext& context, const std::string& resolved);

    // One global table per node category holding a function per built-in node type.
    void RegisterNodeFunctions();

    // Runs a command through the shell until every process holding its output has closed it, or
    // until `stop` is set, which kills the command with everything it started.
    static CommandResult RunCommand(const std::string& command, const std::atomic<bool>* stop = nullptr);

    // What a binding waits on that a stop request must end from another thread (an HTTP client's
    // socket): RequestStop calls it. One at a time; cleared with an empty function.
    void SetCanceller(std::function<void()> cancel);

    // Set while the run is asked to stop; what blocking bindings watch.
    const std::atomic<bool>& StopFlag() const { return m_StopRequested; }
    // Raises the script error of a stopped run.
    [[noreturn]] static void RaiseInterrupted(lua_State* L);

    // The executor whose machine the state belongs to, or null.
    static LuauScriptExecutor* FromState(lua_State* L);

    // The context of the script call running now (the innermost one when a script's binding
    // started another script), or null between calls: what the bindings work on.
    const NodeExecutionContext* CurrentContext() const { return m_Context; }
    NodeRegistry* GetNodeRegistry() const { return m_NodeRegistry; }
    static bool IsSandboxed(const NodeExecutionContext& context);

private:
    // A script file as last loaded: the file's identity then, and its loaded function.
    struct LoadedScript
    {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = -1;
        long long modifiedNs = 0;
        long long changedNs = 0;
        int function = 0;          // reference in the Lua registry
        uint64_t checkedInRun = 0; // the run in which the file was last compared with this
    };
    struct FoundScript
    {
        uint64_t run = 0;
        std::string flowDirectory;
        std::string flowsDirectory;
        std::string path;
    };

    // Opens the machine on first use after Initialize; false when it is not initialized or cannot open.
    bool EnsureOpen();
    Status CheckReady(const NodeExecutionContext& context);
    // The run the calling thread is in, or 0 outside runs.
    uint64_t CurrentRun(const NodeExecutionContext& context) const;
    // Pushes the loaded function of the file: the one loaded before when the file is unchanged.
    Status PushScriptFile(const NodeExecutionContext& context, const std::string& scriptPath);
    // Runs the function on the top of the stack with the inputs and collects the outputs.
    Status Run(const NodeExecutionContext& context, const std::map<std::string, std::string>& inputs,
               std::map<std::string, std::string>& outputs);
    void StoreRegistryEntry();
    void InstallGlobals();
    static void InterruptHook(lua_State* L, struct lua_Debug* ar);
    // The machine's interrupt callback, which long work in library functions calls.
    static void Interrupt(lua_State* L, int gc);

    std::unique_ptr<ScriptVm> m_Vm;
    bool m_Initialized = false;
    bool m_OpenFailed = false;
    NodeRegistry* m_NodeRegistry = nullptr;
    const NodeExecutionContext* m_Context = nullptr;

    std::unordered_map<std::string, LoadedScript> m_LoadedScripts;
    std::unordered_map<std::string, FoundScript> m_FoundScripts; // by script name, for the last directories asked
    // Counts the outermost runs begun; 0 is never a run, so nothing is taken as checked outside runs.
    uint64_t m_Run = 0;
    std::atomic<bool> m_StopRequested{false};
    std::mutex m_CancelMutex;
    std::function<void()> m_Cancel; // under m_CancelMutex
    // The state RequestStop arms the interrupt hook on, from any thread; null while closed.
    std::atomic<lua_State*> m_HookTarget{nullptr};
};
