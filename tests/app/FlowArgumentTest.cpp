#include "app/FlowArgument.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{
struct Case
{
    const char* argument;
    bool valid;
    bool isPath;
    std::string flowFile;      // relative to the flows directory for an id, as given for a path
    std::string flowDirectory; // empty: checked separately
    std::string flowId;
    std::string displayName;
};

TEST(FlowArgument, TellsPathsFromIds)
{
    const fs::path flows = "/data/flows";
    const fs::path cwd = fs::current_path();
    const Case cases[] = {
        {"myflow", true, false, "/data/flows/myflow/flow.json", "/data/flows/myflow", "myflow", ""},
        {"myflow/flow.json", true, true, "myflow/flow.json", (cwd / "myflow").string(), "myflow", "flow"},
        // The extension must be exactly ".json", so this is an id.
        {"flow.JSON", true, false, "/data/flows/flow.JSON/flow.json", "/data/flows/flow.JSON", "flow.JSON", ""},
        {"/srv/x/myflow", true, true, "/srv/x/myflow", "/srv/x", "x", "myflow"},
        {"/srv/x/other.json", true, true, "/srv/x/other.json", "/srv/x", "x", "other"},
        {"flow.json", true, true, "flow.json", cwd.string(), "", "flow"},
        {"./flow.json", true, true, "./flow.json", cwd.string(), cwd.filename().string(), "flow"},
        // Ids name one directory under the flows directory and nothing else.
        {"../x", false, false, "", "", "", ""},
        {"..", false, false, "", "", "", ""},
        {".", false, false, "", "", "", ""},
        {"a/b", false, false, "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argument);
        FlowTarget target;
        std::string error;
        bool ok = ResolveFlowArgument(c.argument, flows, target, error);
        EXPECT_EQ(ok, c.valid);
        if (!ok)
        {
            EXPECT_NE(error.find(std::string("Invalid flow id '") + c.argument + "'"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(target.isPath, c.isPath);
        EXPECT_EQ(target.flowFile.string(), c.flowFile);
        EXPECT_EQ(target.flowDirectory.string(), c.flowDirectory);
        EXPECT_EQ(target.flowId, c.flowId);
        EXPECT_EQ(target.displayName, c.displayName);
    }
}
} // namespace
