/*
 * Defines the pins and the behaviour of four nodes that steer a flow or settle its outcome. Branch
 * tells the context which output to follow, and Sequence leaves everything to its links. Success
 * and Failed have no execution outputs; they write outcome keys into the session state, which
 * FlowExecutor clears when an outermost run begins and reads when it ends. All four return true
 * from Execute, so a Failed node fails the run through its key and not through the count of failed
 * nodes.
 */
#include "engine/FlowControlNodeTypes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"

namespace
{
const std::vector<int32_t> kFlowControlColor{100, 150, 200};
}

NodeDefinition BranchNodeType::Definition()
{
    return {.type = "Branch",
            .name = "Branch",
            .category = "Flow Control",
            .inputs = {{"Condition", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {{"True", kExecutionPinType}, {"False", kExecutionPinType}},
            .color = kFlowControlColor};
}

NodeDefinition SequenceNodeType::Definition()
{
    return {.type = "Sequence",
            .name = "Sequence",
            .category = "Flow Control",
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = kFlowControlColor};
}

NodeDefinition SuccessNodeType::Definition()
{
    return {.type = "Success",
            .name = "Success",
            .category = "Flow Control",
            .executionInputs = {kExecIn},
            .color = {100, 200, 100}};
}

NodeDefinition FailedNodeType::Definition()
{
    return {.type = "Failed",
            .name = "Failed",
            .category = "Flow Control",
            .inputs = {{"Reason", "string"}, {"StatusCode", "number"}},
            .executionInputs = {kExecIn},
            .color = {200, 100, 100}};
}

bool BranchNodeType::ConditionHolds(const std::string& condition) { return IsExactTrue(condition); }

const char* BranchNodeType::ChosenPin(const std::string& condition)
{
    // These are the output names from Definition with "exec_out_" in front, the form a link's
    // fromPin carries; renaming an output means changing both.
    return ConditionHolds(condition) ? "exec_out_True" : "exec_out_False";
}

bool BranchNodeType::Execute(const NodeExecutionContext& context)
{
    const std::string condition = context.GetInput("Condition", "false");
    const std::string chosenPin = ChosenPin(condition);
    // Takes the bare output name, not the prefixed pin. Both derive from ConditionHolds, so the
    // logged pin matches the chosen one.
    context.ChooseOutput(ConditionHolds(condition) ? "True" : "False");
    if (Logger::Instance().GetLevel() >= LogLevelDebug)
    {
        const std::string line = std::string("Branch node condition: ") +
                                 (ConditionHolds(condition) ? "true" : "false") + " - following " + chosenPin;
        // Logs once per link on the chosen pin, so a branch whose chosen output is unconnected
        // logs nothing.
        for (const FlowLink* link : GetExecutionOutputLinks(context.flow, context.node->id, &GetDefinition()))
        {
            if (link->fromPin == chosenPin)
                Logger::Instance().LogFlow(LogLevelDebug, line);
        }
    }
    return true;
}

bool SequenceNodeType::Execute(const NodeExecutionContext&) { return true; }

bool SuccessNodeType::Execute(const NodeExecutionContext& context)
{
    // Replaces a result written earlier in the run, but a failed node still fails the run, since
    // FlowExecutor also checks the failure count.
    context.sessionState->SetString(kFlowResultKey, kFlowResultSuccess);
    // A node that failed earlier in the run makes it a failed run whatever this node says.
    if (context.failedNodeCount && *context.failedNodeCount > 0)
        Logger::Instance().LogFlow(
            LogLevelWarn, "Success node: reached after a failed node - the workflow did not complete successfully");
    else
        Logger::Instance().LogFlow(LogLevelInfo, "Success node: Workflow completed successfully");
    return true;
}

int FailedNodeType::ParseStatusCode(const std::string& text)
{
    if (text.empty())
        return 500;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
    // code.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // "404 Not Found" gives 404 and "abc" gives 500; "3000000000" fits a long long but exceeds
    // INT_MAX, so it gives 500 too.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 500;
    return static_cast<int>(value);
}

bool FailedNodeType::Execute(const NodeExecutionContext& context)
{
    std::string reason = InputOrOwnProperty(context, "Reason");
    if (reason.empty())
        reason = "Workflow failed";
    const int statusCode = ParseStatusCode(InputOrOwnProperty(context, "StatusCode"));

    // This key makes FlowExecutor count the run as failed; the reason and code below go into the
    // RunOutcome it returns.
    context.sessionState->SetString(kFlowResultKey, kFlowResultFailed);
    context.sessionState->SetString(kFlowFailureReasonKey, reason);
    context.sessionState->SetNumber(kFlowStatusCodeKey, statusCode);
    Logger::Instance().LogFlow(LogLevelError, "Failed node: Workflow failed - Reason: " + reason +
                                                  ", StatusCode: " + std::to_string(statusCode));
    return true;
}
