#pragma once

#include "engine/BuiltinNodeType.h"

// Runs the nodes of a script-backed custom definition: the script file is looked up in the flow's
// own "nodes" directory, then in the global one, and runs on the context's script engine with the
// node's inputs; its outputs are published like any node's.
class ScriptNodeType : public BuiltinNodeType
{
public:
    explicit ScriptNodeType(NodeDefinition definition) : BuiltinNodeType(std::move(definition)) {}

    bool Execute(const NodeExecutionContext& context) override;
    bool ReportsOwnFailures() const override { return true; }
};
