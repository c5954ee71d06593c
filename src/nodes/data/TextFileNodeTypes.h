#pragma once

#include <string>

#include "engine/SandboxedFileNodeType.h"
#include "nodes/data/FileLoaderNodeType.h"

// The whole file as text.
class LoadTextFileNodeType : public BuiltinNode<LoadTextFileNodeType, FileLoaderNodeType>
{
public:
    LoadTextFileNodeType();
    static NodeDefinition Definition();
};

// The file's one JSON value, as compact JSON text.
class LoadJsonFileNodeType : public BuiltinNode<LoadJsonFileNodeType, FileLoaderNodeType>
{
public:
    LoadJsonFileNodeType();
    static NodeDefinition Definition();
};

// Writes Content, or Data as JSON indented by four spaces, replacing the file's content. The new
// content goes to a temporary file that is renamed over the target, so a failed save leaves the
// old file as it was; missing parent directories are created and checked against the sandbox.
class SaveFileNodeType : public SandboxedFileNodeType
{
public:
    using SandboxedFileNodeType::SandboxedFileNodeType;
    bool Execute(const NodeExecutionContext& context) override;

protected:
    // The text to write, read from the inputs before the path is looked at. False, with the
    // failure's message, for inputs that cannot be saved.
    virtual bool ContentToSave(const NodeExecutionContext& context, std::string& content, std::string& error) const = 0;
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;
};

class SaveToTextFileNodeType : public BuiltinNode<SaveToTextFileNodeType, SaveFileNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool ContentToSave(const NodeExecutionContext& context, std::string& content, std::string& error) const override;
};

// An empty Data saves null, a Data that is JSON saves that value, any other text saves a JSON string;
// a Data holding a number beyond a double's range (1e400) fails.
class SaveToJsonFileNodeType : public BuiltinNode<SaveToJsonFileNodeType, SaveFileNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool ContentToSave(const NodeExecutionContext& context, std::string& content, std::string& error) const override;
};
