#pragma once

// The chain flow of bench_chain, shared with the benchmarks that compare their figures with one
// node of a chain: TriggerFlow, then SessionStateGet and SessionStateSet nodes alternating on
// execution links, each Set taking its Value over a data link from the Get before it (the first
// Set from a property), then Success.
#include <string>
#include <utility>

#include "engine/Flow.h"

namespace bench
{
inline Flow BuildChain(int32_t nodes)
{
    Flow flow;
    flow.name = "chain";
    auto node = [&](int32_t id, const char* type) {
        FlowNode n;
        n.id = id;
        n.type = type;
        if (n.type == "SessionStateSet")
            n.properties = {{"Key", "k" + std::to_string(id % 16)}, {"Value", "v"}};
        else if (n.type == "SessionStateGet")
            n.properties = {{"Key", "k" + std::to_string((id - 1) % 16)}};
        flow.AddNode(std::move(n));
    };
    auto link = [&](int32_t from, const char* fromPin, int32_t to, const char* toPin) {
        FlowLink l;
        l.id = flow.nextLinkId++;
        l.fromNode = from;
        l.fromPin = fromPin;
        l.toNode = to;
        l.toPin = toPin;
        flow.AddLink(std::move(l));
    };
    node(1, "TriggerFlow");
    for (int32_t id = 2; id < nodes; ++id)
    {
        const bool isSet = id % 2 == 0;
        node(id, isSet ? "SessionStateSet" : "SessionStateGet");
        link(id - 1, id == 2 ? "exec_out_Trigger" : "exec_out_Out", id, "exec_in_In");
        if (isSet && id > 2)
            link(id - 1, "Value", id, "Value");
    }
    node(nodes, "Success");
    link(nodes - 1, "exec_out_Out", nodes, "exec_in_In");
    return flow;
}
} // namespace bench
