/*
 * Tests the flow list against real directories in a temporary folder and through a headless ImGui
 * harness. A test writes flow.json files, points the list at the folder to scan it, then activates
 * lines and buttons by their ImGui ids. The list does not act on a click itself but posts a
 * command to a queue, which Posted empties and checks. The cases cover scanning and reading names,
 * id rules, filtering and selection, the create form, and the layout of a long list.
 */
#include "ui/FlowListWindow.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/CommandQueue.h"
#include "ui/ImGuiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class FlowListWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Harness.SetDraw([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 700));
            // FieldId looks items up under this window name, so the two must stay the same.
            ImGui::Begin("Flows");
            m_List.RenderEmbedded(m_Commands, CommandSource::FlowManager);
            ImGui::End();
        });
    }

    // The one command the list posted since the last call, or none.
    std::optional<Command> Posted()
    {
        // Take empties the queue, so each call sees just what came after the one before; two
        // commands from one action fail the check.
        std::vector<Command> posted = m_Commands.Take();
        EXPECT_LE(posted.size(), 1u);
        if (posted.empty())
            return std::nullopt;
        return posted.front();
    }

    // The directory name becomes the flow's id. The list learns of the flow at its next scan, so
    // tests add flows before SetDirectory.
    void AddFlow(const std::string& id, const std::string& flowJson) { m_Dir.WriteFile(id + "/flow.json", flowJson); }

    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (const FlowListEntry& entry : m_List.GetFlows())
            ids.push_back(entry.id);
        return ids;
    }

    static ImGuiID FieldId(const char* label) { return ImGuiHarness::WindowItemId("Flows", label); }

    // The line at this position of the shown (filtered) list.
    static ImGuiID LineId(int position, const std::string& text)
    {
        // Rebuilds the id ImGui gives a line: the position is hashed with the child window's id as
        // seed, then the label with that result. Both must match what is drawn. An id comes back
        // even for a line that is not shown, and 0 if the list's child window has not been drawn
        // yet.
        const ImGuiID listId = FieldId("##FlowList");
        for (ImGuiWindow* window : GImGui->Windows)
        {
            if (window->ChildId == listId)
                return ImHashStr(text.c_str(), 0, ImHashData(&position, sizeof(position), window->ID));
        }
        return 0;
    }

    LogCapture m_Log;
    TempDir m_Dir;
    ImGuiHarness m_Harness;
    CommandQueue m_Commands;
    FlowListWindow m_List;
};

TEST_F(FlowListWindowTest, ScanListsFlowDirectoriesInByteOrderWithTheirNames)
{
    AddFlow("beta", R"({"name": "Beta Flow"})");
    // An empty name, a name that is not a string and broken JSON all fall back to the id, so no
    // flow is lost from the list because of its name.
    AddFlow("Zeta", R"({"name": ""})");
    AddFlow("alpha", R"({"name": 42})");
    AddFlow("broken", "{not json");
    fs::create_directories(m_Dir / "no-flow");
    m_Dir.WriteFile("loose-file", "x");

    m_List.SetDirectory(m_Dir.Path().string());

    // Byte order puts "Zeta" first, since upper-case Z sorts before lower-case a. The directory
    // without flow.json and the loose file are left out, which makes the total 4.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"Zeta", "alpha", "beta", "broken"}));
    const std::vector<FlowListEntry>& flows = m_List.GetFlows();
    EXPECT_EQ(flows[0].displayText, "Zeta/ ~ Zeta - Zeta");
    EXPECT_EQ(flows[1].name, "alpha");
    EXPECT_EQ(flows[2].displayText, "beta/ ~ Beta Flow - beta");
    EXPECT_EQ(flows[3].name, "broken");
    const std::string log = m_Log.Text();
    EXPECT_NE(log.find("Failed to load flow name from JSON: " + (m_Dir / "alpha/flow.json").string()),
              std::string::npos);
    EXPECT_NE(log.find("Skipping directory without flow.json: no-flow"), std::string::npos);
    EXPECT_NE(log.find("Skipping non-directory entry: loose-file"), std::string::npos);
    EXPECT_NE(log.find("Flow list refreshed, total flows: 4"), std::string::npos);

    // A directory that is not there gives an empty list and a warning.
    m_List.SetDirectory((m_Dir / "missing").string());
    EXPECT_TRUE(m_List.GetFlows().empty());
    EXPECT_NE(m_Log.Text().find("Flows directory not found: " + (m_Dir / "missing").string()), std::string::npos);
}

// The name is read as the text is lexed, and the reading stops there: what follows the name is
// neither built nor needed.
TEST_F(FlowListWindowTest, TheNameIsReadWithoutBuildingTheFlow)
{
    // 20000 links stand before the name in the "big" case, so the reader has to pass over them to
    // reach it.
    std::string links;
    for (int i = 1; i <= 20000; ++i)
        links += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) +
                 R"(,"fromNode":1,"fromPin":"Result","toNode":2,"toPin":"A"})";
    struct Case
    {
        const char* id;
        std::string json;
        const char* name; // as listed
        bool errorLogged;
    };
    // A missing name is not an error: "nested" and "array" fall back to the id silently. An error
    // is logged when the name is not a string, the text is empty, or the nesting in front of the
    // name is too deep, as in "deepobject", where "n" is never reached.
    const Case cases[] = {
        {"big", R"({"executionHistory":[],"links":[)" + links + R"(],"name":"Big One","nodes":[]})", "Big One", false},
        // Only the top level's "name" counts.
        {"nested", R"({"metadata":{"name":"inner"},"nodes":[{"name":"node"}]})", "nested", false},
        {"later", R"({"links":[],"name":"After Links"} )", "After Links", false},
        // Whatever lies after the name is not read.
        {"cut", R"({"name":"Cut Short","nodes":[{"id":)", "Cut Short", false},
        {"object", R"({"name":{"first":"x"}})", "object", true},
        {"array", R"([{"name":"in an array"}])", "array", false},
        {"deep", std::string(600, '[') + std::string(600, ']'), "deep", false},
        {"deepobject", R"({"a":)" + std::string(600, '[') + std::string(600, ']') + R"(,"name":"n"})", "deepobject",
         true},
        {"empty", "", "empty", true},
    };
    for (const Case& c : cases)
        AddFlow(c.id, c.json);
    m_List.SetDirectory(m_Dir.Path().string());
    for (const Case& c : cases)
    {
        const auto& flows = m_List.GetFlows();
        // Looked up by id because the list is sorted and does not follow the order of the table.
        auto it = std::find_if(flows.begin(), flows.end(), [&](const FlowListEntry& e) { return e.id == c.id; });
        ASSERT_NE(it, flows.end()) << c.id;
        EXPECT_EQ(it->name, c.name) << c.id;
        // Comparing the two booleans catches a message that is missing as well as one that should
        // not be there.
        EXPECT_EQ(m_Log.Text().find("Failed to load flow name from JSON: " + (m_Dir / c.id / "flow.json").string()) !=
                      std::string::npos,
                  c.errorLogged)
            << c.id;
    }
}

TEST_F(FlowListWindowTest, IdsFromNames)
{
    // Letters become lower case and spaces become hyphens, while "!" and bytes outside ASCII are
    // dropped. If nothing remains, as with "!!!", the id is "newflow".
    const std::pair<const char*, const char*> cases[] = {{"My Flow 2", "my-flow-2"},
                                                         {"\xC3\x89t\xC3\xA9!", "t"},
                                                         {"", "newflow"},
                                                         {"!!!", "newflow"},
                                                         {"a_b-C", "a_b-c"}};
    for (const auto& [name, id] : cases)
        EXPECT_EQ(FlowListWindow::GenerateFlowIdFromName(name), id) << name;
    for (const char* valid : {"my-flow", "a_1"})
        EXPECT_TRUE(FlowListWindow::IsValidNewFlowId(valid)) << valid;
    // An id names a directory, so dots and slashes are refused: "../x" would point outside the
    // flows folder.
    for (const char* invalid : {"", "my flow", "MyFlow", "a.b", "../x", "\xC3\xA9"})
        EXPECT_FALSE(FlowListWindow::IsValidNewFlowId(invalid)) << invalid;
}

TEST_F(FlowListWindowTest, FilterMatchesTheLineWithoutCaseAndTheSelectionOutlivesIt)
{
    AddFlow("alpha", R"({"name": "Alpha"})");
    AddFlow("daily", R"({"name": "Daily Report"})");
    AddFlow("zeta", R"({"name": "Zeta"})");
    m_List.SetDirectory(m_Dir.Path().string());
    // The list must have been drawn before LineId can find its child window.
    m_Harness.Frames(2);

    // Choosing a line selects its flow; the buttons then refer to it.
    m_Harness.Activate(LineId(2, "zeta/ ~ Zeta - zeta"));
    EXPECT_EQ(m_List.m_SelectedFlowId, "zeta");

    // Upper case on purpose: "DAILY" has to match the "Daily Report" line.
    m_Harness.TypeInto(FieldId("##FlowListFilter"), "DAILY");
    m_Harness.Deactivate();
    // Only the daily line is left, first in the shown list.
    m_Harness.Activate(LineId(0, "alpha/ ~ Alpha - alpha"));
    // The alpha line is filtered out, so activating its id hits nothing. The selection is still
    // zeta, although that line is hidden too.
    EXPECT_EQ(m_List.m_SelectedFlowId, "zeta");
    m_Harness.Activate(LineId(0, "daily/ ~ Daily Report - daily"));
    EXPECT_EQ(m_List.m_SelectedFlowId, "daily");

    // A filter that hides the selection leaves "Open Flow" on the selected id.
    m_Harness.TypeInto(FieldId("##FlowListFilter"), "zzz");
    m_Harness.Deactivate();
    m_Harness.Activate(FieldId("Open Flow"));
    std::optional<Command> open = Posted();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->id, CommandId::OpenFlow);
    // The filter "zzz" matches no line, yet the command carries the id selected earlier.
    EXPECT_EQ(open->target, "daily");
    EXPECT_EQ(open->source, CommandSource::FlowManager);
    // Once asked, the list starts afresh.
    EXPECT_TRUE(m_List.m_SelectedFlowId.empty());
    // Without a selection the flow buttons do nothing.
    m_Harness.Activate(FieldId("Delete Flow"));
    EXPECT_FALSE(Posted());
}

TEST_F(FlowListWindowTest, CreateFormProposesAnIdLowerCasesItAndRefusesExistingOrInvalidIds)
{
    AddFlow("daily", R"({"name": "Daily"})");
    m_List.SetDirectory(m_Dir.Path().string());
    m_Harness.Frames(2);

    // Typed one character at a time, the id follows the whole name.
    m_Harness.TypeInto(FieldId("##NewFlowName"), "My First Flow");
    m_Harness.Deactivate();
    m_Harness.Activate(FieldId("Create Flow"));
    std::optional<Command> create = Posted();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->id, CommandId::CreateFlow);
    EXPECT_EQ(create->name, "My First Flow");
    EXPECT_EQ(create->target, "my-first-flow");

    // Once the user edits the id it is theirs: the name no longer changes it.
    m_Harness.TypeInto(FieldId("##NewFlowName"), "Weekly");
    // Replaces the proposed "weekly", and from here on the form treats the id as the user's.
    m_Harness.TypeInto(FieldId("##NewFlowId"), "wk");
    m_Harness.TypeInto(FieldId("##NewFlowName"), "Weekly Report");
    m_Harness.Deactivate();
    m_Harness.Activate(FieldId("Create Flow"));
    create = Posted();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->name, "Weekly Report");
    EXPECT_EQ(create->target, "wk");

    // An upper-case id is lower-cased.
    m_Harness.PasteInto(FieldId("##NewFlowName"), "Mine");
    m_Harness.PasteInto(FieldId("##NewFlowId"), "MyFlow");
    m_Harness.Deactivate();
    m_Harness.Activate(FieldId("Create Flow"));
    create = Posted();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->target, "myflow");

    // One reason for refusal per row: a space in the id, an id that already exists, and a missing
    // name beside a valid id.
    const std::pair<const char*, const char*> refused[] = {{"X", "my flow"}, {"X", "daily"}, {"", "fine"}};
    for (const auto& [name, id] : refused)
    {
        m_Harness.PasteInto(FieldId("##NewFlowName"), name);
        m_Harness.PasteInto(FieldId("##NewFlowId"), id);
        m_Harness.Deactivate();
        m_Harness.Activate(FieldId("Create Flow"));
        EXPECT_FALSE(Posted()) << name << " / " << id;
        // Each row starts from a reset form, so a refusal is due to its own name and id.
        m_List.Reset();
    }
}

TEST_F(FlowListWindowTest, TheFlowButtonsStayInViewAndTheOpenFlowIsAClickAway)
{
    // The list has to be too long for the window: at ten pixels a line, 80 lines need 800, more
    // than the 781 set below.
    for (int i = 0; i < 80; ++i)
        AddFlow("flow-" + std::to_string(100 + i), R"({"name": "A flow"})");
    m_List.SetDirectory(m_Dir.Path().string());
    m_List.m_OpenFlowName = "Daily Report";
    // The Flow Manager at the window's default size, under the menu bar.
    m_Harness.SetDraw([this] {
        ImGui::SetNextWindowPos(ImVec2(0, 19));
        // 19 plus 781 puts the bottom edge at 800, the limit checked further down.
        ImGui::SetNextWindowSize(ImVec2(1280, 781));
        ImGui::Begin("Flow Manager");
        m_List.RenderWindow(m_Commands, CommandSource::FlowManager);
        ImGui::End();
    });
    m_Harness.Frames(3);
    ImGuiWindow* list = ImGui::FindWindowByName("Flow List");
    ASSERT_NE(list, nullptr);
    // CursorMaxPos is the furthest point the layout reached. If it lies within the inner
    // rectangle, the buttons are visible without scrolling the window.
    EXPECT_LE(list->DC.CursorMaxPos.y, list->InnerRect.Max.y) << "the last button lies below the window";
    EXPECT_LE(list->Pos.y + list->Size.y, 800.0f);

    // ImGui hashes the whole label, including the part before "##", so the id depends on the open
    // flow's name and has to be spelled out with it.
    m_Harness.Activate(ImGuiHarness::WindowItemId("Flow List", "Back to Flow: Daily Report##BackToFlow"));
    const std::optional<Command> back = Posted();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, CommandId::ShowEditor);

    m_List.m_OpenFlowName.clear();
    m_Harness.Frames(2);
    // The same id as before, but with the name cleared no button is drawn for it, so activating it
    // posts nothing.
    m_Harness.Activate(ImGuiHarness::WindowItemId("Flow List", "Back to Flow: Daily Report##BackToFlow"));
    EXPECT_FALSE(Posted()) << "without an open flow there is no way back";
}
} // namespace
