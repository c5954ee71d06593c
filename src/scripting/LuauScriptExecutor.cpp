#include "scripting/LuauScriptExecutor.h"

#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>

#include "core/ConfigManager.h"
#include "core/RegularFile.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/PathSandbox.h"
#include "scripting/ScriptBindings.h"
#include "scripting/ScriptVm.h"

namespace
{
const char kRegistryEntry[] = "ScriptExecutor";
}

LuauScriptExecutor::LuauScriptExecutor() : m_Vm(std::make_unique<ScriptVm>()) {}

LuauScriptExecutor::~LuauScriptExecutor() { m_HookTarget.store(nullptr); }

LuauScriptExecutor* LuauScriptExecutor::FromState(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kRegistryEntry);
    auto* executor = static_cast<LuauScriptExecutor*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return executor;
}

void LuauScriptExecutor::StoreRegistryEntry()
{
    lua_State* L = m_Vm->Thread();
    lua_pushlightuserdatatagged(L, this, 0);
    lua_setfield(L, LUA_REGISTRYINDEX, kRegistryEntry);
}

void LuauScriptExecutor::SetNodeRegistry(NodeRegistry* registry)
{
    m_NodeRegistry = registry;
    if (registry && m_Vm->IsOpen())
        RegisterNodeFunctions();
}

void LuauScriptExecutor::Initialize(SessionState* sessionState)
{
    m_SessionState = sessionState;
    m_Initialized = true;
    // Opened now when it already was (a second Initialize installs the globals again); otherwise
    // by the first script, so that runs without scripts never pay for the machine.
    if (m_Vm->IsOpen())
        InstallGlobals();
}

bool LuauScriptExecutor::EnsureOpen()
{
    if (m_Vm->IsOpen())
        return true;
    if (!m_Initialized || m_OpenFailed)
        return false;
    if (!m_Vm->Open(ScriptPrint))
    {
        m_OpenFailed = true;
        m_LastError = "Failed to initialize Luau VM";
        return false;
    }
    m_HookTarget.store(m_Vm->Thread());
    if (m_StopRequested.load())
        RequestStop();
    InstallGlobals();
    return true;
}

void LuauScriptExecutor::InstallGlobals()
{
    StoreRegistryEntry();
    lua_State* L = m_Vm->Thread();
    InstallHostBindings(L);
    InstallCommandBinding(L);
    InstallHttpBinding(L);
    InstallParseBindings(L);
    if (m_NodeRegistry)
        RegisterNodeFunctions();
}

void LuauScriptExecutor::SetFlowContext(FlowExecutor* executor, Flow* flow, const RunPaths& paths)
{
    m_FlowExecutor = executor;
    m_Flow = flow;
    m_Paths = paths;
}

void LuauScriptExecutor::RequestStop()
{
    m_StopRequested.store(true);
    // lua_sethook is the one call of the Lua API that is safe from another thread: the running
    // script sees the hook at its next instruction. Hooks belong to the whole state in LuaJIT, so
    // coroutines of the script stop too.
    if (lua_State* target = m_HookTarget.load())
        lua_sethook(target, InterruptHook, LUA_MASKCOUNT, 1);
}

void LuauScriptExecutor::BeginRun()
{
    m_StopRequested.store(false);
    if (lua_State* target = m_HookTarget.load())
        lua_sethook(target, nullptr, 0, 0);
    ++m_Run;
}

uint64_t LuauScriptExecutor::CurrentRun() const
{
    return m_FlowExecutor && m_FlowExecutor->OwnsActiveRun() ? m_Run : 0;
}

std::string LuauScriptExecutor::FindScriptFile(const std::string& flowDirectory, const std::string& flowsDirectory,
                                               const std::string& script)
{
    const uint64_t run = CurrentRun();
    if (run == 0)
        return LocateScriptFile(flowDirectory, flowsDirectory, script);
    // Keyed by the script's name alone, so that a lookup builds no key; the directories are compared.
    FoundScript& found = m_FoundScripts[script];
    if (found.run != run || found.flowDirectory != flowDirectory || found.flowsDirectory != flowsDirectory)
    {
        found.path = LocateScriptFile(flowDirectory, flowsDirectory, script);
        found.flowDirectory = flowDirectory;
        found.flowsDirectory = flowsDirectory;
        found.run = run;
    }
    return found.path;
}

void LuauScriptExecutor::InterruptHook(lua_State* L, lua_Debug*)
{
    LuauScriptExecutor* executor = FromState(L);
    if (!executor || !executor->m_StopRequested.load())
    {
        lua_sethook(L, nullptr, 0, 0); // a stop request lifted meanwhile
        return;
    }
    // The hook stays set, so a script that catches the error with pcall is stopped again at its
    // next instruction.
    luaL_where(L, 0);
    lua_pushstring(L, kInterruptedMessage);
    lua_concat(L, 2);
    lua_error(L);
}

bool LuauScriptExecutor::IsSandboxed() const
{
    return !(m_AppSettings && m_AppSettings->m_DisableDirectorySandboxing.load());
}

std::string LuauScriptExecutor::ResolveFlowFilePath(const std::string& path, bool forWriting) const
{
    namespace fs = std::filesystem;
    // The flow's directory is the one it was opened from, never one named after the flow.
    if (m_Paths.flowsDirectory.empty() || !m_Flow || m_Flow->directory.empty())
        return "";
    const fs::path base(m_Flow->directory);
    const fs::path normal = fs::path(path).lexically_normal();
    std::error_code error;

    if (IsSandboxed())
    {
        // The directory itself ("", ".", "a/..") is inside; everything else goes through the sandbox.
        if (normal.empty() || normal == ".")
        {
            const fs::path canonical = fs::canonical(base, error);
            return error ? "" : canonical.string();
        }
        std::string resolved;
        std::string refusal;
        if (!ResolveSandboxedPath(path, base.string(), resolved, refusal))
            return "";
        // Past the check, a failure is the file system's (a parent that cannot be created).
        if (forWriting && !ResolveSandboxedPathForWriting(path, base.string(), resolved, refusal))
            throw std::runtime_error(refusal);
        return resolved;
    }

    fs::path joined = fs::path(path).is_absolute() ? normal : (base / path).lexically_normal();
    if (forWriting && joined.has_parent_path())
    {
        fs::create_directories(joined.parent_path(), error);
        if (error)
            throw fs::filesystem_error("Failed to create directory", joined.parent_path(), error);
    }
    return joined.string();
}

bool LuauScriptExecutor::CheckReady()
{
    if (!EnsureOpen())
    {
        m_LastError = "VM not initialized";
        return false;
    }
    if (!m_SessionState)
    {
        m_LastError = "SessionState not set";
        return false;
    }
    if (m_StopRequested.load())
    {
        m_LastError = kInterruptedMessage;
        return false;
    }
    return true;
}

bool LuauScriptExecutor::ExecuteFile(const std::string& scriptPath, const std::map<std::string, std::string>& inputs,
                                     std::map<std::string, std::string>& outputs)
{
    if (!CheckReady())
    {
        // A file that cannot be read is reported first, as when it is read before anything else.
        struct stat identity
        {
        };
        if (::stat(scriptPath.c_str(), &identity) != 0)
            m_LastError = "Failed to open script file: " + scriptPath;
        return false;
    }
    lua_State* L = m_Vm->Thread();
    const int top = lua_gettop(L);
    if (!PushScriptFile(scriptPath))
    {
        lua_settop(L, top);
        return false;
    }
    return Run(inputs, outputs);
}

bool LuauScriptExecutor::PushScriptFile(const std::string& scriptPath)
{
    lua_State* L = m_Vm->Thread();
    // A node in a loop runs its script many times: reading and compiling it each time would cost
    // far more than running it. Within a run the file is looked at once; otherwise one stat tells
    // whether it is the one loaded before.
    const uint64_t run = CurrentRun();
    auto loaded = m_LoadedScripts.find(scriptPath);
    if (loaded != m_LoadedScripts.end() && run != 0 && loaded->second.checkedInRun == run)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loaded->second.function);
        return true;
    }
    struct stat identity
    {
    };
    if (::stat(scriptPath.c_str(), &identity) != 0)
    {
        m_LastError = "Failed to open script file: " + scriptPath;
        return false;
    }
    LoadedScript current;
    current.device = identity.st_dev;
    current.inode = identity.st_ino;
    current.size = identity.st_size;
    current.modifiedNs = identity.st_mtim.tv_sec * 1000000000LL + identity.st_mtim.tv_nsec;
    current.changedNs = identity.st_ctim.tv_sec * 1000000000LL + identity.st_ctim.tv_nsec;
    if (loaded != m_LoadedScripts.end())
    {
        LoadedScript& known = loaded->second;
        if (known.device == current.device && known.inode == current.inode && known.size == current.size &&
            known.modifiedNs == current.modifiedNs && known.changedNs == current.changedNs)
        {
            known.checkedInRun = run;
            lua_rawgeti(L, LUA_REGISTRYINDEX, known.function);
            return true;
        }
        luaL_unref(L, LUA_REGISTRYINDEX, known.function);
        m_LoadedScripts.erase(loaded);
    }

    std::string script;
    if (!ReadRegularFile(scriptPath, kMaxFileBytes, script))
    {
        m_LastError = "Failed to open script file: " + scriptPath;
        return false;
    }
    const std::string code = Luau::compile(script);
    if (luau_load(L, "script", code.data(), code.size(), 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        m_LastError = message ? message : "Failed to load script";
        return false;
    }
    lua_pushvalue(L, -1);
    current.function = luaL_ref(L, LUA_REGISTRYINDEX);
    current.checkedInRun = run;
    m_LoadedScripts[scriptPath] = current;
    return true;
}

bool LuauScriptExecutor::Execute(const std::string& script, const std::map<std::string, std::string>& inputs,
                                 std::map<std::string, std::string>& outputs)
{
    if (!CheckReady())
        return false;
    lua_State* L = m_Vm->Thread();
    const std::string code = Luau::compile(script);
    if (luau_load(L, "script", code.data(), code.size(), 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        m_LastError = message ? message : "Failed to load script";
        lua_pop(L, 1);
        return false;
    }
    return Run(inputs, outputs);
}

bool LuauScriptExecutor::Run(const std::map<std::string, std::string>& inputs,
                             std::map<std::string, std::string>& outputs)
{
    lua_State* L = m_Vm->Thread();
    StoreRegistryEntry();
    // A script runs in the thread's globals, also when an earlier run of the same loaded function
    // gave it other ones (setfenv).
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfenv(L, -2);

    // A script started inside another one's binding (triggerWorkflow) must leave the outer
    // script's stack and its inputs and outputs as they were.
    const int base = lua_gettop(L) - 1; // below the function
    const bool nested = m_Depth > 0;
    if (nested)
    {
        lua_getfield(L, LUA_GLOBALSINDEX, "inputs");
        lua_getfield(L, LUA_GLOBALSINDEX, "outputs");
        lua_pushvalue(L, base + 1);
        lua_remove(L, base + 1); // stack: base | inputs outputs function
    }
    struct DepthScope
    {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        ~DepthScope() { --depth; }
    } depth(m_Depth);
    const auto finish = [&](bool result) {
        if (nested)
        {
            lua_pushvalue(L, base + 1);
            lua_setfield(L, LUA_GLOBALSINDEX, "inputs");
            lua_pushvalue(L, base + 2);
            lua_setfield(L, LUA_GLOBALSINDEX, "outputs");
        }
        lua_settop(L, base);
        return result;
    };

    lua_createtable(L, 0, static_cast<int>(inputs.size()));
    for (const auto& [key, value] : inputs)
    {
        PushString(L, key);
        PushString(L, value);
        lua_settable(L, -3);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "inputs");
    lua_newtable(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "outputs");

    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
    {
        const int type = lua_type(L, -1);
        m_LastError =
            type == LUA_TSTRING || type == LUA_TNUMBER ? luau_tolstring(L, -1, nullptr) : "Script execution failed";
        return finish(false);
    }
    lua_settop(L, nested ? base + 2 : base);

    lua_getfield(L, LUA_GLOBALSINDEX, "outputs");
    if (lua_istable(L, -1))
    {
        ForEachTextEntry(
            L, -1, [&outputs](std::string key, std::string value) { outputs[std::move(key)] = std::move(value); });
    }
    return finish(true);
}
