#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"
#include "nodes/data/FileLoaderNodeType.h"
#include "nodes/data/TextToDataNodeType.h"

// Parses a YAML text (its first document) and writes its content as compact JSON text. Throws
// YAML::Exception for what the YAML library refuses (syntax, nesting, alias bombs, a map key that
// is a sequence or a map) and std::exception for text that is not UTF-8.
std::string YamlTextToJsonText(const std::string& yaml);

// "LoadYamlString" and "StringToYaml": YAML text in, its content as JSON data out.
class LoadYamlStringNodeType : public BuiltinNode<LoadYamlStringNodeType, TextToDataNodeType>
{
public:
    LoadYamlStringNodeType();
    static NodeDefinition Definition();
};

class StringToYamlNodeType : public BuiltinNode<StringToYamlNodeType, TextToDataNodeType>
{
public:
    StringToYamlNodeType();
    static NodeDefinition Definition();
};

// JSON data in, YAML text out, as the YAML library's emitter writes it with its defaults.
class YamlToStringNodeType : public BuiltinNode<YamlToStringNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// A YAML file in the flow's sandbox, its content as JSON data.
class LoadYamlFileNodeType : public BuiltinNode<LoadYamlFileNodeType, FileLoaderNodeType>
{
public:
    LoadYamlFileNodeType();
    static NodeDefinition Definition();
};
