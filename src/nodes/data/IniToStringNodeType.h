#pragma once

#include "nodes/data/DataToTextNodeType.h"

// INI data held as JSON ({"section": {"key": value}}) as INI text, as IniToString writes it;
// false with the problem for a name or value the text could not hold.
bool WriteIniText(const nlohmann::json& value, std::string& text, std::string& problem);

// Writes INI data held as JSON ({"section": {"key": value}}) as INI text. Sections and keys come
// in byte order of their names; names differing only in letter case fall together.
class IniToStringNodeType : public BuiltinNode<IniToStringNodeType, DataToTextNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool WriteText(const nlohmann::json& value, std::string& text, std::string& problem) const override;
    const char* TextName() const override { return "INI"; }
};
