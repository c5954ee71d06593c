#pragma once

#include "engine/BuiltinNodeType.h"

// Writes INI data held as JSON ({"section": {"key": value}}) as INI text. Sections and keys come
// in byte order of their names; names differing only in letter case fall together.
class IniToStringNodeType : public BuiltinNode<IniToStringNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
