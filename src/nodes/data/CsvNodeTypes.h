#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/BuiltinNodeType.h"
#include "nodes/data/DataToTextNodeType.h"
#include "nodes/data/FileLoaderNodeType.h"
#include "nodes/data/TextToDataNodeType.h"

class CsvDocument;

// Tables travel between the CSV nodes as JSON of the shape {"headers": [texts], "rows": [[cells]]},
// written here as compact JSON text straight from the document. Throws std::out_of_range for a
// data row shorter than the header row; bytes that are not UTF-8 become U+FFFD when
// replaceInvalid holds, otherwise throw the JSON library's type_error.
std::string CsvTableText(const CsvDocument& document, bool replaceInvalid);

// Appends one row of cells as a CSV line (RFC 4180 quoting), as CsvToString writes it; the
// separator must be neither a quote nor a line break.
void AppendCsvLine(std::string& out, const std::vector<std::string>& cells, char separator = ',');

// Reads a CSV file from the flow's sandbox into that shape; every cell is a JSON string.
class LoadCsvFileNodeType : public BuiltinNode<LoadCsvFileNodeType, FileLoaderNodeType>
{
public:
    LoadCsvFileNodeType();
    static NodeDefinition Definition();
};

// Writes that shape as CSV text: a header line from "headers" when it is an array, then one line
// per row. Cells that hold the separator, a quote or a line break are quoted, so the text reads
// back as the same table.
class CsvToStringNodeType : public BuiltinNode<CsvToStringNodeType, DataToTextNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool WriteText(const nlohmann::json& value, std::string& text, std::string& problem) const override;
    const char* TextName() const override { return "CSV"; }
};

// "LoadCsvString" and "StringToCsv": CSV text in, the table as JSON data out. Cells that are not
// UTF-8 fail the node rather than being altered.
class LoadCsvStringNodeType : public BuiltinNode<LoadCsvStringNodeType, TextToDataNodeType>
{
public:
    LoadCsvStringNodeType();
    static NodeDefinition Definition();
};

class StringToCsvNodeType : public BuiltinNode<StringToCsvNodeType, TextToDataNodeType>
{
public:
    StringToCsvNodeType();
    static NodeDefinition Definition();
};
