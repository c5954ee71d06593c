#include "nodes/openai/OpenAINodes.h"

#include "nodes/openai/DownloadImageNodeType.h"
#include "nodes/openai/OpenAIAudioNodeTypes.h"
#include "nodes/openai/OpenAIChatNodeTypes.h"
#include "nodes/openai/OpenAICompletionNodeTypes.h"
#include "nodes/openai/OpenAIConversationNodeTypes.h"
#include "nodes/openai/OpenAIFileNodeTypes.h"
#include "nodes/openai/OpenAIImageNodeTypes.h"
#include "nodes/openai/OpenAISettingsNodeTypes.h"

std::vector<BuiltinNodeEntry> OpenAINodeEntries()
{
    return {
        MakeBuiltinNodeEntry<SetApiKeyNodeType>(),
        MakeBuiltinNodeEntry<SetOrganizationNodeType>(),
        MakeBuiltinNodeEntry<SetProxyNodeType>(),
        MakeBuiltinNodeEntry<SetTimeoutNodeType>(),
        MakeBuiltinNodeEntry<SetAzureApiKeyNodeType>(),
        MakeBuiltinNodeEntry<ChatCompletionNodeType>(),
        MakeBuiltinNodeEntry<ChatCompletionAsyncNodeType>(),
        MakeBuiltinNodeEntry<CreateConversationNodeType>(),
        MakeBuiltinNodeEntry<AddUserMessageNodeType>(),
        MakeBuiltinNodeEntry<SetSystemMessageNodeType>(),
        MakeBuiltinNodeEntry<UpdateConversationNodeType>(),
        MakeBuiltinNodeEntry<GetLastResponseNodeType>(),
        MakeBuiltinNodeEntry<ExportConversationNodeType>(),
        MakeBuiltinNodeEntry<ImportConversationNodeType>(),
        MakeBuiltinNodeEntry<CompletionNodeType>(),
        MakeBuiltinNodeEntry<CompletionAsyncNodeType>(),
        MakeBuiltinNodeEntry<GenerateImageNodeType>(),
        MakeBuiltinNodeEntry<GenerateImageAsyncNodeType>(),
        MakeBuiltinNodeEntry<CreateImageEditNodeType>(),
        MakeBuiltinNodeEntry<CreateImageVariationNodeType>(),
        MakeBuiltinNodeEntry<DownloadImageNodeType>(),
        MakeBuiltinNodeEntry<CreateTranscriptionNodeType>(),
        MakeBuiltinNodeEntry<CreateTranslationNodeType>(),
        MakeBuiltinNodeEntry<CreateSpeechNodeType>(),
        MakeBuiltinNodeEntry<SaveSpeechToFileNodeType>(),
        MakeBuiltinNodeEntry<UploadFileNodeType>(),
        MakeBuiltinNodeEntry<ListFilesNodeType>(),
        MakeBuiltinNodeEntry<RetrieveFileNodeType>(),
        MakeBuiltinNodeEntry<DeleteFileNodeType>(),
        MakeBuiltinNodeEntry<DownloadFileNodeType>(),
    };
}
