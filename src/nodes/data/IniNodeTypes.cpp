/*
 * Turns INI text or an INI file into JSON text for three nodes. Both routes configure a reader,
 * load the bytes into it, copy its sections and keys into a JSON object and write that out; they
 * differ in where the text comes from and how errors are worded. The string nodes share one
 * TextFormat, while the file node plugs its functions into FileLoaderNodeType.
 */
#include "nodes/data/IniNodeTypes.h"

#include <SimpleIni.h>
#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

namespace
{
const std::vector<int32_t> kIniColor = {200, 150, 100};

NodeDefinition DescribeIniReader(const char* type, const char* name, const char* inputPin)
{
    return {.type = type,
            .name = name,
            .category = "INI",
            .inputs = {{inputPin, "string"}},
            .outputs = {{"Data", "json"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = kIniColor};
}
} // namespace

NodeDefinition LoadIniStringNodeType::Definition()
{
    return DescribeIniReader("LoadIniString", "Load INI String", "Ini");
}

NodeDefinition StringToIniNodeType::Definition() { return DescribeIniReader("StringToIni", "String to INI", "String"); }

NodeDefinition LoadIniFileNodeType::Definition()
{
    return DescribeIniReader("LoadIniFile", "Load INI File", "Filename");
}

// Has to run before LoadData, because these settings govern how the text is parsed.
void ConfigureIniReader(CSimpleIniA& reader)
{
    reader.SetUnicode(true);
    reader.SetMultiKey(false);
    reader.SetMultiLine(false);
}

nlohmann::json IniReaderToJson(const CSimpleIniA& reader)
{
    nlohmann::json data = nlohmann::json::object();
    // The entries point at strings held by the reader, so it must stay alive during the walk; the
    // JSON object receives its own copies.
    CSimpleIniA::TNamesDepend sections;
    reader.GetAllSections(sections);
    for (const CSimpleIniA::Entry& section : sections)
    {
        nlohmann::json members = nlohmann::json::object();
        CSimpleIniA::TNamesDepend keys;
        reader.GetAllKeys(section.pItem, keys);
        for (const CSimpleIniA::Entry& key : keys)
        {
            if (const char* value = reader.GetValue(section.pItem, key.pItem, nullptr))
                members[key.pItem] = value;
        }
        // Stored outside the key loop, so a section without keys still appears, as an empty
        // object. For example, "[a]" followed by "x=1" and then "[b]" gives
        // {"a":{"x":"1"},"b":{}}.
        data[section.pItem] = std::move(members);
    }
    return data;
}

std::string IniReaderToJsonText(const CSimpleIniA& reader)
{
    // The strict writer: a name or value that is not UTF-8 is refused rather than altered.
    return IniReaderToJson(reader).dump();
}

namespace
{
bool ConvertIniText(const std::string& text, std::string& json, std::string& problem)
{
    CSimpleIniA reader;
    ConfigureIniReader(reader);
    // SimpleIni reports errors as negative codes; zero and positive results are successes.
    if (reader.LoadData(text.data(), text.size()) < 0)
    {
        problem = "Failed to parse INI data";
        return false;
    }
    json = IniReaderToJsonText(reader);
    return true;
}

// Ignores the path and reason, so a missing file and an unreadable one give the same message as a
// failed parse.
std::string IniReadFailure(const std::string&, RegularFileFailure, const std::string&)
{
    return "Failed to load INI file";
}

bool LoadIniFile(std::string& content, std::string& value, std::string& problem)
{
    try
    {
        CSimpleIniA reader;
        ConfigureIniReader(reader);
        if (reader.LoadData(content.data(), content.size()) < 0)
        {
            problem = "Failed to load INI file";
            return false;
        }
        value = IniReaderToJsonText(reader);
        return true;
    }
    catch (const std::exception& exception)
    {
        // Reached, for instance, when the strict writer refuses a name or value that is not UTF-8.
        problem = std::string("Failed to read file: ") + exception.what();
        return false;
    }
}

constexpr TextFormat kIniText = {"INI", &ConvertIniText};
} // namespace

// The pin name passed here must match the input pin declared in Definition().
LoadIniStringNodeType::LoadIniStringNodeType() : BuiltinNode(kIniText, "Ini", "INI string is required") {}

StringToIniNodeType::StringToIniNodeType() : BuiltinNode(kIniText, "String", "String is required") {}

LoadIniFileNodeType::LoadIniFileNodeType() : BuiltinNode(FileFormat{&LoadIniFile, &IniReadFailure}) {}
