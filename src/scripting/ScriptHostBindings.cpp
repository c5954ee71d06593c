// The globals that give a script its run: SessionState, FlowFile, Logger, getEnv, triggerWorkflow
// and print.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/AtomicFile.h"
#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "engine/Flow.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowStore.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionState.h"
#include "scripting/LuauScriptExecutor.h"
#include "scripting/ScriptBindings.h"

namespace fs = std::filesystem;

namespace
{
// The wording FlowFile.list uses for a refused path; read and write raise kRefusedFilePath
// instead.
const char kRefusedListing[] = "Invalid path or path outside flow directory";

// Two steps can fail: there may be no running context, or a context without a session. luaL_error
// does not return, so callers get a reference to a real session. They call this before reading
// their arguments, so a missing session is reported ahead of a bad argument.
SessionState& RequireSession(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "SessionState not available");
    if (!context.sessionState)
        luaL_error(L, "SessionState not available");
    return *context.sessionState;
}

// ---- SessionState ---------------------------------------------------------------------------------

int SessionSet(lua_State* L)
{
    SessionState& session = RequireSession(L);
    const std::string key = CheckText(L, 1);
    // Values go in as text: set("n", 5) stores "5". A boolean, nil or table raises the argument
    // error from CheckText.
    session.SetString(key, CheckText(L, 2));
    return 0;
}

int SessionGet(lua_State* L)
{
    SessionState& session = RequireSession(L);
    // The fallback is an empty string, not nil, so a script needs SessionState.has to tell a
    // missing key from an empty value.
    PushString(L, session.GetString(CheckText(L, 1), ""));
    return 1;
}

int SessionDel(lua_State* L)
{
    SessionState& session = RequireSession(L);
    session.Remove(CheckText(L, 1));
    return 0;
}

int SessionHas(lua_State* L)
{
    SessionState& session = RequireSession(L);
    lua_pushboolean(L, session.Contains(CheckText(L, 1)));
    return 1;
}

// Whether the stored value holds the script value: equal for plain kinds, an element of a JSON
// array, or a member's string value of a JSON object.
bool StoredValueContains(lua_State* L, const SessionValue& stored, int arg)
{
    const int type = lua_type(L, arg);
    const bool textual = type == LUA_TSTRING || type == LUA_TNUMBER;
    std::string text;
    if (textual)
    {
        // The conversion rewrites a number on the stack as a string, so it works on a copy and the
        // script's argument keeps its type for the checks below. The text is copied out before the
        // pop.
        lua_pushvalue(L, arg);
        size_t length = 0;
        const char* characters = luau_tolstring(L, -1, &length);
        text.assign(characters, length);
        lua_pop(L, 1);
    }

    // Compared as text, so the number 5 matches a stored "5", while the string "5.0" does not.
    if (const auto* string = std::get_if<std::string>(&stored))
        return textual && *string == text;
    // Compared as numbers, so a numeric string counts too: "5.0" matches a stored 5, although the
    // texts differ.
    if (const auto* number = std::get_if<double>(&stored))
        return (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, arg))) &&
               lua_tonumber(L, arg) == *number;
    if (const auto* boolean = std::get_if<bool>(&stored))
        return type == LUA_TBOOLEAN && static_cast<bool>(lua_toboolean(L, arg)) == *boolean;

    // The plain kinds have returned by now, so JSON is expected here; std::get throws if the value
    // holds another alternative.
    const nlohmann::json& json = std::get<nlohmann::json>(stored);
    if (json.is_array())
    {
        for (const nlohmann::json& element : json)
        {
            // A number argument is tried as text here and as a number below, so 5 finds both "5"
            // and 5 in an array. The string "5" finds only the string element.
            if (textual && element.is_string() && element.get_ref<const std::string&>() == text)
                return true;
            if (type == LUA_TNUMBER && element.is_number() && element.get<double>() == lua_tonumber(L, arg))
                return true;
            if (type == LUA_TBOOLEAN && element.is_boolean() &&
                element.get<bool>() == static_cast<bool>(lua_toboolean(L, arg)))
                return true;
        }
        return false;
    }
    // Only string values directly in the object are compared, not its keys or nested values. For
    // {"a": "5", "b": 7} the number 5 matches through its text, but 7 does not.
    if (json.is_object() && textual)
    {
        for (const auto& member : json.items())
        {
            if (member.value().is_string() && member.value().get_ref<const std::string&>() == text)
                return true;
        }
    }
    return false;
}

int SessionContains(lua_State* L)
{
    SessionState& session = RequireSession(L);
    const std::string key = CheckText(L, 1);
    // The key is checked first, so Get is not reached for an absent one. A missing, nil or table
    // second argument matches nothing and gives false rather than an error.
    lua_pushboolean(L, session.Contains(key) && StoredValueContains(L, session.Get(key), 2));
    return 1;
}

// ---- FlowFile -------------------------------------------------------------------------------------

int FileExists(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "ScriptExecutor not available");
    const std::string resolved = LuauScriptExecutor::ResolveFlowFilePath(context, CheckText(L, 1));
    std::error_code error;
    // A refused path answers false here, where read and write raise an error. symlink_status looks
    // at the link itself, so a link with no target still exists. With the error code passed, a
    // failed lookup gives false instead of throwing.
    lua_pushboolean(L, !resolved.empty() && fs::exists(fs::symlink_status(resolved, error)));
    return 1;
}

int FileRead(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "ScriptExecutor not available");
    const std::string resolved = LuauScriptExecutor::ResolveFlowFilePath(context, CheckText(L, 1));
    if (resolved.empty())
        return luaL_error(L, kRefusedFilePath);
    std::string content;
    // The size limit is handed to the reader, and any failure it reports reaches the script under
    // this one message.
    if (!ReadRegularFile(resolved, LuauScriptExecutor::kMaxFileBytes, content))
        return luaL_error(L, "Failed to open file");
    PushString(L, content);
    return 1;
}

int FileWrite(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "ScriptExecutor not available");
    const std::string path = CheckText(L, 1);
    const std::string content = CheckText(L, 2);
    // A script that replaced flow.json or a record would break the flow's next run; refused
    // before any directory is made for it.
    const std::string target = LuauScriptExecutor::ResolveFlowFilePath(context, path);
    // An empty target is not refused yet: the resolve below, which may make directories, has the
    // final word on the path.
    if (!target.empty() && LuauScriptExecutor::IsEngineOwnedFile(context, target))
        return luaL_error(L, kEngineOwnedFile);
    const std::string resolved = LuauScriptExecutor::ResolveFlowFilePath(context, path, true);
    if (resolved.empty())
        return luaL_error(L, kRefusedFilePath);
    // Checked again because this second result, not the first, is the path that gets written.
    if (LuauScriptExecutor::IsEngineOwnedFile(context, resolved))
        return luaL_error(L, kEngineOwnedFile);
    // Written beside the target and renamed over it: a failed write leaves the old file as it was.
    if (!WriteFileAtomically(resolved, content))
        return luaL_error(L, "Failed to create file");
    // Failures raise errors, so a script gets true or an error from write, never false.
    lua_pushboolean(L, 1);
    return 1;
}

int FileList(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "ScriptExecutor not available");
    std::string directory;
    // With no argument or nil, the flow's own directory is listed and needs no resolving. A given
    // path goes through the same resolver as the other file functions.
    if (lua_isnoneornil(L, 1))
    {
        if (!context.flowsDir || context.flowsDir->empty() || !context.flow || context.flow->directory.empty())
            return luaL_error(L, "Flow context not available");
        directory = context.flow->directory;
    }
    else
    {
        directory = LuauScriptExecutor::ResolveFlowFilePath(context, CheckText(L, 1));
        if (directory.empty())
            return luaL_error(L, kRefusedListing);
    }
    std::error_code error;
    if (!fs::is_directory(directory, error))
        return luaL_error(L, "Path does not exist or is not a directory");

    lua_newtable(L);
    int index = 0;
    fs::directory_iterator it(directory, error);
    // The error is tested before the iterator is used, since opening the directory may already
    // have failed. Entries are bare names, subdirectories included but not entered, in whatever
    // order the file system gives them.
    for (; !error && it != fs::directory_iterator(); it.increment(error))
    {
        PushString(L, it->path().filename().string());
        lua_rawseti(L, -2, ++index);
    }
    // The loop also ends on a failure, so this test tells a complete listing from one cut short,
    // which is dropped.
    if (error)
        return luaL_error(L, "Error listing directory");
    return 1;
}

// ---- Logger, getEnv ---------------------------------------------------------------------------------

template <int Level>
int LogAt(lua_State* L)
{
    // A lua_CFunction is a plain function pointer with no room for a level, so the level is a
    // template argument and each Logger entry is its own instantiation.
    Logger::Instance().LogFlow(Level, CheckText(L, 1));
    return 0;
}

int GetEnv(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "ScriptExecutor not available");
    ConfigManager* settings = context.config;
    // The setting is read at each call, before the name is checked: with access off the answer is
    // nil whatever the arguments are.
    if (!settings || !settings->m_EnvAccess.load())
    {
        lua_pushnil(L);
        return 1;
    }
    const std::string name = CheckText(L, 1);
    std::string value;
    EnvironmentManager* environment = context.environment;
    // A name the flow environment holds hides the process variable even when its value is empty:
    // with X empty here and X=abc in the process, the result is nil.
    if (environment && environment->Has(name))
        value = environment->Get(name, "");
    else if (const char* process = std::getenv(name.c_str()))
        value = process;
    // An empty value and an unset variable both come back as nil.
    if (value.empty())
        lua_pushnil(L);
    else
        PushString(L, value);
    return 1;
}

// ---- triggerWorkflow ----------------------------------------------------------------------------------

int TriggerWorkflow(lua_State* L)
{
    const NodeExecutionContext& context = RequireContext(L, "FlowExecutor not available");
    FlowExecutor* flowExecutor = context.executor;
    if (!flowExecutor)
        return luaL_error(L, "FlowExecutor not available");
    if (!context.flowsDir || context.flowsDir->empty())
        return luaL_error(L, "Flows directory not set");
    const std::string flowId = CheckText(L, 1);
    // The id comes from the script and is used to locate a flow file, so it is checked before the
    // store loads anything. This and the checks above raise errors; later failures are returned as
    // false with a reason.
    if (!FlowStore::IsValidId(flowId))
        return luaL_error(L, "Invalid flow id '%s': a flow id must be a single directory name", flowId.c_str());

    const RunPaths paths{*context.flowsDir, context.cacheDir ? *context.cacheDir : std::string()};
    // A failure answers false and, as a second result, why: `local ok, err = triggerWorkflow(id)`.
    // Scripts that read only the boolean see what they always saw.
    const auto fail = [L](const std::string& error) {
        lua_pushboolean(L, 0);
        PushString(L, error);
        return 2;
    };
    // With the node types of its own nodes directory, as a headless run has them.
    const FlowStore store(paths.flowsDirectory);
    std::shared_ptr<Flow> flow = store.Load(flowId);
    if (!flow)
        return fail("Failed to load flow file: " + store.FileOf(flowId));
    // Inside a run this starts a nested run of the other flow, which returns its outcome: false
    // for a refusal, a failing node or a Failed node.
    const RunOutcome outcome = flowExecutor->ExecuteFlow(flow, paths);
    // The outcome's error text is preferred; failureReason is used when that text is empty.
    if (!outcome)
        return fail(!outcome.error.empty() ? outcome.error : outcome.failureReason);
    lua_pushboolean(L, 1);
    return 1;
}
} // namespace

LuauScriptExecutor& RequireExecutor(lua_State* L, const char* missingMessage)
{
    LuauScriptExecutor* executor = LuauScriptExecutor::FromState(L);
    // The message is passed as an argument to "%s", so a percent sign in it is not taken for a
    // format.
    if (!executor)
        luaL_error(L, "%s", missingMessage);
    return *executor;
}

const NodeExecutionContext& RequireContext(lua_State* L, const char* missingMessage)
{
    // The same message serves for a missing executor and a missing context, so the script cannot
    // tell the two apart.
    const NodeExecutionContext* context = RequireExecutor(L, missingMessage).CurrentContext();
    if (!context)
        luaL_error(L, "%s", missingMessage);
    return *context;
}

void SetGlobalFunction(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushcclosurek(L, function, name, 0, nullptr);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

void SetGlobalFunctions(lua_State* L, std::initializer_list<ScriptFunction> functions)
{
    for (const ScriptFunction& entry : functions)
        SetGlobalFunction(L, entry.name, entry.function);
}

void SetGlobalTable(lua_State* L, const char* table, std::initializer_list<ScriptFunction> functions)
{
    // The new table replaces any global of that name rather than adding to it. It stays just below
    // each function while its fields are set, and the last lua_setfield pops it, leaving the stack
    // as it was.
    lua_createtable(L, 0, 0);
    for (const ScriptFunction& entry : functions)
    {
        const std::string debugName = std::string(table) + "." + entry.name;
        lua_pushcclosurek(L, entry.function, debugName.c_str(), 0, nullptr);
        lua_setfield(L, -2, entry.name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, table);
}

int ScriptPrint(lua_State* L)
{
    std::string line;
    // Counting by the stack top keeps nil arguments: print(1, nil, true) logs 1, nil and true with
    // tabs between. A call with no arguments logs an empty line.
    for (int arg = 1, count = lua_gettop(L); arg <= count; ++arg)
    {
        if (arg > 1)
            line += '\t';
        switch (lua_type(L, arg))
        {
        case LUA_TSTRING:
        case LUA_TNUMBER:
        {
            // As in StoredValueContains, a copy is converted so that the argument itself stays a
            // number.
            lua_pushvalue(L, arg);
            size_t length = 0;
            const char* text = luau_tolstring(L, -1, &length);
            line.append(text, length);
            lua_pop(L, 1);
            break;
        }
        case LUA_TBOOLEAN:
            line += lua_toboolean(L, arg) ? "true" : "false";
            break;
        case LUA_TNIL:
            line += "nil";
            break;
        default:
            // Tables, functions and other kinds show only their type name; no __tostring
            // metamethod is called.
            line += luaL_typename(L, arg);
            break;
        }
    }
    Logger::Instance().LogFlow(LogLevelInfo, line);
    return 0;
}

// Installing needs no running context: the functions that depend on one look it up when called.
// The names given here are what scripts use, so renaming one breaks the scripts that call it.
void InstallHostBindings(lua_State* L)
{
    SetGlobalTable(L, "SessionState",
                   {{"set", SessionSet},
                    {"get", SessionGet},
                    {"del", SessionDel},
                    {"has", SessionHas},
                    {"contains", SessionContains}});
    SetGlobalFunction(L, "triggerWorkflow", TriggerWorkflow);
    SetGlobalTable(L, "FlowFile",
                   {{"read", FileRead}, {"write", FileWrite}, {"exists", FileExists}, {"list", FileList}});
    SetGlobalTable(L, "Logger",
                   {{"info", LogAt<LogLevelInfo>},
                    {"warn", LogAt<LogLevelWarn>},
                    {"error", LogAt<LogLevelError>},
                    {"debug", LogAt<LogLevelDebug>}});
    SetGlobalFunction(L, "getEnv", GetEnv);
}
