#include "engine/NodeValues.h"
#include "nodes/data/CsvNodeTypes.h"

NodeDefinition CsvToStringNodeType::Definition()
{
    return {.type = "CsvToString",
            .name = "CSV to String",
            .category = "CSV",
            .inputs = {{"Data", "json"}},
            .outputs = {{"String", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {100, 200, 150}};
}

namespace
{
// RFC 4180: a cell holding the separator, a quote or a line break goes in quotes, its quotes doubled.
// So does a first cell that begins with U+FEFF, which a reader would take for the encoding's
// signature at the start of the text and drop.
void AppendCell(std::string& out, const std::string& cell, char separator)
{
    const bool leadsWithMark = out.empty() && cell.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    if (!leadsWithMark && cell.find_first_of(special) == std::string::npos)
    {
        out += cell;
        return;
    }
    out.push_back('"');
    for (char byte : cell)
    {
        if (byte == '"')
            out.push_back('"');
        out.push_back(byte);
    }
    out.push_back('"');
}

std::string CellText(const nlohmann::json& cell)
{
    return cell.is_string() ? cell.get<std::string>() : CompactJson(cell);
}
} // namespace

void AppendCsvLine(std::string& out, const std::vector<std::string>& cells, char separator)
{
    // A line holding one empty cell would read back as an empty line.
    if (cells.size() == 1 && cells.front().empty())
    {
        out += "\"\"\n";
        return;
    }
    for (size_t i = 0; i < cells.size(); ++i)
    {
        if (i > 0)
            out.push_back(separator);
        AppendCell(out, cells[i], separator);
    }
    out.push_back('\n');
}

bool CsvToStringNodeType::WriteText(const nlohmann::json& value, std::string& out, std::string& problem) const
{
    if (!value.is_object() || !value.contains("rows") || !value["rows"].is_array())
    {
        problem = "Data must contain 'rows' array";
        return false;
    }
    const auto headers = value.find("headers");
    if (headers != value.end() && headers->is_array())
    {
        std::vector<std::string> names;
        for (const nlohmann::json& name : *headers)
            names.push_back(name.get<std::string>());
        AppendCsvLine(out, names);
    }
    for (const nlohmann::json& row : value["rows"])
    {
        if (!row.is_array())
            continue;
        std::vector<std::string> cells;
        cells.reserve(row.size());
        for (const nlohmann::json& cell : row)
            cells.push_back(CellText(cell));
        AppendCsvLine(out, cells);
    }
    return true;
}
