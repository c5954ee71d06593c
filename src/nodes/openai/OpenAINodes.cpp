/*
 * Lists the OpenAI nodes as pairs of a type id, given as text, and the class that implements it,
 * given as a template argument. The list covers settings, chat, conversations, completions,
 * images, audio and files. Nothing is sent or stored here, and the code keeps no state between
 * calls.
 */
#include "nodes/openai/OpenAINodes.h"

#include "nodes/openai/DownloadImageNodeType.h"
#include "nodes/openai/OpenAIAudioNodeTypes.h"
#include "nodes/openai/OpenAIChatNodeTypes.h"
#include "nodes/openai/OpenAICompletionNodeTypes.h"
#include "nodes/openai/OpenAIConversationNodeTypes.h"
#include "nodes/openai/OpenAIFileNodeTypes.h"
#include "nodes/openai/OpenAIImageNodeTypes.h"
#include "nodes/openai/OpenAISettingsNodeTypes.h"

// Builds a new vector on each call and returns it by value, so a caller may reorder or extend its
// list without changing what the next caller gets.
std::vector<BuiltinNodeEntry> OpenAINodeEntries()
{
    // The id written here also stands in the type's own definition:
    // SetTimeoutNodeType::Definition, for example, has .type = "OpenAI_SetTimeout". ReportFailure
    // takes its prefix from the definition, so change both together, or errors will name another
    // id than the one listed. An Async variant is an entry and a class of its own beside the plain
    // one, so the choice between them is made by id.
    return {
        MakeBuiltinNodeEntry<SetApiKeyNodeType>("OpenAI_SetApiKey"),
        MakeBuiltinNodeEntry<SetOrganizationNodeType>("OpenAI_SetOrganization"),
        MakeBuiltinNodeEntry<SetProxyNodeType>("OpenAI_SetProxy"),
        MakeBuiltinNodeEntry<SetTimeoutNodeType>("OpenAI_SetTimeout"),
        MakeBuiltinNodeEntry<SetAzureApiKeyNodeType>("OpenAI_SetAzureApiKey"),
        MakeBuiltinNodeEntry<ChatCompletionNodeType>("OpenAI_ChatCompletion"),
        MakeBuiltinNodeEntry<ChatCompletionAsyncNodeType>("OpenAI_ChatCompletionAsync"),
        MakeBuiltinNodeEntry<CreateConversationNodeType>("OpenAI_CreateConversation"),
        MakeBuiltinNodeEntry<AddUserMessageNodeType>("OpenAI_AddUserMessage"),
        MakeBuiltinNodeEntry<SetSystemMessageNodeType>("OpenAI_SetSystemMessage"),
        MakeBuiltinNodeEntry<UpdateConversationNodeType>("OpenAI_UpdateConversation"),
        MakeBuiltinNodeEntry<GetLastResponseNodeType>("OpenAI_GetLastResponse"),
        MakeBuiltinNodeEntry<ExportConversationNodeType>("OpenAI_ExportConversation"),
        MakeBuiltinNodeEntry<ImportConversationNodeType>("OpenAI_ImportConversation"),
        MakeBuiltinNodeEntry<CompletionNodeType>("OpenAI_Completion"),
        MakeBuiltinNodeEntry<CompletionAsyncNodeType>("OpenAI_CompletionAsync"),
        MakeBuiltinNodeEntry<GenerateImageNodeType>("OpenAI_GenerateImage"),
        MakeBuiltinNodeEntry<GenerateImageAsyncNodeType>("OpenAI_GenerateImageAsync"),
        MakeBuiltinNodeEntry<CreateImageEditNodeType>("OpenAI_CreateImageEdit"),
        MakeBuiltinNodeEntry<CreateImageVariationNodeType>("OpenAI_CreateImageVariation"),
        MakeBuiltinNodeEntry<DownloadImageNodeType>("OpenAI_DownloadImage"),
        MakeBuiltinNodeEntry<CreateTranscriptionNodeType>("OpenAI_CreateTranscription"),
        MakeBuiltinNodeEntry<CreateTranslationNodeType>("OpenAI_CreateTranslation"),
        MakeBuiltinNodeEntry<CreateSpeechNodeType>("OpenAI_CreateSpeech"),
        MakeBuiltinNodeEntry<SaveSpeechToFileNodeType>("OpenAI_SaveSpeechToFile"),
        MakeBuiltinNodeEntry<UploadFileNodeType>("OpenAI_UploadFile"),
        MakeBuiltinNodeEntry<ListFilesNodeType>("OpenAI_ListFiles"),
        MakeBuiltinNodeEntry<RetrieveFileNodeType>("OpenAI_RetrieveFile"),
        MakeBuiltinNodeEntry<DeleteFileNodeType>("OpenAI_DeleteFile"),
        MakeBuiltinNodeEntry<DownloadFileNodeType>("OpenAI_DownloadFile"),
    };
}
