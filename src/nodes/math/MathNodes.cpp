#include "nodes/math/MathNodes.h"

#include "nodes/math/ConversionNodes.h"
#include "nodes/math/MathBinaryNodes.h"
#include "nodes/math/MathUnaryNodes.h"
#include "nodes/math/ValueNodes.h"

std::vector<BuiltinNodeEntry> MathNodeEntries()
{
    return {
        MakeBuiltinNodeEntry<IntegerNodeType>(),         MakeBuiltinNodeEntry<FloatNodeType>(),
        MakeBuiltinNodeEntry<BooleanNodeType>(),         MakeBuiltinNodeEntry<MathAbsIntegerNodeType>(),
        MakeBuiltinNodeEntry<MathAbsFloatNodeType>(),    MakeBuiltinNodeEntry<MathSqrtNodeType>(),
        MakeBuiltinNodeEntry<MathPowNodeType>(),         MakeBuiltinNodeEntry<MathCeilNodeType>(),
        MakeBuiltinNodeEntry<MathFloorNodeType>(),       MakeBuiltinNodeEntry<MathRoundNodeType>(),
        MakeBuiltinNodeEntry<MathRoundFloatNodeType>(),  MakeBuiltinNodeEntry<MathRoundIntegerNodeType>(),
        MakeBuiltinNodeEntry<MathLogNodeType>(),         MakeBuiltinNodeEntry<MathLog10NodeType>(),
        MakeBuiltinNodeEntry<MathExpNodeType>(),         MakeBuiltinNodeEntry<MathFmodNodeType>(),
        MakeBuiltinNodeEntry<MathHypotNodeType>(),       MakeBuiltinNodeEntry<MathMaxIntegerNodeType>(),
        MakeBuiltinNodeEntry<MathMinIntegerNodeType>(),  MakeBuiltinNodeEntry<MathMaxFloatNodeType>(),
        MakeBuiltinNodeEntry<MathMinFloatNodeType>(),    MakeBuiltinNodeEntry<MathAddNodeType>(),
        MakeBuiltinNodeEntry<MathSubNodeType>(),         MakeBuiltinNodeEntry<MathDivNodeType>(),
        MakeBuiltinNodeEntry<MathMulNodeType>(),         MakeBuiltinNodeEntry<MathModNodeType>(),
        MakeBuiltinNodeEntry<IntegerToStringNodeType>(), MakeBuiltinNodeEntry<FloatToStringNodeType>(),
        MakeBuiltinNodeEntry<BooleanToStringNodeType>(), MakeBuiltinNodeEntry<IntegerToFloatNodeType>(),
        MakeBuiltinNodeEntry<FloatToIntegerNodeType>(),
    };
}
