/*
 * Gathers the data family's node classes, covering JSON, YAML, INI and CSV conversion, file access
 * and loops, into one list. A single function pairs a C++ class with the text passed to
 * MakeBuiltinNodeEntry, and the classes themselves come from the family's headers included here. A
 * new data node therefore needs its header and a line in that list; a class that is merely
 * compiled does not reach the function's callers.
 */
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

// Builds the vector afresh and returns it by value, so a caller owns its copy and can reorder or
// extend it without affecting another caller.
std::vector<BuiltinNodeEntry> DataNodeEntries()
{
    // The text does not follow the class name: IsTextValidJsonNodeType is listed as
    // "IsStringValidJson" and TextToJsonNodeType as "StringToJson". It repeats the `type` given in
    // the class's Definition(), as with "Foreach", "DoN" and "FileExists", so renaming a node
    // means changing both places.
    return {
        MakeBuiltinNodeEntry<IsTextValidJsonNodeType>("IsStringValidJson"),
        MakeBuiltinNodeEntry<FileExistsNodeType>("FileExists"),
        MakeBuiltinNodeEntry<GetFoldersInFolderNodeType>("GetFoldersInFolder"),
        MakeBuiltinNodeEntry<GetFilesInFolderNodeType>("GetFilesInFolder"),
        MakeBuiltinNodeEntry<GetFileChecksumNodeType>("GetFileChecksum"),
        MakeBuiltinNodeEntry<ForeachNodeType>("Foreach"),
        MakeBuiltinNodeEntry<DoNNodeType>("DoN"),
        MakeBuiltinNodeEntry<IniToStringNodeType>("IniToString"),
        MakeBuiltinNodeEntry<LoadCsvFileNodeType>("LoadCsvFile"),
        MakeBuiltinNodeEntry<CsvToStringNodeType>("CsvToString"),
        MakeBuiltinNodeEntry<JsonToStringNodeType>("JsonToString"),
        // JSON, YAML and INI text into data and back
        MakeBuiltinNodeEntry<TextToJsonNodeType>("StringToJson"),
        MakeBuiltinNodeEntry<LoadJsonStringNodeType>("LoadJsonString"),
        MakeBuiltinNodeEntry<LoadYamlStringNodeType>("LoadYamlString"),
        MakeBuiltinNodeEntry<StringToYamlNodeType>("StringToYaml"),
        MakeBuiltinNodeEntry<YamlToStringNodeType>("YamlToString"),
        MakeBuiltinNodeEntry<LoadIniStringNodeType>("LoadIniString"),
        MakeBuiltinNodeEntry<StringToIniNodeType>("StringToIni"),
        // files in the flow's sandbox
        MakeBuiltinNodeEntry<SaveToTextFileNodeType>("SaveToTextFile"),
        MakeBuiltinNodeEntry<SaveToJsonFileNodeType>("SaveToJsonFile"),
        MakeBuiltinNodeEntry<LoadTextFileNodeType>("LoadTextFile"),
        MakeBuiltinNodeEntry<LoadJsonFileNodeType>("LoadJsonFile"),
        MakeBuiltinNodeEntry<LoadYamlFileNodeType>("LoadYamlFile"),
        MakeBuiltinNodeEntry<LoadIniFileNodeType>("LoadIniFile"),
        MakeBuiltinNodeEntry<LoadCsvStringNodeType>("LoadCsvString"),
        MakeBuiltinNodeEntry<StringToCsvNodeType>("StringToCsv"),
        // collection loops
        MakeBuiltinNodeEntry<LoopJsonArrayNodeType>("LoopJsonArray"),
        MakeBuiltinNodeEntry<LoopJsonObjectNodeType>("LoopJsonObject"),
        MakeBuiltinNodeEntry<LoopYamlArrayNodeType>("LoopYamlArray"),
        MakeBuiltinNodeEntry<LoopCsvEntriesNodeType>("LoopCsvEntries"),
        MakeBuiltinNodeEntry<LoopIniCategoriesNodeType>("LoopIniCategories"),
        MakeBuiltinNodeEntry<LoopIniKeyValueNodeType>("LoopIniKeyValue"),
    };
}
