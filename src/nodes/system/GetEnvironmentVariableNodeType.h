#pragma once

#include "engine/BuiltinNodeType.h"

// Reads one variable, from the flow environment first and then from the process environment,
// and only while the EnvAccess setting is on; otherwise it outputs an empty value and "false".
class GetEnvironmentVariableNodeType : public BuiltinNode<GetEnvironmentVariableNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
};
