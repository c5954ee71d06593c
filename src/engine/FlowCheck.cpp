/*
 * Compares a flow's links with its nodes, and its node types with the known ones. FindFlowProblems
 * only reads the flow; DropLinksToMissingNodes starts from its list and removes links by the ids
 * reported there, while DescribeFlowProblems turns such a list into text.
 */
#include "engine/FlowCheck.h"

#include "engine/Flow.h"
#include "engine/FlowNodeTypes.h"
#include "engine/NodeRegistry.h"

#include <set>

std::vector<FlowProblem> FindFlowProblems(const Flow& flow, const NodeRegistry& registry)
{
    std::vector<FlowProblem> problems;
    // Filled completely before the links are checked, so where a node stands in the list does not
    // matter.
    std::set<int32_t> nodeIds;
    for (const FlowNode& node : flow.nodes)
    {
        nodeIds.insert(node.id);
        // A type the flow brings in its own nodes directory is as known as a registered one.
        const bool own = flow.ownNodeTypes && flow.ownNodeTypes->FindDefinition(node.type);
        if (!own && !registry.GetNodeDefinition(node.type))
            problems.push_back({FlowProblem::Kind::UnknownNodeType, node.id,
                                "node " + std::to_string(node.id) + " has the unknown type '" + node.type + "'"});
    }
    for (const FlowLink& link : flow.links)
    {
        for (int32_t end : {link.fromNode, link.toNode})
        {
            if (nodeIds.count(end))
                continue;
            problems.push_back({FlowProblem::Kind::LinkToMissingNode, link.id,
                                "link " + std::to_string(link.id) + " names node " + std::to_string(end) +
                                    ", which the flow does not hold"});
            // One report per link, even with both ends missing: a link from 8 to 9, neither held,
            // is reported once, naming 8.
            break;
        }
    }
    return problems;
}

std::string DescribeFlowProblems(const std::vector<FlowProblem>& problems)
{
    std::string text;
    for (const FlowProblem& problem : problems)
        text += (text.empty() ? "" : "; ") + problem.message;
    return text;
}

std::vector<FlowProblem> DropLinksToMissingNodes(Flow& flow, const NodeRegistry& registry)
{
    // The list holds ids, not pointers into the flow, so removing links while walking it is
    // harmless.
    std::vector<FlowProblem> problems = FindFlowProblems(flow, registry);
    for (const FlowProblem& problem : problems)
    {
        if (problem.kind == FlowProblem::Kind::LinkToMissingNode)
            flow.RemoveLink(problem.id);
    }
    return problems;
}
