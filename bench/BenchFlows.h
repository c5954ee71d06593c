#pragma once

// Building the flows the loop benchmarks run, node by node and link by link.
#include <map>
#include <string>
#include <utility>

#include "engine/Flow.h"

namespace bench
{
class FlowBuilder
{
public:
    explicit FlowBuilder(Flow& flow) : m_Flow(flow) {}

    void Node(int id, const char* type, std::map<std::string, std::string> properties = {})
    {
        FlowNode added;
        added.id = id;
        added.type = type;
        added.properties = std::move(properties);
        m_Flow.AddNode(added);
    }
    void Link(int from, const std::string& fromPin, int to, const std::string& toPin)
    {
        FlowLink added;
        added.id = ++m_LinkId;
        added.fromNode = from;
        added.fromPin = fromPin;
        added.toNode = to;
        added.toPin = toPin;
        m_Flow.AddLink(added);
    }

private:
    Flow& m_Flow;
    int m_LinkId = 0;
};
} // namespace bench
