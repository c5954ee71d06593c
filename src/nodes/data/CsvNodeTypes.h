#pragma once

#include "engine/BuiltinNodeType.h"
#include "engine/SandboxedFileNodeType.h"

// Tables travel between the CSV nodes as JSON of the shape {"headers": [texts], "rows": [[cells]]}.

// Reads a CSV file from the flow's sandbox into that shape; every cell is a JSON string.
class LoadCsvFileNodeType : public BuiltinNode<LoadCsvFileNodeType, SandboxedFileNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;

protected:
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;
};

// Writes that shape as CSV text: a header line from "headers" when it is an array, then one line
// per row. Cells that hold the separator, a quote or a line break are quoted, so the text reads
// back as the same table.
class CsvToStringNodeType : public BuiltinNode<CsvToStringNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
