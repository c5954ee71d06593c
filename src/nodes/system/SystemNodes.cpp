/*
 * Builds the list that pairs each system node class with a text name, from console and
 * cryptography to Git, command line and environment variables. Including a header adds nothing by
 * itself: a class is in the list only through its own row.
 */
#include "nodes/system/SystemNodes.h"

#include "nodes/system/CommandlineNodeType.h"
#include "nodes/system/ConsoleNodeType.h"
#include "nodes/system/CryptoNodeTypes.h"
#include "nodes/system/GetEnvironmentVariableNodeType.h"
#include "nodes/system/GitRemoteNodeTypes.h"
#include "nodes/system/GitRepositoryNodeTypes.h"
#include "nodes/system/GitSubmoduleNodeTypes.h"

// Returned by value and built anew on each call, so entries a caller adds or removes do not show
// up in a later call.
std::vector<BuiltinNodeEntry> SystemNodeEntries()
{
    // GitSubmodulePassNodeType has no row, as it is the abstract base of the Update, Sync, Init
    // and Deinit types.
    return {
        MakeBuiltinNodeEntry<ConsoleNodeType>("Console"),
        MakeBuiltinNodeEntry<CryptoGenerateRandomType>("CryptoGenerateRandom"),
        MakeBuiltinNodeEntry<CryptoHashType>("CryptoHash"),
        MakeBuiltinNodeEntry<CryptoHmacType>("CryptoHmac"),
        MakeBuiltinNodeEntry<CryptoSignType>("CryptoSign"),
        MakeBuiltinNodeEntry<GitInitNodeType>("GitInit"),
        MakeBuiltinNodeEntry<GitPullNodeType>("GitPull"),
        MakeBuiltinNodeEntry<GitAddFileNodeType>("GitAddFile"),
        MakeBuiltinNodeEntry<GitAddFilesNodeType>("GitAddFiles"),
        MakeBuiltinNodeEntry<GitAddFolderNodeType>("GitAddFolder"),
        MakeBuiltinNodeEntry<GitCommitNodeType>("GitCommit"),
        MakeBuiltinNodeEntry<GitPushNodeType>("GitPush"),
        MakeBuiltinNodeEntry<GitCloneNodeType>("GitClone"),
        MakeBuiltinNodeEntry<GitSubmoduleAddNodeType>("GitSubmoduleAdd"),
        MakeBuiltinNodeEntry<GitSubmoduleUpdateNodeType>("GitSubmoduleUpdate"),
        MakeBuiltinNodeEntry<GitSubmoduleSyncNodeType>("GitSubmoduleSync"),
        MakeBuiltinNodeEntry<GitSubmoduleInitNodeType>("GitSubmoduleInit"),
        MakeBuiltinNodeEntry<GitSubmoduleDeinitNodeType>("GitSubmoduleDeinit"),
        MakeBuiltinNodeEntry<CommandlineNodeType>("Commandline"),
        MakeBuiltinNodeEntry<GetEnvironmentVariableNodeType>("GetEnvironmentVariable"),
    };
}
