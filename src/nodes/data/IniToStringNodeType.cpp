#include "nodes/data/IniToStringNodeType.h"

#include <SimpleIni.h>

#include "engine/NodeValues.h"

NodeDefinition IniToStringNodeType::Definition()
{
    return {.type = "IniToString",
            .name = "INI to String",
            .category = "INI",
            .inputs = {{"Data", "json"}},
            .outputs = {{"String", "string"}, {"Success", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 150, 100}};
}

namespace
{
bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// A name or value that the INI text could not hold as it stands: written out, it would start a
// new line, a new section or a comment, or move the key's end. Each returns the complaint, or "".
std::string SectionProblem(const std::string& section)
{
    if (HasLineBreak(section) || section.find(']') != std::string::npos)
        return "Section name '" + section + "' cannot contain a line break or ']'";
    return "";
}

std::string EntryProblem(const std::string& section, const std::string& key, const std::string& value)
{
    if (HasLineBreak(key) || key.find('=') != std::string::npos)
        return "Key '" + key + "' in section '" + section + "' cannot contain a line break or '='";
    if (!key.empty() && (key.front() == '[' || key.front() == ';' || key.front() == '#'))
        return "Key '" + key + "' in section '" + section + "' cannot start with '[', ';' or '#'";
    if (HasLineBreak(value))
        return "Value of key '" + key + "' in section '" + section + "' cannot contain a line break";
    return "";
}
}

bool IniToStringNodeType::WriteText(const nlohmann::json& value, std::string& text, std::string& problem) const
{
    if (!value.is_object())
    {
        problem = "Data must be an object";
        return false;
    }
    CSimpleIniA ini; // names compared without regard to letter case
    ini.SetUnicode(true);
    for (const auto& [section, keys] : value.items())
    {
        if (!keys.is_object())
            continue;
        problem = SectionProblem(section);
        if (!problem.empty())
            return false;
        for (const auto& [key, entry] : keys.items())
        {
            const std::string entryText = entry.is_string() ? entry.get<std::string>() : CompactJson(entry);
            problem = EntryProblem(section, key, entryText);
            if (!problem.empty())
                return false;
            ini.SetValue(section.c_str(), key.c_str(), entryText.c_str());
        }
    }
    ini.Save(text, false);
    return true;
}
