// The node palette: headers in byte order with the uncategorised types last, the filter on display
// names, and the one switch that opens or closes every header.
#include "ui/NodeMenu.h"

#include "core/Logger.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeRegistry.h"
#include "ui/ImGuiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class NodeMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        const struct
        {
            const char* type;
            const char* name;
            const char* category;
        } types[] = {
            {"StringToJson", "String to JSON", "Conversion"},
            {"CsvRead", "Read CSV", "CSV"},
            {"Compare", "Compare Strings", "Comparison"},
            {"JsonGet", "Get Field", "JSON"},
            {"Upper", "Big Data", "Data"},
            {"Lower", "small data", "data"},
            {"Zed", "Loose End", ""},
            {"Alpha", "Another Loose End", ""},
        };
        for (const auto& t : types)
            m_Registry.RegisterNodeDefinition(std::make_shared<NodeDefinition>(
                NodeDefinition{.type = t.type, .name = t.name, .category = t.category}));
    }

    std::vector<std::string> Headers(const std::string& filter)
    {
        std::vector<std::string> labels;
        for (const PaletteGroup& group : NodeMenu::BuildPaletteGroups(m_Registry, filter))
        {
            std::string line = group.label + ":";
            for (const auto& entry : group.entries)
                line += " " + entry->type;
            labels.push_back(line);
        }
        return labels;
    }

    NodeRegistry m_Registry;
};

TEST_F(NodeMenuTest, HeadersFollowByteOrderAndTheFilterMatchesDisplayNamesOnly)
{
    struct Case
    {
        const char* filter;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {"",
         {"CSV: CsvRead", "Comparison: Compare", "Conversion: StringToJson", "Data: Upper", "JSON: JsonGet",
          "data: Lower", "Uncategorized: Alpha Zed"}},
        // "json" is in a display name; the category JSON and the type id JsonGet play no part.
        {"json", {"Conversion: StringToJson"}},
        {"DATA", {"Data: Upper", "data: Lower"}},
        {"loose", {"Uncategorized: Alpha Zed"}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Headers(c.filter), c.headers) << "filter '" << c.filter << "'";
}

TEST_F(NodeMenuTest, TheSwitchOpensOrClosesEveryHeaderAndNoneStaysOtherwise)
{
    ImGuiHarness harness;
    NodeMenu menu;
    menu.m_Registry = &m_Registry;
    harness.SetDraw([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 700));
        ImGui::Begin("Palette");
        menu.RenderNodeMenuPanel();
        ImGui::End();
    });
    harness.Frames(2);

    auto headerOpen = [](const char* label) {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string(window->Name).find("NodeList") != std::string::npos)
                return window->StateStorage.GetInt(ImHashStr(label, 0, window->ID), 0) != 0;
        ADD_FAILURE() << "no node list";
        return false;
    };
    EXPECT_TRUE(headerOpen("CSV"));
    EXPECT_TRUE(headerOpen("data"));

    harness.Activate(ImGuiHarness::WindowItemId("Palette", "Collapse All"));
    EXPECT_FALSE(headerOpen("CSV"));
    EXPECT_FALSE(headerOpen("Uncategorized"));

    harness.Activate(ImGuiHarness::WindowItemId("Palette", "Expand All"));
    EXPECT_TRUE(headerOpen("Comparison"));
}
} // namespace
