#pragma once

#include <string>

#include <SimpleIni.h>
#include <nlohmann/json.hpp>

#include "engine/BuiltinNodeType.h"
#include "nodes/data/FileLoaderNodeType.h"
#include "nodes/data/TextToDataNodeType.h"

// The INI reader every INI node uses: names compared without regard to case, UTF-8, one value
// per key (a repeated key replaces the value), no multi-line values, quotes kept in values.
void ConfigureIniReader(CSimpleIniA& reader);

// INI data: one object per section (keys before the first header form the section named ""),
// each mapping its keys to their values as strings.
nlohmann::json IniReaderToJson(const CSimpleIniA& reader);

// The same, written as compact JSON. Throws the JSON library's error for a name or value that is
// not UTF-8.
std::string IniReaderToJsonText(const CSimpleIniA& reader);

// "LoadIniString" and "StringToIni": INI text in, INI data out.
class IniTextNodeType : public TextToDataNodeType
{
public:
    using TextToDataNodeType::TextToDataNodeType;

protected:
    bool Convert(const std::string& text, std::string& json, std::string& problem) const override;
    const char* FormatName() const override { return "INI"; }
};

class LoadIniStringNodeType : public BuiltinNode<LoadIniStringNodeType, IniTextNodeType>
{
public:
    LoadIniStringNodeType() : BuiltinNode("Ini", "INI string is required") {}
    static NodeDefinition Definition();
};

class StringToIniNodeType : public BuiltinNode<StringToIniNodeType, IniTextNodeType>
{
public:
    StringToIniNodeType() : BuiltinNode("String", "String is required") {}
    static NodeDefinition Definition();
};

// An INI file in the flow's sandbox, as INI data.
class LoadIniFileNodeType : public BuiltinNode<LoadIniFileNodeType, FileLoaderNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Load(std::string& content, std::string& value, std::string& problem) const override;
    std::string ReadFailureMessage(const std::string& path, RegularFileFailure failure,
                                   const std::string& reason) const override;
};
