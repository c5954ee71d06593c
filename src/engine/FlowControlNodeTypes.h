#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// Chooses between its "True" and "False" execution outputs; the executor follows only the links
// of the chosen pin.
class BranchNodeType : public BuiltinNode<BranchNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;

    // Exactly "true", "1" or "True"; deliberately narrower than the general boolean reading rule.
    static bool ConditionHolds(const std::string& condition);
    // The execution output a condition text selects: "exec_out_True" or "exec_out_False".
    static const char* ChosenPin(const std::string& condition);
};

// Passes execution on; the links of its "Out" pin run one after another in link-list order.
class SequenceNodeType : public BuiltinNode<SequenceNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
};

// Marks the run as successful ("_flow_result" = "success").
class SuccessNodeType : public BuiltinNode<SuccessNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
};

// Marks the run as failed with a reason and a status code. Reaching it is not a failure of the
// node itself: it returns true and leaves the error slot alone.
class FailedNodeType : public BuiltinNode<FailedNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;

    // Base-10 whole number as the C library reads it (leading blanks, sign, digits, rest ignored);
    // 500 for an empty text, no digits, or a value outside 32 bits.
    static int ParseStatusCode(const std::string& text);
};
