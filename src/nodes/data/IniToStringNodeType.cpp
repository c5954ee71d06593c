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
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A name as a message shows it: a NUL byte would end the line wherever the message goes.
std::string Shown(const std::string& name)
{
    std::string shown;
    for (char byte : name)
    {
        if (byte == '\0')
            shown += "\\0";
        else
            shown += byte;
    }
    return shown;
}

// A name or value that the INI text could not hold as it stands: written out, it would start a
// new line, a new section or a comment, or move the key's end; a NUL byte would end it early (the
// INI library takes names and values as C strings); an empty key is read back as no key at all.
// Each returns the complaint, or "".
std::string SectionProblem(const std::string& section)
{
    if (HasLineBreak(section) || section.find(']') != std::string::npos)
        return "Section name '" + Shown(section) + "' cannot contain a line break or ']'";
    if (HasNul(section))
        return "Section name '" + Shown(section) + "' cannot contain a NUL byte";
    return "";
}

std::string EntryProblem(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string where = "' in section '" + Shown(section) + "'";
    if (key.empty())
        return "Key '" + where + " cannot be empty";
    if (HasLineBreak(key) || key.find('=') != std::string::npos)
        return "Key '" + Shown(key) + where + " cannot contain a line break or '='";
    if (key.front() == '[' || key.front() == ';' || key.front() == '#')
        return "Key '" + Shown(key) + where + " cannot start with '[', ';' or '#'";
    if (HasNul(key))
        return "Key '" + Shown(key) + where + " cannot contain a NUL byte";
    if (HasLineBreak(value))
        return "Value of key '" + Shown(key) + where + " cannot contain a line break";
    if (HasNul(value))
        return "Value of key '" + Shown(key) + where + " cannot contain a NUL byte";
    return "";
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";
}

bool WriteIniText(const nlohmann::json& value, std::string& text, std::string& problem)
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
    // A reader drops a byte-order mark at the start of the text as the encoding's signature; a
    // first key that begins with U+FEFF keeps it behind a signature of its own.
    if (text.compare(0, 3, kByteOrderMark) == 0)
        text.insert(0, kByteOrderMark);
    return true;
}

bool IniToStringNodeType::WriteText(const nlohmann::json& value, std::string& text, std::string& problem) const
{
    return WriteIniText(value, text, problem);
}
