#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/VeskInstall.h"

namespace
{
// TriggerFlow -> Commandline; its Success leads to a Success node, its Failed to a Failed node
// with status 7.
std::string CommandFlowJson(const std::string& command)
{
    using nlohmann::json;
    auto node = [](int id, const std::string& type, json properties) {
        return json{{"id", id}, {"type", type}, {"position", {{"x", 0.0}, {"y", 0.0}}}, {"properties", properties}};
    };
    auto link = [](int id, int from, const std::string& pin, int to) {
        return json{
            {"id", id}, {"fromNode", from}, {"fromPin", "exec_out_" + pin}, {"toNode", to}, {"toPin", "exec_in_In"}};
    };
    json doc;
    doc["name"] = "commands";
    doc["version"] = "1.0";
    doc["nodes"] = json::array({node(1, "TriggerFlow", json::object()), node(2, "Commandline", {{"Command", command}}),
                                node(3, "Success", json::object()),
                                node(4, "Failed", {{"Reason", "command failed"}, {"StatusCode", "7"}})});
    doc["links"] = json::array({link(1, 1, "Trigger", 2), link(2, 2, "Success", 3), link(3, 2, "Failed", 4)});
    doc["executionHistory"] = json::array();
    return doc.dump();
}
}

TEST(HeadlessRun, ACommandlineNodesOutcomeDecidesTheExitCode)
{
    struct Case
    {
        const char* command;
        int exitCode;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        VeskInstall install;
        install.WriteFlow("commands", CommandFlowJson(c.command));
        const ProcessResult r = install.RunHeadless({"--output", "json", "--run-flow", "commands"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const nlohmann::json result = nlohmann::json::parse(r.out);
        EXPECT_EQ(result["success"], c.exitCode == 0);
    }
}
