/*
 * Runs tables of expected node executions through a probe and compares everything each one leaves.
 * The two builders expand shorter tables into full cases, so their expectations go through the
 * same checks.
 */
#include "support/nodes/NodeCases.h"

#include <gtest/gtest.h>

#include "support/nodes/NodeProbe.h"

namespace
{
// The case as a failure names it; long values are cut so that the message stays readable.
std::string Describe(const NodeCase& c)
{
    constexpr size_t kShownLength = 40;
    std::string shown = c.type;
    for (const auto& [pin, value] : c.inputs)
        shown += " " + pin + "='" + (value.size() > kShownLength ? value.substr(0, kShownLength) + "..." : value) + "'";
    return shown;
}
}

std::ostream& operator<<(std::ostream& out, const NodeLogLine& line)
{
    return out << "[" << Logger::LevelName(line.level) << "] " << line.text;
}

void ExpectNodeCases(const std::vector<NodeCase>& cases)
{
    // One probe serves all cases, so session state a node keeps outside its outputs carries over
    // to later cases.
    NodeProbe probe;
    for (const NodeCase& c : cases)
    {
        SCOPED_TRACE(Describe(c));
        const NodeProbeResult result = probe.Run(c.type, c.inputs);
        EXPECT_TRUE(result.returned);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.outputs, c.outputs);
        std::vector<NodeLogLine> log;
        for (size_t i = 0; i < result.log.size(); ++i)
            log.push_back({result.levels.at(i), result.log[i]});
        // Compared whole and in order: an extra line fails the case, and an empty expected log
        // demands silence.
        EXPECT_EQ(log, c.log);
        for (const auto& [name, value] : c.properties)
            EXPECT_EQ(probe.Node().properties[name], value) << "property " << name;
    }
}

std::vector<NodeCase> QuietResultCases(const std::vector<ResultCase>& cases)
{
    std::vector<NodeCase> nodeCases;
    // The result is expected twice, as the published output and as the node's property.
    for (const ResultCase& c : cases)
        nodeCases.push_back({c.type, c.inputs, {{"Result", c.result}}, {}, {{"Result", c.result}}});
    return nodeCases;
}

std::vector<NodeCase> ConversionNodeCases(const std::vector<ConversionCase>& cases)
{
    std::vector<NodeCase> nodeCases;
    for (const ConversionCase& c : cases)
    {
        NodeCase& nodeCase = nodeCases.emplace_back();
        nodeCase.type = c.type;
        // Without an input the property is left out altogether, which is a different case from an
        // empty one.
        if (c.input)
            nodeCase.inputs["Input"] = *c.input;
        nodeCase.outputs["Output"] = c.output;
        // The warning must precede the debug line. Input "x" with output "0" expects "Invalid
        // value 'x', defaulting to 0" after the type.
        if (c.warns)
            nodeCase.log.push_back(
                WarnLine(c.type + ": Invalid value '" + c.input.value_or("") + "', defaulting to " + c.output));
        nodeCase.log.push_back(DebugLine(c.type + " resolved value: " + c.output));
        nodeCase.properties["Output"] = c.output;
    }
    return nodeCases;
}
