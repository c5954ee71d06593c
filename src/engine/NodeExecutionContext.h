#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ExecutionChoice.h"
#include "engine/Flow.h"

class SessionState;
class ScriptExecutor;
class ExecutionRecord;
class NodeRegistry;
class ConfigManager;
class EnvironmentManager;
class BackgroundWorkHost;
class FlowExecutor;
class FlowIndex;

// What a node sees while it runs. The executor fills it before calling Execute. A node type may
// rely on node, flow and sessionState: whoever calls Execute provides all three. The other
// fields may be null (no script engine, no settings, a context built outside a run), and a node
// that needs one checks it. The operations below also serve partial contexts.
struct NodeExecutionContext
{
    FlowNode* node = nullptr;
    Flow* flow = nullptr;
    SessionState* sessionState = nullptr;
    ScriptExecutor* scriptExecutor = nullptr;
    ExecutionRecord* executionRecord = nullptr;
    NodeRegistry* registry = nullptr;
    ConfigManager* config = nullptr;
    EnvironmentManager* environment = nullptr;
    const std::string* flowsDir = nullptr;
    const std::string* cacheDir = nullptr;
    std::string* error = nullptr;                 // a failing node writes "TypeId: message" here
    ExecutionChoice* choice = nullptr;            // which execution outputs follow; null outside a run
    const FlowIndex* index = nullptr;             // the run's lookups over `flow`, when it has them
    FlowExecutor* executor = nullptr;             // the executor running the node; null outside a run
    BackgroundWorkHost* backgroundWork = nullptr; // where asynchronous work starts; null outside a run
    const int* failedNodeCount = nullptr;         // the run's failed nodes so far; null outside a run

    // Follow only the links of this execution output (see ExecutionChoice); empty follows none.
    void ChooseOutput(const std::string& pin, const std::string& followLine = std::string()) const
    {
        if (choice)
            choice->Choose(pin, followLine);
    }

    // The text value of a data input. Precedence: the linked source's published session value,
    // then the source node's property of that pin, then this node's own property, then the default.
    std::string GetInput(const std::string& pinName, const std::string& defaultValue = "") const;

    // Publishes an output under "node_<id>_<pin>" in the session state and as the node's property
    // of the pin's name, so a saved flow keeps the outputs of its last run.
    void SetOutput(const std::string& pinName, const std::string& value) const;

    // A value the node read from outside the flow (an environment variable, a key file) that is
    // a secret: from now on the run hides it from log lines and what it stores.
    void NoteSecret(const std::string& value) const;

    // The first link, in link order, into input `pin` of the node `nodeId`: only that link feeds
    // the pin. Null without a flow or such a link.
    const FlowLink* FirstLinkInto(int32_t nodeId, std::string_view pin) const;

    // The node at the target end of the link (toSide) or at its source end.
    FlowNode* FindLinkedNode(const FlowLink* link, bool toSide) const;

private:
    // Whether the run's index describes the flow as it stands, so lookups may go through it.
    bool Indexed() const;
};
