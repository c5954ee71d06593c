// The node information panel drawn by the node menu, with the built-in node types: what it shows
// of a node, its links and a cron node's next run, and its editors writing the properties the node
// reads, which a headless run of the saved flow then uses.
#include "ui/NodeMenu.h"

#include "engine/Flow.h"
#include "engine/FlowEdits.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"
#include "support/LogCapture.h"
#include "support/VeskInstall.h"
#include "triggers/CronExpression.h"
#include "ui/ImGuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Each test builds a flow in memory, selects a node and draws frames through the ImGui harness. It
// then either searches the drawn text in `m_Drawn` or drives a field by its ImGui id and reads the
// node's properties back. The menu is wired by hand to the fixture's own registry, flow and
// callbacks, so `SetUp` has to run before the first frame.
class InfoPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        m_Registry.Initialize(BuiltinNodeTable());
        m_Menu.m_Registry = &m_Registry;
        m_Menu.m_Flow = &m_Flow;
        // Panel edits go through `m_Edits` to this flow, while the tests' own `AddNode` and `Link`
        // change the flow directly.
        m_Menu.m_Edit = [this](FlowEdits::Edit edit) { m_Edits.Submit(m_Flow, std::move(edit)); };
        m_Menu.m_OnFlowModified = [this] { ++m_Modified; };
        m_Menu.m_NextCronRun = NextCronRun;
        // ImGui's text log keeps what each frame drew as text.
        m_ImGui.SetDraw([this] {
            ImGui::LogToBuffer();
            m_Menu.Render(500.0f);
            // Copied before `LogFinish`, which clears the log buffer. `m_Drawn` therefore holds
            // the latest frame only.
            m_Drawn = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    }

    // The returned reference points into the flow's node list, so use it before adding or removing
    // another node.
    FlowNode& AddNode(int32_t id, const std::string& type, std::map<std::string, std::string> properties = {})
    {
        FlowNode node;
        node.id = id;
        node.type = type;
        node.properties = std::move(properties);
        m_Flow.AddNode(node);
        return m_Flow.nodes.back();
    }
    void Link(int32_t from, const std::string& fromPin, int32_t to, const std::string& toPin)
    {
        m_Flow.AddLink(FlowLink{m_Flow.nextLinkId, from, fromPin, to, toPin});
    }

    // ImGui names a child window after its parent and its own label plus an id suffix, so only the
    // start of the name can be matched. Returns null until the panel has been drawn once.
    static ImGuiWindow* InfoWindow()
    {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string(window->Name).rfind("Node Menu/NodeInfo", 0) == 0)
                return window;
        return nullptr;
    }
    // Hashes the label with the window's id as seed, as ImGui does for an item submitted outside
    // any pushed id. Without the window the result is 0, which is ImGui's id for no item.
    static ImGuiID InfoItemId(const std::string& label)
    {
        ImGuiWindow* info = InfoWindow();
        return info ? ImHashStr(label.c_str(), 0, info->ID) : 0;
    }
    // Sets the selection directly instead of clicking, then draws, so `m_Drawn` and the item ids
    // already belong to the new node on return.
    void Select(int32_t id)
    {
        m_Menu.m_SelectedNodeId = id;
        m_ImGui.Frames(2);
    }

    // The node must exist, as the lookup result is not checked. An absent key gives "<missing>",
    // which keeps it apart from a key stored with empty text.
    std::string Property(int32_t nodeId, const std::string& key)
    {
        const FlowNode* node = m_Flow.FindNode(nodeId);
        auto it = node->properties.find(key);
        return it == node->properties.end() ? "<missing>" : it->second;
    }

    ImGuiHarness m_ImGui;
    NodeRegistry m_Registry;
    NodeMenu m_Menu;
    Flow m_Flow;
    FlowEdits m_Edits;
    // Counts the panel's change notifications, so a test can tell one committed edit from repeated
    // writes or from none.
    int m_Modified = 0;
    std::string m_Drawn;
};

TEST_F(InfoPanelTest, EditorsWriteThePropertiesTheNodeReadsAndAHeadlessRunUsesThem)
{
    AddNode(1, "TriggerFlow");
    AddNode(2, "SaveToTextFile");
    Link(1, "exec_out_Trigger", 2, "exec_in_In");
    Select(2);
    EXPECT_TRUE(m_Flow.FindNode(2)->properties.empty()) << "viewing a node adds no property";

    const std::string content(3000, 'h'); // longer than any fixed field buffer
    m_ImGui.PasteInto(InfoItemId("##Input_2_Content"), content);
    m_ImGui.PasteInto(InfoItemId("##Input_2_Filename"), "typed.txt");
    m_ImGui.Deactivate();
    EXPECT_EQ(Property(2, "Content"), content);
    EXPECT_EQ(Property(2, "Filename"), "typed.txt");
    // One notification per edited field, though the first text is 3000 characters long and several
    // frames were drawn.
    EXPECT_EQ(m_Modified, 2);

    VeskInstall install;
    // The folder name "typed" is what `--run-flow` is given below, and the relative file name
    // typed in the panel ends up inside that same folder.
    ASSERT_TRUE(Flow::SaveToFile(&m_Flow, (install.FlowsDir() / "typed" / "flow.json").string()));
    const ProcessResult run = install.RunHeadless({"--output", "text", "--run-flow", "typed"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadFileText(install.FlowsDir() / "typed" / "typed.txt"), content) << run.out << run.err;
}

TEST_F(InfoPanelTest, NumbersAreShownAndWrittenInTheirShortestFormAndIntegersIn64Bits)
{
    AddNode(1, "Float", {{"value", "1e-7"}});
    AddNode(2, "Integer", {{"value", "abc"}});
    Select(1);
    const ImGuiID number = InfoItemId("##Input_1_Input");
    m_ImGui.Activate(number, true);
    ImGuiInputTextState* state = ImGui::GetInputTextState(number);
    ASSERT_NE(state, nullptr);
    // The field shows its own formatting of the number, with a two-digit exponent, while the
    // property keeps the text "1e-7" until a real edit.
    EXPECT_EQ(std::string(state->TextA.Data, state->TextLen), "1e-07");
    m_ImGui.Deactivate();
    EXPECT_EQ(Property(1, "value"), "1e-7") << "an unedited value stays as it was";
    EXPECT_EQ(m_Modified, 0);
    m_ImGui.PasteInto(number, "2.5");
    m_ImGui.Deactivate();
    EXPECT_EQ(Property(1, "value"), "2.5");
    m_ImGui.PasteInto(number, "1e300");
    m_ImGui.Deactivate();
    EXPECT_EQ(Property(1, "value"), "1e+300");

    Select(2);
    const ImGuiID integer = InfoItemId("##Input_2_Input");
    // ImGui's step buttons are items under the number field's id, so "+" is hashed with that id as
    // seed.
    m_ImGui.Activate(ImHashStr("+", 0, integer));
    m_ImGui.Deactivate();
    EXPECT_EQ(Property(2, "value"), "1") << "'abc' shows 0, and + makes it 1";
    // One below the largest signed 64-bit value, so a single step lands exactly on the maximum. A
    // detour through a double would round both numbers to 9223372036854775808 and fail the check.
    m_ImGui.PasteInto(ImHashStr("", 0, integer), "9223372036854775806");
    m_ImGui.Deactivate();
    m_ImGui.Activate(ImHashStr("+", 0, integer));
    m_ImGui.Deactivate();
    EXPECT_EQ(Property(2, "value"), "9223372036854775807");
}

TEST_F(InfoPanelTest, SecretInputsAreMaskedAndTheirValuesNeverLogged)
{
    AddNode(1, "CryptoHmac", {{"Secret", "hunter2-long-secret"}});
    AddNode(2, "OpenAI_SetApiKey");
    Select(1);
    LogCapture log;
    const ImGuiID secret = InfoItemId("##Input_1_Secret");
    m_ImGui.Activate(secret, true);
    ImGuiInputTextState* state = ImGui::GetInputTextState(secret);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->Flags & ImGuiInputTextFlags_Password);
    m_ImGui.PasteInto(secret, "another-long-secret");
    m_ImGui.Deactivate();
    EXPECT_EQ(Property(1, "Secret"), "another-long-secret");
    // Changes the value behind the panel while no field is active, so the redraw meets a secret it
    // did not write itself.
    m_Flow.FindNode(1)->properties["Secret"] = "changed-elsewhere-secret";
    m_ImGui.Frames(2);
    const std::string text = log.Text();
    // Proves that the capture saw the edit being logged; without it the absence checks below would
    // also pass on an empty log.
    EXPECT_NE(text.find("[NodeInfoPanel] Input value changed in Info Panel - Node 1, Pin: Secret"), std::string::npos)
        << text;
    // "hunter2" is only the beginning of the first secret, so a shortened print of it is caught
    // too.
    for (const char* value : {"hunter2", "another-long-secret", "changed-elsewhere-secret"})
        EXPECT_EQ(text.find(value), std::string::npos) << value << " was logged";

    // The key input of a request node is masked.
    Select(2);
    const auto definition = m_Registry.GetNodeDefinition("OpenAI_SetApiKey");
    ASSERT_NE(definition, nullptr);
    // Calling `front()` on an empty list is undefined, so the test stops here if the node has no
    // inputs.
    ASSERT_FALSE(definition->inputs.empty());
    const PinDefinition& key = definition->inputs.front();
    ASSERT_TRUE(key.secret);
    const ImGuiID keyField = InfoItemId("##Input_2_" + key.name);
    m_ImGui.Activate(keyField, true);
    state = ImGui::GetInputTextState(keyField);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->Flags & ImGuiInputTextFlags_Password);
    m_ImGui.Deactivate();

    // Masked by declaration: a signing key is, a token count is not, whatever the names say.
    AddNode(3, "CryptoSign");
    AddNode(4, "OpenAI_ChatCompletion");
    const struct
    {
        int32_t node;
        const char* field;
        bool masked;
    } fields[] = {{3, "##Input_3_PrivateKey", true}, {3, "##Input_3_Value", false}, {4, "##Input_4_MaxTokens", false}};
    for (const auto& f : fields)
    {
        SCOPED_TRACE(f.field);
        Select(f.node);
        const ImGuiID id = InfoItemId(f.field);
        m_ImGui.Activate(id, true);
        state = ImGui::GetInputTextState(id);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ((state->Flags & ImGuiInputTextFlags_Password) != 0, f.masked);
        // Releases the field so that the next selection starts without an active input.
        m_ImGui.Deactivate();
    }
}

TEST_F(InfoPanelTest, ShowsTheNodeItsLinksAndACronNodesNextRun)
{
    m_ImGui.Frames(2);
    EXPECT_NE(m_Drawn.find("Select a node to view information"), std::string::npos) << m_Drawn;

    AddNode(1, "TriggerFlow");
    AddNode(2, "Console", {{"text", "hi"}});
    AddNode(3, "CronEvent");
    // Six fields, seconds first: second 0 of minute 0 of every hour. Node 5 has only five fields,
    // which the panel reports as invalid.
    AddNode(4, "CronEvent", {{"CronExpression", "0 0 * * * *"}});
    AddNode(5, "CronEvent", {{"CronExpression", "0 0 * * *"}});
    Link(1, "exec_out_Trigger", 2, "exec_in_In");
    Select(2);
    for (const char* line :
         {"Name: Console", "Type: Console", "Execution Inputs:", "In -> Connected from: Trigger Flow (Node 1)",
          "Inputs:", "Text (string):", "Out -> Not connected"})
        EXPECT_NE(m_Drawn.find(line), std::string::npos) << line << " in\n" << m_Drawn;

    Select(3);
    EXPECT_NE(m_Drawn.find("No cron expression set"), std::string::npos) << m_Drawn;
    // Showing the missing expression must not store an empty one in the node.
    EXPECT_EQ(m_Flow.FindNode(3)->properties.count("CronExpression"), 0u);
    Select(4);
    EXPECT_NE(m_Drawn.find("Expression: 0 0 * * * *"), std::string::npos) << m_Drawn;
    EXPECT_NE(m_Drawn.find("Next execution in: "), std::string::npos) << m_Drawn;
    // An hourly run falls on a full hour whatever the clock says, so this holds at any time the
    // test is run.
    EXPECT_NE(m_Drawn.find(":00:00"), std::string::npos) << "the next full hour: " << m_Drawn;
    Select(5);
    EXPECT_NE(m_Drawn.find("Invalid cron expression: "), std::string::npos) << m_Drawn;

    // Leaves the menu with the id of a node that is gone, as happens when a selected node is
    // deleted.
    m_Flow.RemoveNode(4);
    Select(4);
    EXPECT_NE(m_Drawn.find("Node not found"), std::string::npos) << m_Drawn;
}

TEST(InfoPanelText, DurationsAndPropertyKeys)
{
    EXPECT_EQ(NodeMenu::FormatDuration(45), "45 seconds");
    EXPECT_EQ(NodeMenu::FormatDuration(1), "1 second");
    EXPECT_EQ(NodeMenu::FormatDuration(61), "1 minute, 1 second");
    // 3725 is 3600 + 2 * 60 + 5. Leading zero units are dropped, but zeros after the first shown
    // unit stay, and from one day on the seconds are left out, as the next line shows.
    EXPECT_EQ(NodeMenu::FormatDuration(3725), "1 hour, 2 minutes, 5 seconds");
    EXPECT_EQ(NodeMenu::FormatDuration(86400), "1 day, 0 hours, 0 minutes");

    NodeRegistry registry;
    registry.Initialize(BuiltinNodeTable());
    // An unknown type or one without inputs gives an empty pin, so the key comparison fails
    // instead of the test crashing.
    const auto firstInput = [&registry](const std::string& type) {
        const auto definition = registry.GetNodeDefinition(type);
        return definition && !definition->inputs.empty() ? definition->inputs.front() : PinDefinition{};
    };
    const std::map<std::string, std::string> none;
    EXPECT_EQ(NodeMenu::InputPropertyKey(firstInput("String"), none), "text");
    EXPECT_EQ(NodeMenu::InputPropertyKey(firstInput("Integer"), none), "value");
    EXPECT_EQ(NodeMenu::InputPropertyKey(firstInput("Console"), none), "text");
    const PinDefinition path{"Path", "string"};
    // A stored key that differs from the pin name only in case is reused, so an edit does not
    // leave two spellings side by side. The exact name wins when both exist, and with neither
    // stored the pin name is the key.
    EXPECT_EQ(NodeMenu::InputPropertyKey(path, {{"path", "a.txt"}}), "path");
    EXPECT_EQ(NodeMenu::InputPropertyKey(path, {{"Path", "b"}, {"path", "a"}}), "Path");
    EXPECT_EQ(NodeMenu::InputPropertyKey(path, none), "Path");
}
} // namespace
