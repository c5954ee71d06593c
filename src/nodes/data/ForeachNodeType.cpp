/*
 * Steps through a JSON array or object one item per call, keeping its place in session state
 * between calls. A Start entry parses the collection, stores it with its size and position, and
 * falls through to emit the first item; other entries pick up the stored record. Once the position
 * reaches the size, one further call emits no item and marks the record complete.
 * HasMoreIterations reads that same record.
 */
#include <string>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"
#include "nodes/data/LoopNodeTypes.h"

NodeDefinition ForeachNodeType::Definition()
{
    return FlowControlLoopDefinition({.type = "Foreach",
                                      .name = "Foreach",
                                      .inputs = {{"Collection", "any"}},
                                      .outputs = {{"Key", "string"},
                                                  {"Index", "integer"},
                                                  {"Value", "any"},
                                                  {"IsFirst", "boolean"},
                                                  {"IsLast", "boolean"}}});
}

namespace
{
// The node's id is part of the key, so two Foreach nodes in one session keep separate positions.
std::string StateKey(int32_t nodeId) { return NodeStateKey("foreach", nodeId, "_state"); }
}

bool ForeachNodeType::ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry)
{
    SessionState& session = *context.sessionState;
    const std::string key = StateKey(context.node->id);
    Logger& logger = Logger::Instance();

    if (entry == LoopEntry::Start)
    {
        const std::string text = context.GetInput("Collection", "");
        if (text.empty())
            return Fail(context, "Collection is required");
        nlohmann::json collection;
        std::string parseError;
        if (!ParseJsonText(text, collection, parseError))
            return Fail(context, "Invalid JSON collection: " + parseError);

        nlohmann::json state = nlohmann::json::object();
        size_t size = 0;
        if (collection.is_array())
        {
            size = collection.size();
            state["type"] = "array";
            state["index"] = 0;
        }
        else if (collection.is_object())
        {
            // An object has no numeric positions, so its keys are copied into an array that the
            // position can index. The JSON library keeps object keys sorted: {"b":1,"a":2} is
            // visited as "a", then "b".
            nlohmann::json keys = nlohmann::json::array();
            for (auto it = collection.begin(); it != collection.end(); ++it)
                keys.push_back(it.key());
            size = keys.size();
            state["type"] = "object";
            state["keys"] = std::move(keys);
            state["keyIndex"] = 0;
        }
        else
            return Fail(context, "Collection must be an array or object");
        // Moved only after the size and keys have been taken from it, since the move leaves
        // `collection` without its content.
        state["collection"] = std::move(collection);
        state["mode"] = "iterating";
        state["size"] = size;
        session.SetJson(key, std::move(state));
        logger.LogFlow(LogLevelDebug, "Foreach: Initialized loop with " + std::to_string(size) + " items");
    }

    // The state is read and advanced where it is stored: copying it would copy the collection.
    nlohmann::json* state = session.FindJson(key);
    if (!IsIteratingRecord(state) || state->empty())
        return Fail(context, "Loop state not found or completed");
    nlohmann::json& loop = *state;
    const bool isArray = loop.at("type").get_ref<const std::string&>() == "array";
    const char* positionName = isArray ? "index" : "keyIndex";
    const int64_t size = loop.at("size").get<int64_t>();
    const int64_t position = loop.at(positionName).get<int64_t>();
    // False once the position equals the size. With two items, the calls see positions 0, 1 and 2;
    // the third has no item and only ends the loop. An empty collection gets there on the Start
    // call, with IsFirst and IsLast both true.
    const bool current = position >= 0 && position < size;

    std::string itemKey;
    // JSON text for "no item", which the closing call emits together with an empty Key.
    std::string value = "null";
    if (current)
    {
        const nlohmann::json& collection = loop.at("collection");
        const auto at = static_cast<size_t>(position);
        if (isArray)
            value = CompactJson(collection.at(at));
        else
        {
            itemKey = loop.at("keys").at(at).get<std::string>();
            value = CompactJson(collection.at(itemKey));
        }
    }
    context.SetOutput("Key", itemKey);
    OutputInteger(context, "Index", position);
    context.SetOutput("Value", value);
    OutputBoolean(context, "IsFirst", position == 0);
    OutputBoolean(context, "IsLast", position + 1 >= size);

    if (current)
    {
        // Advances past the item just emitted but leaves the mode alone, even after the last one.
        // With two items the second call stores 2 and the record still says "iterating", so the
        // body can run for that item before the closing call.
        loop[positionName] = position + 1;
        // The level is tested first to avoid building the message on every iteration when it would
        // not be logged.
        if (logger.GetLevel() >= LogLevelDebug)
            logger.LogFlow(LogLevelDebug,
                           "Foreach: Iteration " + std::to_string(position) + " of " + std::to_string(size));
    }
    else
    {
        loop["mode"] = "complete";
        logger.LogFlow(LogLevelDebug, "Foreach: Loop completed");
    }
    return true;
}

bool ForeachNodeType::HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const
{
    // Applies the same record test as ExecuteLoop, so the two agree on whether the loop is still
    // running.
    return IsIteratingRecord(sessionState.FindJson(StateKey(nodeId)));
}
