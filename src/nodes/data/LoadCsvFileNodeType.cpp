#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/data/CsvDocument.h"
#include "nodes/data/CsvNodeTypes.h"

NodeDefinition LoadCsvFileNodeType::Definition()
{
    return DescribeNodeType("LoadCsvFile", "Load CSV File", "CSV", {{"Filename", "string"}},
                            {{"Data", "json"}, {"Success", "boolean"}}, {{"In", "execution"}}, {{"Out", "execution"}},
                            {100, 200, 150});
}

nlohmann::json CsvTableJson(const CsvDocument& document)
{
    const size_t columns = document.GetColumnCount();
    nlohmann::json rows = nlohmann::json::array();
    for (size_t row = 0; row < document.GetRowCount(); ++row)
    {
        nlohmann::json cells = nlohmann::json::array();
        for (size_t column = 0; column < columns; ++column)
            cells.push_back(document.GetCell(column, row));
        rows.push_back(std::move(cells));
    }
    nlohmann::json headers = nlohmann::json::array();
    for (size_t column = 0; column < columns; ++column)
        headers.push_back(document.GetColumnName(column));
    nlohmann::json table = nlohmann::json::object();
    table["headers"] = std::move(headers);
    table["rows"] = std::move(rows);
    return table;
}

void LoadCsvFileNodeType::WriteFailureOutputs(const NodeExecutionContext& context) const
{
    context.SetOutput("Data", "");
}

bool LoadCsvFileNodeType::Execute(const NodeExecutionContext& context)
{
    std::string path;
    if (!ResolvePathInput(context, "Filename", path))
        return false;

    std::string text;
    try
    {
        const nlohmann::json table = CsvTableJson(CsvDocument(path));
        // Bytes that are not UTF-8 (a file in a legacy encoding) become U+FFFD instead of failing.
        text = CompactJson(table);
    }
    catch (const std::exception& error)
    {
        return FailFile(context, std::string("Failed to read file: ") + error.what());
    }

    Logger::Instance().LogFlow(LogLevelDebug, "LoadCsvFile: Loaded from " + path);
    context.SetOutput("Success", "true");
    context.SetOutput("Data", text);
    return true;
}
