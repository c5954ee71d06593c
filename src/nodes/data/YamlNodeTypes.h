#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"
#include "engine/SandboxedFileNodeType.h"

// Parses a YAML text (its first document) and writes its content as compact JSON text. Throws
// YAML::Exception for what the YAML library refuses (syntax, nesting, alias bombs, a map key that
// is a sequence or a map) and std::exception for text that is not UTF-8.
std::string YamlTextToJsonText(const std::string& yaml);

// "LoadYamlString" and "StringToYaml": YAML text in, its content as JSON data out.
class YamlTextNodeType : public BuiltinNodeType
{
public:
    YamlTextNodeType(NodeDefinition definition, const char* inputPin, const char* emptyMessage)
        : BuiltinNodeType(std::move(definition)), m_InputPin(inputPin), m_EmptyMessage(emptyMessage)
    {
    }
    bool Execute(const NodeExecutionContext& context) override;

private:
    const char* m_InputPin;
    const char* m_EmptyMessage;
};

class LoadYamlStringNodeType : public YamlTextNodeType
{
public:
    LoadYamlStringNodeType() : YamlTextNodeType(Definition(), "Yaml", "YAML string is required") {}
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<LoadYamlStringNodeType>(registry); }
};

class StringToYamlNodeType : public YamlTextNodeType
{
public:
    StringToYamlNodeType() : YamlTextNodeType(Definition(), "String", "String is required") {}
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<StringToYamlNodeType>(registry); }
};

// JSON data in, YAML text out, as the YAML library's emitter writes it with its defaults.
class YamlToStringNodeType : public BuiltinNode<YamlToStringNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// A YAML file in the flow's sandbox, its content as JSON data.
class LoadYamlFileNodeType : public BuiltinNode<LoadYamlFileNodeType, SandboxedFileNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;

protected:
    void WriteFailureOutputs(const NodeExecutionContext& context) const override;
};
