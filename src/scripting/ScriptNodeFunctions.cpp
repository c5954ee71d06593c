// Node functions: the built-in node types as functions of one global table per category, so a
// script can run a node type without placing a node, e.g. Math.add(2, 3).

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeRegistry.h"
#include "engine/NodeValues.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"
#include "scripting/LuauScriptExecutor.h"
#include "scripting/ScriptBindings.h"
#include "scripting/ScriptNodeFunctions.h"
#include "scripting/ScriptVm.h"

namespace
{
// Flow control, events and results make no sense outside a flow.
const std::set<std::string> kScriptExcludedNodeTypes = {
    "Branch",       "Sequence",        "Foreach", "DoN",    "ButtonEvent", "CronEvent",
    "MCPTriggered", "OpenAITriggered", "Success", "Failed", "TriggerFlow",
};

// The node every node-function call on this thread runs as, reset before each call, and the flow
// it runs in: an empty one, without links or a directory, so the node reads only its own
// properties, and a node type that works in a flow's directory fails in its own way.
thread_local FlowNode t_ScratchNode;
thread_local Flow t_ScratchFlow;

// Whole values become JSON integers, so 3 is stored as 3 and not as 3.0, while 2.5 stays a double.
nlohmann::json NumberJson(double value)
{
    int64_t integer = 0;
    // NaN fails the comparison and stays a double. Infinity equals its own truncation, so for it
    // and for whole values too large for int64_t the answer rests with DoubleToInteger.
    if (std::trunc(value) == value && DoubleToInteger(value, integer))
        return integer;
    return value;
}

// A table argument as a JSON object of its plain entries; nested tables become empty objects.
std::string TableJsonText(lua_State* L, int index)
{
    nlohmann::json object = nlohmann::json::object();
    // lua_next takes the previous key from the top of the stack, and nil starts the walk. The
    // index must be absolute, because a relative one would point elsewhere after this push.
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        std::string key;
        const int keyType = lua_type(L, -2);
        // Calling lua_tostring on a number key would turn it into a string in place and confuse
        // lua_next, so number keys are formatted from their value instead: {10, 20} gives
        // {"1":10,"2":20}.
        if (keyType == LUA_TSTRING)
            key = lua_tostring(L, -2);
        else if (keyType == LUA_TNUMBER)
            key = luau_numbertostring(lua_tonumber(L, -2));
        switch (lua_type(L, -1))
        {
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            object[key] = std::string(text, length);
            break;
        }
        case LUA_TNUMBER:
            object[key] = NumberJson(lua_tonumber(L, -1));
            break;
        case LUA_TBOOLEAN:
            object[key] = static_cast<bool>(lua_toboolean(L, -1));
            break;
        case LUA_TTABLE:
            // Not descending here also means that a table containing itself still comes to an end.
            object[key] = nlohmann::json::object();
            break;
        // Functions, userdata and the like add no entry at all, since object[key] is not touched.
        default:
            break;
        }
        // Drops the value but keeps the key, which the next lua_next call needs.
        lua_pop(L, 1);
    }
    return CompactJson(object);
}

// A script value as the text of an input pin of the given type.
std::string ArgumentText(lua_State* L, int index, const std::string& pinType)
{
    switch (lua_type(L, index))
    {
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER:
    {
        const double value = lua_tonumber(L, index);
        // Pins of other types get the number's own text, such as "2.5". For an integer pin, a
        // value that DoubleToInteger rejects is still cut to its whole part and written as number
        // text.
        if (pinType != "integer")
            return luau_numbertostring(value);
        int64_t integer = 0;
        return DoubleToInteger(value, integer) ? IntegerText(integer) : luau_numbertostring(std::trunc(value));
    }
    case LUA_TBOOLEAN:
        return BooleanText(lua_toboolean(L, index));
    case LUA_TTABLE:
        return TableJsonText(L, index);
    // Reached by a nil passed by position, which sets the pin to empty text. The named form in
    // CallNodeFunction skips nil before it gets here.
    default:
        return "";
    }
}

// The reverse of ArgumentText. It pushes exactly one value whatever the text holds, and the caller
// relies on that when it returns 1 or sets a field right after.
void PushOutputValue(lua_State* L, const std::string& text, const std::string& pinType)
{
    if (pinType == "boolean")
    {
        lua_pushboolean(L, text == "true" || text == "True" || text == "1");
        return;
    }
    if (pinType == "number" || pinType == "integer" || pinType == "float")
    {
        double value = 0;
        // Text that does not read as a number gives the script 0 rather than nil or an error.
        if (!ReadDouble(text, value))
            value = 0;
        lua_pushnumber(L, value);
        return;
    }
    PushString(L, text);
}

// Looks first for the value published in the session under the node's id, then for a node property
// named like the pin. An empty published value counts as none. The property map also holds the
// call's arguments, so an input with the same name can supply the result.
std::string OutputText(const SessionState* session, const FlowNode& node, const std::string& pin)
{
    if (session)
    {
        const std::string published = session->GetString(NodeOutputKey(node.id, pin), "");
        if (!published.empty())
            return published;
    }
    auto property = node.properties.find(pin);
    return property != node.properties.end() ? property->second : std::string();
}

// The one C function behind all node functions; its first upvalue, set by RegisterNodeFunctions,
// says which type to run. It turns the arguments into properties of the scratch node, executes the
// handler and pushes the outputs. Failures are raised as Lua errors, unlike the parsers, which
// return nil and a message.
int CallNodeFunction(lua_State* L)
{
    const std::string typeId = lua_tostring(L, lua_upvalueindex(1));
    LuauScriptExecutor& executor = RequireExecutor(L, "ScriptExecutor not available");
    const NodeExecutionContext& script = RequireContext(L, "ScriptExecutor not available");
    NodeRegistry* registry = executor.GetNodeRegistry();
    if (!registry)
        return luaL_error(L, "Node registry not available");
    const std::shared_ptr<const NodeDefinition> definition = registry->GetNodeDefinition(typeId);
    if (!definition)
        return luaL_error(L, "Node type not found: %s", typeId.c_str());
    const std::shared_ptr<BaseNodeType> handler = registry->GetExecutionHandler(typeId);
    if (!handler)
        return luaL_error(L, "Node handler not found: %s", typeId.c_str());

    FlowNode& node = t_ScratchNode;
    // The id is part of the session key under which OutputText looks for results, so it must stay
    // unchanged until the outputs are read.
    node.id = -1;
    node.type = typeId;
    node.x = 0;
    node.y = 0;
    node.properties.clear();

    const int arguments = lua_gettop(L);
    // A lone table means named arguments, read by pin name. A node that should receive a table as
    // its value needs it wrapped under the pin's name, or passed along with a second argument, in
    // which case it is turned into JSON text.
    if (arguments == 1 && lua_istable(L, 1))
    {
        for (const PinDefinition& pin : definition->inputs)
        {
            lua_getfield(L, 1, pin.name.c_str());
            // A missing field leaves the property unset instead of empty. lua_gettop gives the
            // absolute index that TableJsonText needs.
            if (!lua_isnil(L, -1))
                node.properties[pin.name] = ArgumentText(L, lua_gettop(L), pin.type);
            lua_pop(L, 1);
        }
    }
    else
    {
        // Surplus arguments are ignored and pins without an argument stay unset. Pins count from 0
        // and Lua arguments from 1.
        for (size_t i = 0; i < definition->inputs.size() && static_cast<int>(i) < arguments; ++i)
        {
            const PinDefinition& pin = definition->inputs[i];
            node.properties[pin.name] = ArgumentText(L, static_cast<int>(i) + 1, pin.type);
        }
    }

    std::string error;
    NodeExecutionContext context;
    context.node = &node;
    context.flow = &t_ScratchFlow;
    // The node shares the running script's session, so what it stores there is visible to the
    // script; the flow alone is swapped for the empty one.
    context.sessionState = script.sessionState;
    context.scriptExecutor = &executor;
    context.registry = registry;
    context.config = script.config;
    context.environment = script.environment;
    context.flowsDir = script.flowsDir;
    context.cacheDir = script.cacheDir;
    context.error = &error;
    if (!handler->Execute(context))
        return luaL_error(L, "Node execution failed: %s", error.empty() ? typeId.c_str() : error.c_str());

    const std::vector<PinDefinition>& outputs = definition->outputs;
    if (outputs.empty())
    {
        lua_pushnil(L);
        return 1;
    }
    // A single output is returned bare, so its value can be used directly in an expression;
    // several come back as one table keyed by pin name.
    if (outputs.size() == 1)
    {
        PushOutputValue(L, OutputText(context.sessionState, node, outputs[0].name), outputs[0].type);
        return 1;
    }
    lua_createtable(L, 0, static_cast<int>(outputs.size()));
    for (const PinDefinition& pin : outputs)
    {
        PushOutputValue(L, OutputText(context.sessionState, node, pin.name), pin.type);
        lua_setfield(L, -2, pin.name.c_str());
    }
    return 1;
}
} // namespace

std::string MakeNodeFunctionName(const std::string& typeId)
{
    std::string name = typeId;
    for (const char* prefix : {"Math", "String", "Crypto", "Git", "Semver", "OpenAI"})
    {
        // Matches at the start of the id only, case-sensitively and without regard to word ends:
        // "Stringify" would give "ify".
        if (name.rfind(prefix, 0) == 0)
        {
            name.erase(0, std::char_traits<char>::length(prefix));
            break;
        }
    }
    // The name is empty when the id is nothing but a prefix, hence the check before reading its
    // first letter.
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z')
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

void LuauScriptExecutor::RegisterNodeFunctions()
{
    if (!m_NodeRegistry || !m_Vm->IsOpen())
        return;
    StoreRegistryEntry();

    std::map<std::string, std::vector<std::string>> typesByCategory; // both in byte order
    for (const std::shared_ptr<const NodeDefinition>& definition : m_NodeRegistry->GetAllNodeDefinitions())
    {
        // A type without a handler is left out, as calling it could end only in an error.
        if (kScriptExcludedNodeTypes.count(definition->type) || !m_NodeRegistry->HasExecutionHandler(definition->type))
            continue;
        typesByCategory[definition->category].push_back(definition->type);
    }

    lua_State* L = m_Vm->Thread();
    for (const auto& [category, types] : typesByCategory)
    {
        // The thread's own globals only: a category must never land in a read-only library.
        PushString(L, category);
        lua_rawget(L, LUA_GLOBALSINDEX);
        // An existing table is kept and extended, so registering again overwrites functions in
        // place; any other value under that name is replaced.
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_newtable(L);
            PushString(L, category);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
        // When two types of a category shorten to the same name, the later one replaces the
        // earlier.
        for (const std::string& type : types)
        {
            const std::string name = MakeNodeFunctionName(type);
            PushString(L, name);
            PushString(L, type);
            // Takes the type id off the stack as the upvalue, leaving name and closure as the pair
            // lua_rawset stores.
            lua_pushcclosurek(L, CallNodeFunction, name.c_str(), 1, nullptr);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    Logger::Instance().Log(LogLevelInfo,
                           "Registered node functions for " + std::to_string(typesByCategory.size()) + " categories");
}
