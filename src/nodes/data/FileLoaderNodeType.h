#pragma once

#include <string>

#include "engine/SandboxedFileNodeType.h"

// What one loader makes of a file: the output's value from the file's content (which it may
// consume), or false with the failure's message; and, where the format words it its own way, the
// message for a file that cannot be read.
struct FileFormat
{
    bool (*load)(std::string& content, std::string& value, std::string& problem);
    std::string (*readFailure)(const std::string& path, RegularFileFailure failure,
                               const std::string& reason) = nullptr;
};

// The nodes that load a whole file from the flow's sandbox and hand out what it holds on their
// first output, besides "Success": the file is read, the format turns its content into the
// output's value, and "<TypeId>: Loaded from <path>" goes to the debug log. A failure empties
// the output.
class FileLoaderNodeType : public SandboxedFileNodeType
{
public:
    FileLoaderNodeType(NodeDefinition definition, const FileFormat& format)
        : SandboxedFileNodeType(std::move(definition)),
          m_Format(format),
          m_OutputPin(GetDefinition().outputs.at(0).name)
    {
    }

    bool Execute(const NodeExecutionContext& context) final;

protected:
    std::string ReadFailureMessage(const std::string& path, RegularFileFailure failure,
                                   const std::string& reason) const override;
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;

private:
    FileFormat m_Format;
    std::string m_OutputPin;
};
