#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Flow;
class NodeRegistry;

// What keeps a loaded flow from running as it was drawn: a node whose type no registered
// definition describes, or a link that names a node the flow does not hold. A run would skip such
// a node or stop at such a link and still report success, so a run refuses the flow instead, and
// the editor drops the links and tells the user.
struct FlowProblem
{
    enum class Kind
    {
        UnknownNodeType,
        LinkToMissingNode,
    };
    Kind kind;
    int32_t id;          // the node's or the link's id
    std::string message; // names the node or the link: "node 4 has the unknown type 'Foo'"
};

// Every problem, nodes first, each in the flow's order.
std::vector<FlowProblem> FindFlowProblems(const Flow& flow, const NodeRegistry& registry);

// The messages joined with "; ", for one log line or one error text.
std::string DescribeFlowProblems(const std::vector<FlowProblem>& problems);

// Removes the links that name missing nodes (nodes of unknown types stay, for the user to delete or
// define) and returns what was found, as FindFlowProblems does.
std::vector<FlowProblem> DropLinksToMissingNodes(Flow& flow, const NodeRegistry& registry);
