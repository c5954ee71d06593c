#include "scripting/LuauScriptExecutor.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include "core/ConfigManager.h"
#include "core/RegularFile.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowStore.h"
#include "engine/NodeExecutionContext.h"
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

void LuauScriptExecutor::Initialize()
{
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
        return false;
    }
    m_HookTarget.store(m_Vm->Thread());
    lua_callbacks(m_Vm->Main())->interrupt = Interrupt;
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

void LuauScriptExecutor::SetCanceller(std::function<void()> cancel)
{
    std::lock_guard<std::mutex> lock(m_CancelMutex);
    m_Cancel = std::move(cancel);
}

void LuauScriptExecutor::RequestStop()
{
    m_StopRequested.store(true);
    {
        std::lock_guard<std::mutex> lock(m_CancelMutex);
        if (m_Cancel)
            m_Cancel();
    }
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

uint64_t LuauScriptExecutor::CurrentRun(const NodeExecutionContext& context) const
{
    return context.executor && context.executor->OwnsActiveRun() ? m_Run : 0;
}

std::string LuauScriptExecutor::FindScriptFile(const NodeExecutionContext& context, const std::string& script)
{
    static const std::string kNone;
    const std::string& flowDirectory = context.flow ? context.flow->directory : kNone;
    const std::string& flowsDirectory = context.flowsDir ? *context.flowsDir : kNone;
    const uint64_t run = CurrentRun(context);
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

void LuauScriptExecutor::Interrupt(lua_State* L, int gc)
{
    LuauScriptExecutor* executor = FromState(L);
    if (gc < 0 && executor && executor->m_StopRequested.load())
        RaiseInterrupted(L);
}

void LuauScriptExecutor::RaiseInterrupted(lua_State* L)
{
    luaL_error(L, "%s", kInterruptedMessage);
    std::terminate(); // luaL_error does not return
}

bool LuauScriptExecutor::IsSandboxed(const NodeExecutionContext& context)
{
    return !(context.config && context.config->m_DisableDirectorySandboxing.load());
}

std::string LuauScriptExecutor::ResolveFlowFilePath(const NodeExecutionContext& context, const std::string& path,
                                                    bool forWriting)
{
    namespace fs = std::filesystem;
    // The flow's directory is the one it was opened from, never one named after the flow.
    if (!context.flowsDir || context.flowsDir->empty() || !context.flow || context.flow->directory.empty())
        return "";
    const fs::path base(context.flow->directory);
    const fs::path normal = fs::path(path).lexically_normal();
    std::error_code error;

    if (IsSandboxed(context))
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

bool LuauScriptExecutor::IsEngineOwnedFile(const NodeExecutionContext& context, const std::string& resolved)
{
    if (!context.flow)
        return false;
    return FlowStore::IsEngineOwnedFile(context.flow->directory, context.flow->file, resolved);
}

Status LuauScriptExecutor::CheckReady(const NodeExecutionContext& context)
{
    if (!EnsureOpen())
        return Status::Failure("VM not initialized");
    if (!context.sessionState)
        return Status::Failure("SessionState not set");
    if (m_StopRequested.load())
        return Status::Failure(kInterruptedMessage);
    return Status::Ok();
}

Status LuauScriptExecutor::ExecuteFile(const NodeExecutionContext& context, const std::string& scriptPath,
                                       const std::map<std::string, std::string>& inputs,
                                       std::map<std::string, std::string>& outputs)
{
    if (Status ready = CheckReady(context); !ready)
    {
        // A file that cannot be read is reported first, as when it is read before anything else.
        struct stat identity
        {
        };
        if (::stat(scriptPath.c_str(), &identity) != 0)
            return Status::Failure("Failed to open script file: " + scriptPath);
        return ready;
    }
    lua_State* L = m_Vm->Thread();
    const int top = lua_gettop(L);
    if (Status pushed = PushScriptFile(context, scriptPath); !pushed)
    {
        lua_settop(L, top);
        return pushed;
    }
    return Run(context, inputs, outputs);
}

Status LuauScriptExecutor::PushScriptFile(const NodeExecutionContext& context, const std::string& scriptPath)
{
    lua_State* L = m_Vm->Thread();
    // A node in a loop runs its script many times: reading and compiling it each time would cost
    // far more than running it. Within a run the file is looked at once; otherwise one stat tells
    // whether it is the one loaded before.
    const uint64_t run = CurrentRun(context);
    auto loaded = m_LoadedScripts.find(scriptPath);
    if (loaded != m_LoadedScripts.end() && run != 0 && loaded->second.checkedInRun == run)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loaded->second.function);
        return Status::Ok();
    }
    struct stat identity
    {
    };
    if (::stat(scriptPath.c_str(), &identity) != 0)
        return Status::Failure("Failed to open script file: " + scriptPath);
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
            return Status::Ok();
        }
        luaL_unref(L, LUA_REGISTRYINDEX, known.function);
        m_LoadedScripts.erase(loaded);
    }

    std::string script;
    if (!ReadRegularFile(scriptPath, kMaxFileBytes, script))
        return Status::Failure("Failed to open script file: " + scriptPath);
    const std::string code = Luau::compile(script);
    if (luau_load(L, "script", code.data(), code.size(), 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        return Status::Failure(message ? message : "Failed to load script");
    }
    lua_pushvalue(L, -1);
    current.function = luaL_ref(L, LUA_REGISTRYINDEX);
    current.checkedInRun = run;
    m_LoadedScripts[scriptPath] = current;
    return Status::Ok();
}

Status LuauScriptExecutor::Execute(const NodeExecutionContext& context, const std::string& script,
                                   const std::map<std::string, std::string>& inputs,
                                   std::map<std::string, std::string>& outputs)
{
    if (Status ready = CheckReady(context); !ready)
        return ready;
    lua_State* L = m_Vm->Thread();
    const std::string code = Luau::compile(script);
    if (luau_load(L, "script", code.data(), code.size(), 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        Status failed = Status::Failure(message ? message : "Failed to load script");
        lua_pop(L, 1);
        return failed;
    }
    return Run(context, inputs, outputs);
}

Status LuauScriptExecutor::Run(const NodeExecutionContext& context, const std::map<std::string, std::string>& inputs,
                               std::map<std::string, std::string>& outputs)
{
    lua_State* L = m_Vm->Thread();
    StoreRegistryEntry();
    m_Vm->RestoreThreadGlobals();
    // The cap holds while the script runs; the host's own work on the machine around it (inputs,
    // outputs, a collection) is never refused, since a memory error there would be unprotected.
    // A script started from another one's binding hands the cap back as it found it.
    const int64_t megabytes =
        context.config ? context.config->m_ScriptMemoryLimitMB.load() : ConfigManager::kDefaultScriptMemoryLimitMB;
    const size_t cap = static_cast<size_t>(megabytes) << 20;
    struct LimitScope
    {
        ScriptVm& vm;
        size_t enclosing;
        ~LimitScope() { vm.SetMemoryLimit(enclosing); }
    } limitScope{*m_Vm, m_Vm->MemoryLimit()};
    m_Vm->SetMemoryLimit(0);
    // LuaJIT does not collect when an allocation fails: garbage a script left near the cap (one
    // that caught "not enough memory", say) is collected before the next script, protected from
    // errors of finalizers.
    if (m_Vm->MemoryInUse() > cap / 2)
        lua_cpcall(
            L, [](lua_State* state) { return lua_gc(state, LUA_GCCOLLECT, 0), 0; }, nullptr);
    // A script runs in the thread's globals, also when an earlier run of the same loaded function
    // gave it other ones (setfenv).
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfenv(L, -2);

    // A script started inside another one's binding (triggerWorkflow) must leave the outer
    // script's stack and its inputs and outputs as they were.
    const int base = lua_gettop(L) - 1; // below the function
    const bool nested = m_Context != nullptr;
    if (nested)
    {
        lua_getfield(L, LUA_GLOBALSINDEX, "inputs");
        lua_getfield(L, LUA_GLOBALSINDEX, "outputs");
        lua_pushvalue(L, base + 1);
        lua_remove(L, base + 1); // stack: base | inputs outputs function
    }
    // The bindings work on this call's context until it returns, then on the enclosing call's.
    struct ContextScope
    {
        const NodeExecutionContext*& current;
        const NodeExecutionContext* enclosing;
        ContextScope(const NodeExecutionContext*& c, const NodeExecutionContext& context) : current(c), enclosing(c)
        {
            current = &context;
        }
        ~ContextScope() { current = enclosing; }
    } scope(m_Context, context);
    const auto finish = [&](Status result) {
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

    m_Vm->SetMemoryLimit(cap);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    m_Vm->SetMemoryLimit(0);
    if (status != 0)
    {
        const int type = lua_type(L, -1);
        return finish(Status::Failure(type == LUA_TSTRING || type == LUA_TNUMBER ? luau_tolstring(L, -1, nullptr)
                                                                                 : "Script execution failed"));
    }
    lua_settop(L, nested ? base + 2 : base);

    lua_getfield(L, LUA_GLOBALSINDEX, "outputs");
    if (lua_istable(L, -1))
    {
        ForEachTextEntry(
            L, -1, [&outputs](std::string key, std::string value) { outputs[std::move(key)] = std::move(value); });
    }
    return finish(Status::Ok());
}
