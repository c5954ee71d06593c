#include "nodes/system/SystemNodes.h"

#include "nodes/system/CommandlineNodeType.h"
#include "nodes/system/ConsoleNodeType.h"
#include "nodes/system/CryptoNodeTypes.h"
#include "nodes/system/GetEnvironmentVariableNodeType.h"
#include "nodes/system/GitRemoteNodeTypes.h"
#include "nodes/system/GitRepositoryNodeTypes.h"
#include "nodes/system/GitSubmoduleNodeTypes.h"

std::vector<BuiltinNodeEntry> SystemNodeEntries()
{
    return {
        MakeBuiltinNodeEntry<ConsoleNodeType>(),
        MakeBuiltinNodeEntry<CryptoGenerateRandomType>(),
        MakeBuiltinNodeEntry<CryptoHashType>(),
        MakeBuiltinNodeEntry<CryptoHmacType>(),
        MakeBuiltinNodeEntry<CryptoSignType>(),
        MakeBuiltinNodeEntry<GitInitNodeType>(),
        MakeBuiltinNodeEntry<GitPullNodeType>(),
        MakeBuiltinNodeEntry<GitAddFileNodeType>(),
        MakeBuiltinNodeEntry<GitAddFilesNodeType>(),
        MakeBuiltinNodeEntry<GitAddFolderNodeType>(),
        MakeBuiltinNodeEntry<GitCommitNodeType>(),
        MakeBuiltinNodeEntry<GitPushNodeType>(),
        MakeBuiltinNodeEntry<GitCloneNodeType>(),
        MakeBuiltinNodeEntry<GitSubmoduleAddNodeType>(),
        MakeBuiltinNodeEntry<GitSubmoduleUpdateNodeType>(),
        MakeBuiltinNodeEntry<GitSubmoduleSyncNodeType>(),
        MakeBuiltinNodeEntry<GitSubmoduleInitNodeType>(),
        MakeBuiltinNodeEntry<GitSubmoduleDeinitNodeType>(),
        MakeBuiltinNodeEntry<CommandlineNodeType>(),
        MakeBuiltinNodeEntry<GetEnvironmentVariableNodeType>(),
    };
}
