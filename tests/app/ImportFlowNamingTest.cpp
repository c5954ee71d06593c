/*
 * Checks how a previewed flow name becomes a proposed display name and then a lower-case id. The
 * name is proposed first, the id is derived from that name, and the id is then run through the
 * validator, so the two sets of rules cannot drift apart. A second table probes the validator
 * alone with hand-written ids.
 */
#include "app/ImportFlowNaming.h"

#include <gtest/gtest.h>

namespace
{
TEST(ImportFlowNaming, ProposesNameAndIdFromThePreview)
{
    struct Case
    {
        std::string previewName;
        std::string name;
        std::string id;
    };
    // Runs of other characters collapse into one underscore and none is left at the end: "My Flow
    // (2)!" gives "my_flow_2". When nothing usable remains, as with "****", the id falls back to
    // "importedflow".
    const Case cases[] = {
        {"", "ImportedFlow", "importedflow"},
        {"My Flow (2)!", "My Flow (2)!", "my_flow_2"},
        {"Caf\xC3\xA9 Menu", "Caf\xC3\xA9 Menu", "caf_menu"},
        {"****", "****", "importedflow"},
        {"Already-ok_1", "Already-ok_1", "already-ok_1"},
        {std::string(300, 'A'), std::string(255, 'A'), std::string(255, 'a')},
        // A name cut at the field's length keeps whole characters.
        {std::string(254, 'a') + "\xC3\xA9", std::string(254, 'a'), std::string(254, 'a')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.previewName);
        const std::string name = ImportFlowNaming::ProposeFlowName(c.previewName);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(ImportFlowNaming::ProposeFlowId(name), c.id);
        EXPECT_TRUE(ImportFlowNaming::IsValidFlowId(ImportFlowNaming::ProposeFlowId(name)));
    }
    // The id comes from the full name, then is cut.
    EXPECT_EQ(ImportFlowNaming::ProposeFlowId(std::string(200, '!') + std::string(300, 'B')), std::string(255, 'b'));
}

TEST(ImportFlowNaming, AcceptsOnlyLowerCaseIds)
{
    struct Case
    {
        const char* id;
        bool valid;
    };
    const Case cases[] = {
        {"my-flow_2", true}, {"a", true},    {"", false},   {"My-Flow", false},     {"my flow", false},
        {"my.flow", false},  {"a/b", false}, {"..", false}, {"caf\xC3\xA9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportFlowNaming::IsValidFlowId(c.id), c.valid) << c.id;
}
} // namespace
