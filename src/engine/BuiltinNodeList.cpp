#include "engine/BuiltinNodeList.h"

#include "core/Logger.h"
#include "engine/EventNodeTypes.h"
#include "engine/FlowControlNodeTypes.h"
#include "engine/NodeRegistry.h"
#include "engine/SessionStateNodeTypes.h"

namespace
{
template <typename NodeTypeClass>
BuiltinNodeEntry Landed(const char* typeId)
{
    return {typeId, &NodeTypeClass::CreateDefinition,
            []() -> std::shared_ptr<BaseNodeType> { return std::make_shared<NodeTypeClass>(); }};
}

BuiltinNodeEntry Pending(const char* typeId)
{
    return {typeId, nullptr, nullptr};
}

std::vector<BuiltinNodeEntry>& MutableBuiltinNodeList()
{
    // The order is fixed: it decides the palette's category order. Each family replaces its
    // Pending entries when it joins the build: engine families here with
    // Landed<Class>, families of other libraries through ProvideBuiltinNodeType.
    static std::vector<BuiltinNodeEntry> list = {
        Landed<BranchNodeType>("Branch"),
        Landed<SequenceNodeType>("Sequence"),
        Landed<ButtonEventNodeType>("ButtonEvent"),
        Landed<CronEventNodeType>("CronEvent"),
        Landed<MCPTriggeredEventNodeType>("MCPTriggered"),
        Landed<OpenAITriggeredEventNodeType>("OpenAITriggered"),
        Landed<SessionStateSetNodeType>("SessionStateSet"),
        Landed<SessionStateGetNodeType>("SessionStateGet"),
        Landed<SessionStateDelNodeType>("SessionStateDel"),
        Pending("String"), // TextNodeType
        Pending("Console"), // ConsoleNodeType
        Pending("Integer"), // IntegerNodeType
        Pending("Float"), // FloatNodeType
        Pending("StringCompare"), // StringCompareNodeType
        Pending("NumberCompare"), // NumberCompareNodeType
        Pending("DateTimeCompareUnix"), // DateTimeCompareUnixNodeType
        Pending("DateTimeCompareISO"), // DateTimeCompareISONodeType
        Pending("BooleanCompare"), // BooleanCompareNodeType
        Pending("ArrayCompare"), // ArrayCompareNodeType
        Pending("ObjectCompare"), // ObjectCompareNodeType
        Pending("CryptoGenerateRandom"), // CryptoGenerateRandomType
        Pending("CryptoHash"), // CryptoHashType
        Pending("CryptoHmac"), // CryptoHmacType
        Pending("CryptoSign"), // CryptoSignType
        Pending("SaveToTextFile"), // SaveToTextFileNodeType
        Pending("SaveToJsonFile"), // SaveToJsonFileNodeType
        Pending("LoadTextFile"), // LoadTextFileNodeType
        Pending("LoadJsonFile"), // LoadJsonFileNodeType
        Pending("StringToJson"), // TextToJsonNodeType
        Pending("IsStringValidJson"), // IsTextValidJsonNodeType
        Pending("FileExists"), // FileExistsNodeType
        Pending("GetFoldersInFolder"), // GetFoldersInFolderNodeType
        Pending("GetFilesInFolder"), // GetFilesInFolderNodeType
        Pending("GetFileChecksum"), // GetFileChecksumNodeType
        Pending("GitInit"), // GitInitNodeType
        Pending("GitPull"), // GitPullNodeType
        Pending("GitAddFile"), // GitAddFileNodeType
        Pending("GitAddFiles"), // GitAddFilesNodeType
        Pending("GitAddFolder"), // GitAddFolderNodeType
        Pending("GitCommit"), // GitCommitNodeType
        Pending("GitPush"), // GitPushNodeType
        Pending("GitClone"), // GitCloneNodeType
        Pending("GitSubmoduleAdd"), // GitSubmoduleAddNodeType
        Pending("GitSubmoduleUpdate"), // GitSubmoduleUpdateNodeType
        Pending("GitSubmoduleSync"), // GitSubmoduleSyncNodeType
        Pending("GitSubmoduleInit"), // GitSubmoduleInitNodeType
        Pending("GitSubmoduleDeinit"), // GitSubmoduleDeinitNodeType
        Pending("Foreach"), // ForeachNodeType
        Pending("DoN"), // DoNNodeType
        Landed<TriggerFlowNodeType>("TriggerFlow"),
        Landed<SuccessNodeType>("Success"),
        Landed<FailedNodeType>("Failed"),
        Pending("Commandline"), // CommandlineNodeType
        Pending("GetEnvironmentVariable"), // GetEnvironmentVariableNodeType
        Pending("Boolean"), // BooleanNodeType
        Pending("MathAbsInteger"), // MathAbsIntegerNodeType
        Pending("MathAbsFloat"), // MathAbsFloatNodeType
        Pending("MathSqrt"), // MathSqrtNodeType
        Pending("MathPow"), // MathPowNodeType
        Pending("MathCeil"), // MathCeilNodeType
        Pending("MathFloor"), // MathFloorNodeType
        Pending("MathRound"), // MathRoundNodeType
        Pending("MathRoundFloat"), // MathRoundFloatNodeType
        Pending("MathRoundInteger"), // MathRoundIntegerNodeType
        Pending("MathLog"), // MathLogNodeType
        Pending("MathLog10"), // MathLog10NodeType, "Math"
        Pending("MathExp"), // MathExpNodeType
        Pending("MathFmod"), // MathFmodNodeType
        Pending("MathHypot"), // MathHypotNodeType
        Pending("MathMaxInteger"), // MathMaxIntegerNodeType
        Pending("MathMinInteger"), // MathMinIntegerNodeType
        Pending("MathMaxFloat"), // MathMaxFloatNodeType
        Pending("MathMinFloat"), // MathMinFloatNodeType
        Pending("MathAdd"), // MathAddNodeType
        Pending("MathSub"), // MathSubNodeType
        Pending("MathDiv"), // MathDivNodeType
        Pending("MathMul"), // MathMulNodeType
        Pending("MathMod"), // MathModNodeType
        Pending("StringConcat"), // StringConcatNodeType
        Pending("StringLeft"), // StringLeftNodeType
        Pending("StringRight"), // StringRightNodeType
        Pending("StringSubstring"), // StringSubstringNodeType
        Pending("StringSpecificChar"), // StringSpecificCharNodeType
        Pending("StringToInteger"), // StringToIntegerNodeType
        Pending("IntegerToString"), // IntegerToStringNodeType
        Pending("StringToFloat"), // StringToFloatNodeType
        Pending("FloatToString"), // FloatToStringNodeType
        Pending("StringToBoolean"), // StringToBooleanNodeType
        Pending("BooleanToString"), // BooleanToStringNodeType
        Pending("IntegerToFloat"), // IntegerToFloatNodeType
        Pending("FloatToInteger"), // FloatToIntegerNodeType
        Pending("LoadYamlString"), // LoadYamlStringNodeType
        Pending("LoadYamlFile"), // LoadYamlFileNodeType
        Pending("LoopYamlArray"), // LoopYamlArrayNodeType
        Pending("StringToYaml"), // StringToYamlNodeType
        Pending("YamlToString"), // YamlToStringNodeType
        Pending("LoadIniString"), // LoadIniStringNodeType
        Pending("LoadIniFile"), // LoadIniFileNodeType
        Pending("LoopIniCategories"), // LoopIniCategoriesNodeType
        Pending("LoopIniKeyValue"), // LoopIniKeyValueNodeType
        Pending("StringToIni"), // StringToIniNodeType
        Pending("IniToString"), // IniToStringNodeType
        Pending("LoadCsvString"), // LoadCsvStringNodeType
        Pending("LoadCsvFile"), // LoadCsvFileNodeType
        Pending("LoopCsvEntries"), // LoopCsvEntriesNodeType
        Pending("StringToCsv"), // StringToCsvNodeType
        Pending("CsvToString"), // CsvToStringNodeType
        Pending("LoadJsonString"), // LoadJsonStringNodeType
        Pending("LoopJsonArray"), // LoopJsonArrayNodeType
        Pending("LoopJsonObject"), // LoopJsonObjectNodeType
        Pending("JsonToString"), // JsonToStringNodeType
        Pending("SemverParse"), // SemverParseNodeType
        Pending("SemverValidate"), // SemverValidateNodeType
        Pending("SemverCompare"), // SemverCompareNodeType
        Pending("SemverGetMajor"), // SemverGetMajorNodeType
        Pending("SemverGetMinor"), // SemverGetMinorNodeType
        Pending("SemverGetPatch"), // SemverGetPatchNodeType
        Pending("SemverGetPrerelease"), // SemverGetPrereleaseNodeType
        Pending("SemverGetBuild"), // SemverGetBuildNodeType
        Pending("SemverIncrementMajor"), // SemverIncrementMajorNodeType
        Pending("SemverIncrementMinor"), // SemverIncrementMinorNodeType
        Pending("SemverIncrementPatch"), // SemverIncrementPatchNodeType
        Pending("SemverSetMajor"), // SemverSetMajorNodeType
        Pending("SemverSetMinor"), // SemverSetMinorNodeType
        Pending("SemverSetPatch"), // SemverSetPatchNodeType
        Pending("SemverSetPrerelease"), // SemverSetPrereleaseNodeType
        Pending("SemverSetBuild"), // SemverSetBuildNodeType
        Pending("SemverCheckRange"), // SemverCheckRangeNodeType
        Pending("SemverToString"), // SemverToStringNodeType
        Pending("OpenAI_SetApiKey"), // SetApiKeyNodeType
        Pending("OpenAI_SetOrganization"), // SetOrganizationNodeType
        Pending("OpenAI_SetProxy"), // SetProxyNodeType
        Pending("OpenAI_SetTimeout"), // SetTimeoutNodeType
        Pending("OpenAI_SetAzureApiKey"), // SetAzureApiKeyNodeType
        Pending("OpenAI_ChatCompletion"), // ChatCompletionNodeType
        Pending("OpenAI_ChatCompletionAsync"), // ChatCompletionAsyncNodeType
        Pending("OpenAI_CreateConversation"), // CreateConversationNodeType
        Pending("OpenAI_AddUserMessage"), // AddUserMessageNodeType
        Pending("OpenAI_SetSystemMessage"), // SetSystemMessageNodeType
        Pending("OpenAI_UpdateConversation"), // UpdateConversationNodeType
        Pending("OpenAI_GetLastResponse"), // GetLastResponseNodeType
        Pending("OpenAI_ExportConversation"), // ExportConversationNodeType
        Pending("OpenAI_ImportConversation"), // ImportConversationNodeType
        Pending("OpenAI_Completion"), // CompletionNodeType
        Pending("OpenAI_CompletionAsync"), // CompletionAsyncNodeType
        Pending("OpenAI_GenerateImage"), // GenerateImageNodeType
        Pending("OpenAI_GenerateImageAsync"), // GenerateImageAsyncNodeType
        Pending("OpenAI_CreateImageEdit"), // CreateImageEditNodeType
        Pending("OpenAI_CreateImageVariation"), // CreateImageVariationNodeType
        Pending("OpenAI_DownloadImage"), // DownloadImageNodeType
        Pending("OpenAI_CreateTranscription"), // CreateTranscriptionNodeType
        Pending("OpenAI_CreateTranslation"), // CreateTranslationNodeType
        Pending("OpenAI_CreateSpeech"), // CreateSpeechNodeType
        Pending("OpenAI_SaveSpeechToFile"), // SaveSpeechToFileNodeType
        Pending("OpenAI_UploadFile"), // UploadFileNodeType
        Pending("OpenAI_ListFiles"), // ListFilesNodeType
        Pending("OpenAI_RetrieveFile"), // RetrieveFileNodeType
        Pending("OpenAI_DeleteFile"), // DeleteFileNodeType
        Pending("OpenAI_DownloadFile"), // DownloadFileNodeType
    };
    return list;
}
}

const std::vector<BuiltinNodeEntry>& BuiltinNodeList()
{
    return MutableBuiltinNodeList();
}

void ProvideBuiltinNodeType(const std::string& typeId, void (*createDefinition)(NodeRegistry&),
                            std::shared_ptr<BaseNodeType> (*createHandler)())
{
    for (BuiltinNodeEntry& entry : MutableBuiltinNodeList())
    {
        if (entry.typeId == typeId)
        {
            entry.createDefinition = createDefinition;
            entry.createHandler = createHandler;
            return;
        }
    }
}

void RegisterBuiltinNodeList(NodeRegistry& registry)
{
    const std::vector<BuiltinNodeEntry>& list = BuiltinNodeList();
    for (const BuiltinNodeEntry& entry : list)
    {
        if (entry.IsAvailable())
            entry.createDefinition(registry);
    }
    for (const BuiltinNodeEntry& entry : list)
    {
        if (entry.IsAvailable())
            registry.RegisterExecutionHandler(entry.typeId, entry.createHandler());
    }
    Logger::Instance().Debug("Builtin node definitions and handlers registered");
}
