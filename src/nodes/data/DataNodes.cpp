#include "nodes/data/DataNodes.h"

#include "nodes/data/CollectionLoopNodeTypes.h"
#include "nodes/data/CsvNodeTypes.h"
#include "nodes/data/FileQueryNodeTypes.h"
#include "nodes/data/IniNodeTypes.h"
#include "nodes/data/IniToStringNodeType.h"
#include "nodes/data/JsonStringNodeTypes.h"
#include "nodes/data/JsonTextNodeTypes.h"
#include "nodes/data/LoopNodeTypes.h"
#include "nodes/data/TextFileNodeTypes.h"
#include "nodes/data/YamlNodeTypes.h"

std::vector<BuiltinNodeEntry> DataNodeEntries()
{
    return {
        MakeBuiltinNodeEntry<IsTextValidJsonNodeType>(),
        MakeBuiltinNodeEntry<FileExistsNodeType>(),
        MakeBuiltinNodeEntry<GetFoldersInFolderNodeType>(),
        MakeBuiltinNodeEntry<GetFilesInFolderNodeType>(),
        MakeBuiltinNodeEntry<GetFileChecksumNodeType>(),
        MakeBuiltinNodeEntry<ForeachNodeType>(),
        MakeBuiltinNodeEntry<DoNNodeType>(),
        MakeBuiltinNodeEntry<IniToStringNodeType>(),
        MakeBuiltinNodeEntry<LoadCsvFileNodeType>(),
        MakeBuiltinNodeEntry<CsvToStringNodeType>(),
        MakeBuiltinNodeEntry<JsonToStringNodeType>(),
        // JSON, YAML and INI text into data and back
        MakeBuiltinNodeEntry<TextToJsonNodeType>(),
        MakeBuiltinNodeEntry<LoadJsonStringNodeType>(),
        MakeBuiltinNodeEntry<LoadYamlStringNodeType>(),
        MakeBuiltinNodeEntry<StringToYamlNodeType>(),
        MakeBuiltinNodeEntry<YamlToStringNodeType>(),
        MakeBuiltinNodeEntry<LoadIniStringNodeType>(),
        MakeBuiltinNodeEntry<StringToIniNodeType>(),
        // files in the flow's sandbox
        MakeBuiltinNodeEntry<SaveToTextFileNodeType>(),
        MakeBuiltinNodeEntry<SaveToJsonFileNodeType>(),
        MakeBuiltinNodeEntry<LoadTextFileNodeType>(),
        MakeBuiltinNodeEntry<LoadJsonFileNodeType>(),
        MakeBuiltinNodeEntry<LoadYamlFileNodeType>(),
        MakeBuiltinNodeEntry<LoadIniFileNodeType>(),
        MakeBuiltinNodeEntry<LoadCsvStringNodeType>(),
        MakeBuiltinNodeEntry<StringToCsvNodeType>(),
        // collection loops
        MakeBuiltinNodeEntry<LoopJsonArrayNodeType>(),
        MakeBuiltinNodeEntry<LoopJsonObjectNodeType>(),
        MakeBuiltinNodeEntry<LoopYamlArrayNodeType>(),
        MakeBuiltinNodeEntry<LoopCsvEntriesNodeType>(),
        MakeBuiltinNodeEntry<LoopIniCategoriesNodeType>(),
        MakeBuiltinNodeEntry<LoopIniKeyValueNodeType>(),
    };
}
