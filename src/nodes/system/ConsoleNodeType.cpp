/*
 * Turns one text into one flow-log line, taken from a linked node or from the node's own property.
 * Execute picks the route: an unlinked node reads "text", a linked String source goes through
 * ResolveStringNode, and any other source through FixedOutputOf. Both helpers work on the session
 * key of the source's "Output" pin, so they share state with whatever wrote it before. A missing
 * source or an empty text does not fail the node; it is logged as "(empty)".
 */
#include "nodes/system/ConsoleNodeType.h"

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

NodeDefinition ConsoleNodeType::Definition()
{
    return {.type = "Console",
            .name = "Console",
            .category = "Output",
            .inputs = {{.name = "Text",
                        .type = "string",
                        .editor = PinEditor::Text,
                        .property = "text",
                        .fieldId = "ConsoleTextInput"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 150, 100}};
}

namespace
{
// A node's value under the fixed pin name "Output": its session value, else its "output" property.
std::string FixedOutputOf(const NodeExecutionContext& context, const FlowNode& source)
{
    const std::string key = NodeOutputKey(source.id, "Output");
    // Contains is asked first so that an empty string stored in the session still wins over the
    // "output" property.
    if (context.sessionState->Contains(key))
        return context.sessionState->GetString(key, "");
    auto output = source.properties.find("output");
    return output != source.properties.end() ? output->second : std::string();
}

// The value of a String node, published as its output whether or not it has run.
std::string ResolveStringNode(const NodeExecutionContext& context, FlowNode& stringNode)
{
    std::string value;
    if (const FlowLink* input = context.FirstLinkInto(stringNode.id, "Input"))
    {
        // A link whose source cannot be found leaves the value empty; the node's own "text" is no
        // fallback while a link exists.
        if (const FlowNode* source = context.FindLinkedNode(input, false))
            value = FixedOutputOf(context, *source);
    }
    else
    {
        auto text = stringNode.properties.find("text");
        if (text != stringNode.properties.end())
            value = text->second;
    }
    // Session and property get the same value, the two places FixedOutputOf looks.
    context.sessionState->SetString(NodeOutputKey(stringNode.id, "Output"), value);
    stringNode.properties["output"] = value;
    return value;
}
}

bool ConsoleNodeType::Execute(const NodeExecutionContext& context)
{
    Logger& logger = Logger::Instance();

    std::string text;
    if (const FlowLink* link = context.FirstLinkInto(context.node->id, "Text"))
    {
        FlowNode* source = context.FindLinkedNode(link, false);
        if (!source)
        {
            logger.LogFlow(LogLevelInfo, "[Console] (empty)");
            return true;
        }
        text = source->type == "String" ? ResolveStringNode(context, *source) : FixedOutputOf(context, *source);
    }
    else
    {
        auto own = context.node->properties.find("text");
        if (own == context.node->properties.end())
        {
            logger.LogFlow(LogLevelInfo, "[Console] (empty)");
            return true;
        }
        text = own->second;
    }
    logger.LogFlow(LogLevelInfo, text.empty() ? std::string("[Console] (empty)") : "[Console] " + text);
    return true;
}
