#pragma once

#include "engine/BuiltinNodeType.h"

// Writes "[Console] <text>" to the flow log. The text comes from the first link into "Text",
// read under the source's fixed "Output" key; a String source's value is worked out here and
// published as that node's output. Unlinked, the node's own "text" property is written.
class ConsoleNodeType : public BuiltinNode<ConsoleNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
};
