#include "nodes/text/TextNodes.h"

#include "nodes/text/JsonCompareNodes.h"
#include "nodes/text/StringCompareNode.h"
#include "nodes/text/StringConversionNodes.h"
#include "nodes/text/StringOperationNodes.h"
#include "nodes/text/TextNode.h"
#include "nodes/text/ValueCompareNodes.h"

std::vector<BuiltinNodeEntry> TextNodeEntries()
{
    return {
        MakeBuiltinNodeEntry<TextNodeType>(),
        MakeBuiltinNodeEntry<StringCompareNodeType>(),
        MakeBuiltinNodeEntry<NumberCompareNodeType>(),
        MakeBuiltinNodeEntry<DateTimeCompareUnixNodeType>(),
        MakeBuiltinNodeEntry<DateTimeCompareISONodeType>(),
        MakeBuiltinNodeEntry<BooleanCompareNodeType>(),
        MakeBuiltinNodeEntry<ArrayCompareNodeType>(),
        MakeBuiltinNodeEntry<ObjectCompareNodeType>(),
        MakeBuiltinNodeEntry<StringConcatNodeType>(),
        MakeBuiltinNodeEntry<StringLeftNodeType>(),
        MakeBuiltinNodeEntry<StringRightNodeType>(),
        MakeBuiltinNodeEntry<StringSubstringNodeType>(),
        MakeBuiltinNodeEntry<StringSpecificCharNodeType>(),
        MakeBuiltinNodeEntry<StringToIntegerNodeType>(),
        MakeBuiltinNodeEntry<StringToFloatNodeType>(),
        MakeBuiltinNodeEntry<StringToBooleanNodeType>(),
    };
}
