#include "nodes/data/DataNodes.h"

#include "nodes/data/CsvNodeTypes.h"
#include "nodes/data/FileQueryNodeTypes.h"
#include "nodes/data/IniToStringNodeType.h"
#include "nodes/data/JsonTextNodeTypes.h"
#include "nodes/data/LoopNodeTypes.h"

std::vector<BuiltinNodeEntry> DataNodeEntries()
{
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
    };
}
