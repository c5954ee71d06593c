/*
 * Converts the content of a CSV file to the text of one JSON object with "headers" and "rows". The
 * constructor gives the loader base two functions: LoadCsvFile for the conversion and
 * CsvReadFailure for the message of a failed read. CsvTableText appends the JSON directly to a
 * string, without building a JSON tree first.
 */
#include "core/JsonCompact.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "nodes/data/CsvDocument.h"
#include "nodes/data/CsvNodeTypes.h"

NodeDefinition LoadCsvFileNodeType::Definition()
{
    return {.type = "LoadCsvFile",
            .name = "Load CSV File",
            .category = "CSV",
            .inputs = {{"Filename", "string"}},
            .outputs = {{"Data", "json"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {100, 200, 150}};
}

// Cells are written as JSON strings, numbers too: columns a and b with one row 1, x give
// {"headers":["a","b"],"rows":[["1","x"]]}.
std::string CsvTableText(const CsvDocument& document, bool replaceInvalid)
{
    // With no columns the width check must be skipped, since columns - 1 would wrap to the largest
    // size_t; each row is then written as [].
    const size_t columns = document.GetColumnCount();
    const size_t rows = document.GetRowCount();
    // Every row's width is checked before anything is written, so a short row is reported before
    // a bad byte, whichever comes first in the text.
    for (size_t row = 0; columns > 0 && row < rows; ++row)
        document.GetCell(columns - 1, row);
    std::string text = "{\"headers\":[";
    for (size_t column = 0; column < columns; ++column)
    {
        if (column > 0)
            text += ',';
        AppendJsonString(text, document.GetColumnName(column), replaceInvalid);
    }
    text += "],\"rows\":[";
    for (size_t row = 0; row < rows; ++row)
    {
        text += row > 0 ? ",[" : "[";
        for (size_t column = 0; column < columns; ++column)
        {
            if (column > 0)
                text += ',';
            AppendJsonString(text, document.GetCell(column, row), replaceInvalid);
        }
        text += ']';
    }
    text += "]}";
    return text;
}

namespace
{
std::string CsvReadFailure(const std::string&, RegularFileFailure failure, const std::string&)
{
    return std::string("Failed to read file: ") + CsvDocument::ReadFailureText(failure);
}

bool LoadCsvFile(std::string& content, std::string& value, std::string& problem)
{
    // A parse error and a short row found by CsvTableText both arrive as exceptions and leave as a
    // problem text.
    try
    {
        CsvDocument document;
        document.ReadCsvText(content);
        // Drops the raw text before the JSON is built, so the two are not held together. Nothing
        // below may read content.
        content = std::string();
        // Bytes that are not UTF-8 (a file in a legacy encoding) become U+FFFD instead of failing.
        value = CsvTableText(document, true);
        return true;
    }
    catch (const std::exception& error)
    {
        problem = std::string("Failed to read file: ") + error.what();
        return false;
    }
}
} // namespace

LoadCsvFileNodeType::LoadCsvFileNodeType() : BuiltinNode(FileFormat{&LoadCsvFile, &CsvReadFailure}) {}
