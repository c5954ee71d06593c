#include "nodes/data/CsvDocument.h"
#include "nodes/data/CsvNodeTypes.h"

namespace
{
NodeDefinition DescribeCsvReader(const char* type, const char* name, const char* inputPin)
{
    return {.type = type,
            .name = name,
            .category = "CSV",
            .inputs = {{inputPin, "string"}},
            .outputs = {{"Data", "json"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {100, 200, 150}};
}

bool ConvertCsvText(const std::string& text, std::string& json, std::string&)
{
    // The reader of the CSV files: a line break inside quotes stays in its cell, so the text
    // CsvToString writes reads back as the same table.
    CsvDocument document;
    document.ReadCsvText(text);
    json = CsvTableText(document, false);
    return true;
}

constexpr TextFormat kCsvText = {"CSV", &ConvertCsvText};
} // namespace

LoadCsvStringNodeType::LoadCsvStringNodeType() : BuiltinNode(kCsvText, "Csv", "CSV string is required") {}

StringToCsvNodeType::StringToCsvNodeType() : BuiltinNode(kCsvText, "String", "String is required") {}

NodeDefinition LoadCsvStringNodeType::Definition()
{
    return DescribeCsvReader("LoadCsvString", "Load CSV String", "Csv");
}

NodeDefinition StringToCsvNodeType::Definition() { return DescribeCsvReader("StringToCsv", "String to CSV", "String"); }
