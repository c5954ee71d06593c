#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "nodes/data/CsvDocument.h"
#include "nodes/data/CsvNodeTypes.h"

namespace
{
NodeDefinition DescribeCsvReader(const char* type, const char* name, const char* inputPin)
{
    return DescribeNodeType(type, name, "CSV", {{inputPin, "string"}}, {{"Data", "json"}, {"Success", "boolean"}},
                            {{"In", "execution"}}, {{"Out", "execution"}}, {100, 200, 150});
}
} // namespace

NodeDefinition LoadCsvStringNodeType::Definition()
{
    return DescribeCsvReader("LoadCsvString", "Load CSV String", "Csv");
}

NodeDefinition StringToCsvNodeType::Definition()
{
    return DescribeCsvReader("StringToCsv", "String to CSV", "String");
}

bool CsvTextNodeType::Execute(const NodeExecutionContext& context)
{
    if (!context.node)
        return false;
    const std::string text = context.GetInput(m_InputPin, "");
    if (text.empty())
    {
        context.SetOutput("Data", "");
        return Fail(context, m_EmptyMessage);
    }
    std::string json;
    try
    {
        // The reader of the CSV files: a line break inside quotes stays in its cell, so the text
        // CsvToString writes reads back as the same table.
        CsvDocument document;
        document.ReadCsvText(text);
        json = CsvTableText(document, false);
    }
    catch (const std::exception& exception)
    {
        context.SetOutput("Data", "");
        return Fail(context, std::string("Error: ") + exception.what());
    }
    Logger::Instance().LogFlow(LogLevelDebug, GetDefinition().type + ": Successfully parsed CSV");
    context.SetOutput("Data", json);
    OutputBoolean(context, "Success", true);
    return true;
}
