/*
 * Builds the list of the math family's node types, pairing each type name with the class that
 * implements it. It gathers the value, unary, binary and conversion nodes from their separate
 * headers into one list.
 */
#include "nodes/math/MathNodes.h"

#include "nodes/math/ConversionNodes.h"
#include "nodes/math/MathBinaryNodes.h"
#include "nodes/math/MathUnaryNodes.h"
#include "nodes/math/ValueNodes.h"

// Returns a newly built vector on each call, so a caller can move or change its copy without
// affecting another.
std::vector<BuiltinNodeEntry> MathNodeEntries()
{
    // Each string repeats the .type that the class gives in its Definition(), as "MathPow" does
    // for MathPowNodeType. The compiler does not compare the two, so renaming a type means
    // changing both places. A new math node needs a row here as well as its class, because
    // declaring the class alone does not add it to this list.
    return {
        MakeBuiltinNodeEntry<IntegerNodeType>("Integer"),
        MakeBuiltinNodeEntry<FloatNodeType>("Float"),
        MakeBuiltinNodeEntry<BooleanNodeType>("Boolean"),
        MakeBuiltinNodeEntry<MathAbsIntegerNodeType>("MathAbsInteger"),
        MakeBuiltinNodeEntry<MathAbsFloatNodeType>("MathAbsFloat"),
        MakeBuiltinNodeEntry<MathSqrtNodeType>("MathSqrt"),
        MakeBuiltinNodeEntry<MathPowNodeType>("MathPow"),
        MakeBuiltinNodeEntry<MathCeilNodeType>("MathCeil"),
        MakeBuiltinNodeEntry<MathFloorNodeType>("MathFloor"),
        MakeBuiltinNodeEntry<MathRoundNodeType>("MathRound"),
        MakeBuiltinNodeEntry<MathRoundFloatNodeType>("MathRoundFloat"),
        MakeBuiltinNodeEntry<MathRoundIntegerNodeType>("MathRoundInteger"),
        MakeBuiltinNodeEntry<MathLogNodeType>("MathLog"),
        MakeBuiltinNodeEntry<MathLog10NodeType>("MathLog10"),
        MakeBuiltinNodeEntry<MathExpNodeType>("MathExp"),
        MakeBuiltinNodeEntry<MathFmodNodeType>("MathFmod"),
        MakeBuiltinNodeEntry<MathHypotNodeType>("MathHypot"),
        MakeBuiltinNodeEntry<MathMaxIntegerNodeType>("MathMaxInteger"),
        MakeBuiltinNodeEntry<MathMinIntegerNodeType>("MathMinInteger"),
        MakeBuiltinNodeEntry<MathMaxFloatNodeType>("MathMaxFloat"),
        MakeBuiltinNodeEntry<MathMinFloatNodeType>("MathMinFloat"),
        MakeBuiltinNodeEntry<MathAddNodeType>("MathAdd"),
        MakeBuiltinNodeEntry<MathSubNodeType>("MathSub"),
        MakeBuiltinNodeEntry<MathDivNodeType>("MathDiv"),
        MakeBuiltinNodeEntry<MathMulNodeType>("MathMul"),
        MakeBuiltinNodeEntry<MathModNodeType>("MathMod"),
        MakeBuiltinNodeEntry<IntegerToStringNodeType>("IntegerToString"),
        MakeBuiltinNodeEntry<FloatToStringNodeType>("FloatToString"),
        MakeBuiltinNodeEntry<BooleanToStringNodeType>("BooleanToString"),
        MakeBuiltinNodeEntry<IntegerToFloatNodeType>("IntegerToFloat"),
        MakeBuiltinNodeEntry<FloatToIntegerNodeType>("FloatToInteger"),
    };
}
