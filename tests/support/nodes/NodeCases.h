#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Logger.h"

// One line of a node's flow log, as a case expects it.
struct NodeLogLine
{
    int32_t level = LogLevelInfo;
    std::string text; // without time, level and "[flow] "

    bool operator==(const NodeLogLine&) const = default;
};

inline NodeLogLine WarnLine(std::string text) { return {LogLevelWarn, std::move(text)}; }

inline NodeLogLine DebugLine(std::string text) { return {LogLevelDebug, std::move(text)}; }

std::ostream& operator<<(std::ostream& out, const NodeLogLine& line);

// One execution of a built-in node type that succeeds (returns true without an error), and all
// it leaves behind.
struct NodeCase
{
    std::string type;
    std::map<std::string, std::string> inputs;          // the node's properties, standing in for its inputs
    std::map<std::string, std::string> outputs;         // every output the execution publishes
    std::vector<NodeLogLine> log = {};                  // every line it logs, in order
    std::map<std::string, std::string> properties = {}; // properties it leaves on its node (others unchecked)
};

// Runs the cases in order in one node probe and checks each in full; a failure names the case by
// its type and inputs.
void ExpectNodeCases(const std::vector<NodeCase>& cases);

// An execution that publishes `result` on "Result", keeps it on its node, and logs nothing.
struct ResultCase
{
    std::string type;
    std::map<std::string, std::string> inputs;
    std::string result;
};

std::vector<NodeCase> QuietResultCases(const std::vector<ResultCase>& cases);

// A conversion node's execution: `input` on "Input" (none: neither linked nor set) becomes `output`
// on "Output"; an input that does not read warns first and gives the fallback as `output`.
struct ConversionCase
{
    std::string type;
    std::optional<std::string> input;
    std::string output;
    bool warns;
};

std::vector<NodeCase> ConversionNodeCases(const std::vector<ConversionCase>& cases);
