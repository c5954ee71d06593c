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
class LoadIniStringNodeType : public BuiltinNode<LoadIniStringNodeType, TextToDataNodeType>
{
public:
    LoadIniStringNodeType();
    static NodeDefinition Definition();
};

class StringToIniNodeType : public BuiltinNode<StringToIniNodeType, TextToDataNodeType>
{
public:
    StringToIniNodeType();
    static NodeDefinition Definition();
};

// An INI file in the flow's sandbox, as INI data.
class LoadIniFileNodeType : public BuiltinNode<LoadIniFileNodeType, FileLoaderNodeType>
{
public:
    LoadIniFileNodeType();
    static NodeDefinition Definition();
};
