#pragma once

#include <string>

#include "engine/SandboxedFileNodeType.h"

// The nodes that load a whole file from the flow's sandbox and hand out what it holds on their
// first output, besides "Success": the file is read, the type turns its content into the
// output's value, and "<TypeId>: Loaded from <path>" goes to the debug log. A failure empties
// the output.
class FileLoaderNodeType : public SandboxedFileNodeType
{
public:
    explicit FileLoaderNodeType(NodeDefinition definition)
        : SandboxedFileNodeType(std::move(definition)), m_OutputPin(GetDefinition().outputs.at(0).name)
    {
    }

    bool Execute(const NodeExecutionContext& context) final;

protected:
    // The output's value from the file's content (which it may consume), or false with the
    // failure's message.
    virtual bool Load(std::string& content, std::string& value, std::string& problem) const = 0;
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;

private:
    std::string m_OutputPin;
};
