/*
 * Gathers the text, comparison, string operation and conversion nodes into one list of entries,
 * each pairing a node class with its type key. The list is built anew on each call and handed over
 * by value. A new node of this family needs its header included here and a row in the list.
 */
#include "nodes/text/TextNodes.h"

#include "nodes/text/JsonCompareNodes.h"
#include "nodes/text/StringCompareNode.h"
#include "nodes/text/StringConversionNodes.h"
#include "nodes/text/StringOperationNodes.h"
#include "nodes/text/TextNode.h"
#include "nodes/text/ValueCompareNodes.h"

std::vector<BuiltinNodeEntry> TextNodeEntries()
{
    // The key is the type identifier, not the class or display name: TextNodeType goes by
    // "String", and the node shown as "Concat" by "StringConcat". It has to stay equal to the type
    // given in the class's Definition.
    return {
        MakeBuiltinNodeEntry<TextNodeType>("String"),
        MakeBuiltinNodeEntry<StringCompareNodeType>("StringCompare"),
        MakeBuiltinNodeEntry<NumberCompareNodeType>("NumberCompare"),
        MakeBuiltinNodeEntry<DateTimeCompareUnixNodeType>("DateTimeCompareUnix"),
        MakeBuiltinNodeEntry<DateTimeCompareISONodeType>("DateTimeCompareISO"),
        MakeBuiltinNodeEntry<BooleanCompareNodeType>("BooleanCompare"),
        MakeBuiltinNodeEntry<ArrayCompareNodeType>("ArrayCompare"),
        MakeBuiltinNodeEntry<ObjectCompareNodeType>("ObjectCompare"),
        MakeBuiltinNodeEntry<StringConcatNodeType>("StringConcat"),
        MakeBuiltinNodeEntry<StringLeftNodeType>("StringLeft"),
        MakeBuiltinNodeEntry<StringRightNodeType>("StringRight"),
        MakeBuiltinNodeEntry<StringSubstringNodeType>("StringSubstring"),
        MakeBuiltinNodeEntry<StringSpecificCharNodeType>("StringSpecificChar"),
        MakeBuiltinNodeEntry<StringToIntegerNodeType>("StringToInteger"),
        MakeBuiltinNodeEntry<StringToFloatNodeType>("StringToFloat"),
        MakeBuiltinNodeEntry<StringToBooleanNodeType>("StringToBoolean"),
    };
}
