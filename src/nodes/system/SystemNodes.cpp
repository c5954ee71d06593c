#include "nodes/system/SystemNodes.h"

#include "nodes/system/CommandlineNodeType.h"
#include "nodes/system/ConsoleNodeType.h"
#include "nodes/system/CryptoNodeTypes.h"
#include "nodes/system/GetEnvironmentVariableNodeType.h"

std::vector<BuiltinNodeEntry> SystemNodeEntries()
{
    return {
        MakeBuiltinNodeEntry<ConsoleNodeType>("Console"),
        MakeBuiltinNodeEntry<CryptoGenerateRandomType>("CryptoGenerateRandom"),
        MakeBuiltinNodeEntry<CryptoHashType>("CryptoHash"),
        MakeBuiltinNodeEntry<CryptoHmacType>("CryptoHmac"),
        MakeBuiltinNodeEntry<CryptoSignType>("CryptoSign"),
        MakeBuiltinNodeEntry<CommandlineNodeType>("Commandline"),
        MakeBuiltinNodeEntry<GetEnvironmentVariableNodeType>("GetEnvironmentVariable"),
    };
}
