/*
 * Brings the node entries of all families together into one table in a fixed order.
 * BuiltinNodeOrder gives the order by type id, BuiltinNodeFamilies collects the entries, and
 * BuiltinNodeTable matches the two once, on its first call, and hands out the same table from then
 * on. Order and families are kept separately, so a type added to or removed from one has to be
 * changed in the other too, or the check in BuiltinNodeTable fails.
 */
#include "nodes/BuiltinNodes.h"

#include "core/Check.h"
#include "core/Logger.h"
#include "nodes/data/DataNodes.h"
#include "nodes/math/MathNodes.h"
#include "nodes/openai/OpenAINodes.h"
#include "nodes/semver/SemverNodes.h"
#include "nodes/system/SystemNodes.h"
#include "nodes/text/TextNodes.h"

// The list is built on the first call and shared by reference afterwards. Its order is independent
// of the families: "StringToJson" stands between the file types, far ahead of "JsonToString".
// Moving an id therefore changes the registration order without any change to the entry itself,
// and the ids must match those in the entries exactly.
const std::vector<std::string>& BuiltinNodeOrder()
{
    static const std::vector<std::string> order = {
        "Branch",
        "Sequence",
        "ButtonEvent",
        "CronEvent",
        "MCPTriggered",
        "OpenAITriggered",
        "SessionStateSet",
        "SessionStateGet",
        "SessionStateDel",
        "String",
        "Console",
        "Integer",
        "Float",
        "StringCompare",
        "NumberCompare",
        "DateTimeCompareUnix",
        "DateTimeCompareISO",
        "BooleanCompare",
        "ArrayCompare",
        "ObjectCompare",
        "CryptoGenerateRandom",
        "CryptoHash",
        "CryptoHmac",
        "CryptoSign",
        "SaveToTextFile",
        "SaveToJsonFile",
        "LoadTextFile",
        "LoadJsonFile",
        "StringToJson",
        "IsStringValidJson",
        "FileExists",
        "GetFoldersInFolder",
        "GetFilesInFolder",
        "GetFileChecksum",
        "GitInit",
        "GitPull",
        "GitAddFile",
        "GitAddFiles",
        "GitAddFolder",
        "GitCommit",
        "GitPush",
        "GitClone",
        "GitSubmoduleAdd",
        "GitSubmoduleUpdate",
        "GitSubmoduleSync",
        "GitSubmoduleInit",
        "GitSubmoduleDeinit",
        "Foreach",
        "DoN",
        "TriggerFlow",
        "Success",
        "Failed",
        "Commandline",
        "GetEnvironmentVariable",
        "Boolean",
        "MathAbsInteger",
        "MathAbsFloat",
        "MathSqrt",
        "MathPow",
        "MathCeil",
        "MathFloor",
        "MathRound",
        "MathRoundFloat",
        "MathRoundInteger",
        "MathLog",
        "MathLog10",
        "MathExp",
        "MathFmod",
        "MathHypot",
        "MathMaxInteger",
        "MathMinInteger",
        "MathMaxFloat",
        "MathMinFloat",
        "MathAdd",
        "MathSub",
        "MathDiv",
        "MathMul",
        "MathMod",
        "StringConcat",
        "StringLeft",
        "StringRight",
        "StringSubstring",
        "StringSpecificChar",
        "StringToInteger",
        "IntegerToString",
        "StringToFloat",
        "FloatToString",
        "StringToBoolean",
        "BooleanToString",
        "IntegerToFloat",
        "FloatToInteger",
        "LoadYamlString",
        "LoadYamlFile",
        "LoopYamlArray",
        "StringToYaml",
        "YamlToString",
        "LoadIniString",
        "LoadIniFile",
        "LoopIniCategories",
        "LoopIniKeyValue",
        "StringToIni",
        "IniToString",
        "LoadCsvString",
        "LoadCsvFile",
        "LoopCsvEntries",
        "StringToCsv",
        "CsvToString",
        "LoadJsonString",
        "LoopJsonArray",
        "LoopJsonObject",
        "JsonToString",
        "SemverParse",
        "SemverValidate",
        "SemverCompare",
        "SemverGetMajor",
        "SemverGetMinor",
        "SemverGetPatch",
        "SemverGetPrerelease",
        "SemverGetBuild",
        "SemverIncrementMajor",
        "SemverIncrementMinor",
        "SemverIncrementPatch",
        "SemverSetMajor",
        "SemverSetMinor",
        "SemverSetPatch",
        "SemverSetPrerelease",
        "SemverSetBuild",
        "SemverCheckRange",
        "SemverToString",
        "OpenAI_SetApiKey",
        "OpenAI_SetOrganization",
        "OpenAI_SetProxy",
        "OpenAI_SetTimeout",
        "OpenAI_SetAzureApiKey",
        "OpenAI_ChatCompletion",
        "OpenAI_ChatCompletionAsync",
        "OpenAI_CreateConversation",
        "OpenAI_AddUserMessage",
        "OpenAI_SetSystemMessage",
        "OpenAI_UpdateConversation",
        "OpenAI_GetLastResponse",
        "OpenAI_ExportConversation",
        "OpenAI_ImportConversation",
        "OpenAI_Completion",
        "OpenAI_CompletionAsync",
        "OpenAI_GenerateImage",
        "OpenAI_GenerateImageAsync",
        "OpenAI_CreateImageEdit",
        "OpenAI_CreateImageVariation",
        "OpenAI_DownloadImage",
        "OpenAI_CreateTranscription",
        "OpenAI_CreateTranslation",
        "OpenAI_CreateSpeech",
        "OpenAI_SaveSpeechToFile",
        "OpenAI_UploadFile",
        "OpenAI_ListFiles",
        "OpenAI_RetrieveFile",
        "OpenAI_DeleteFile",
        "OpenAI_DownloadFile",
    };
    return order;
}

// Builds all entries anew on each call and returns them by value, so the caller owns them and may
// move from them. BuiltinNodeTable needs this only once; code that just reads the entries is
// better served by that table.
std::vector<std::vector<BuiltinNodeEntry>> BuiltinNodeFamilies()
{
    // Moved in, not listed in braces: an initializer list would copy every entry once more.
    std::vector<std::vector<BuiltinNodeEntry>> families;
    // One slot for each family pushed below, so the outer vector does not have to grow; a new
    // family raises this number.
    families.reserve(7);
    families.push_back(EngineNodeEntries());
    families.push_back(MathNodeEntries());
    families.push_back(TextNodeEntries());
    families.push_back(DataNodeEntries());
    families.push_back(SemverNodeEntries());
    families.push_back(SystemNodeEntries());
    families.push_back(OpenAINodeEntries());
    return families;
}

// The reference stays valid for the life of the process, so callers may keep it or pointers into
// the table. Initialising a function's static is thread-safe in C++, so the lambda runs once even
// if several threads make the first call together.
const std::vector<BuiltinNodeEntry>& BuiltinNodeTable()
{
    // Lives as long as the process and is never torn down: its definitions are shared by every
    // registry, and freeing them all at exit only lengthened every short run.
    static const std::vector<BuiltinNodeEntry>& table = *new std::vector<BuiltinNodeEntry>([] {
        std::vector<std::string> problems;
        // The ids from BuiltinNodeOrder decide the positions, not the sequence in which the
        // families were collected. Mismatches come back as texts in problems.
        std::vector<BuiltinNodeEntry> entries =
            OrderBuiltinNodeEntries(BuiltinNodeOrder(), BuiltinNodeFamilies(), problems);
        // All mismatches are logged before the check, so one run names every id to correct and not
        // just the first.
        for (const std::string& problem : problems)
            Logger::Instance().Error("Built-in node table: " + problem);
        VESK_CHECK(problems.empty(), "the node families and BuiltinNodeOrder() disagree: see the error lines logged");
        return entries;
    }());
    return table;
}
