// The editor as a person meets it on a real X display: numbers typed key by key into the value
// fields of the canvas and the information panel, the panels after the window is resized.
#include "main/DesktopFixture.h"

#include "core/ConfigManager.h"
#include "engine/Flow.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorViewTestAccess.h"

#include <filesystem>
#include <string>

namespace
{
using Access = VeskAppTestAccess;

class EditorByHandTest : public DesktopFixture
{
protected:
    VeskApp& StartWithFlow(const std::string& id, const std::string& json)
    {
        m_Dir.WriteFile("flows/" + id + "/flow.json", json);
        VeskApp& app = StartOnDisplay();
        const Status opened = Access::OpenFlow(app, id);
        EXPECT_TRUE(opened) << opened.Error();
        ShowEditorTabs(app);
        Frames(5);
        return app;
    }

    // The canvas: the child window of the "Node Editor" panel.
    static ImGuiWindow* Canvas()
    {
        for (ImGuiWindow* window : GImGui->Windows)
            if ((window->Flags & ImGuiWindowFlags_ChildWindow) && window->ParentWindow &&
                std::string(window->ParentWindow->Name) == "Node Editor")
                return window;
        return nullptr;
    }
    // A control drawn inside a node: the canvas gives each node an ID scope of its own.
    static ImGuiID NodeItemId(int32_t nodeId, const std::string& label)
    {
        ImGuiWindow* canvas = Canvas();
        if (!canvas)
            return 0;
        void* scope = reinterpret_cast<void*>(static_cast<uintptr_t>(nodeId));
        return ImHashStr(label.c_str(), 0, ImHashData(&scope, sizeof(scope), canvas->ID));
    }
    static std::string Value(VeskApp& app, int32_t nodeId, const std::string& key = "value")
    {
        const FlowNode* node = app.GetCurrentFlow() ? app.GetCurrentFlow()->FindNode(nodeId) : nullptr;
        if (!node)
            return "<no node>";
        auto it = node->properties.find(key);
        return it == node->properties.end() ? std::string() : it->second;
    }
};

constexpr const char* kNumbersFlow = R"({"name": "Numbers", "version": "1.0", "nodes": [
    {"id": 1, "type": "Integer", "position": {"x": 40, "y": 40}, "properties": {"value": "3"}},
    {"id": 2, "type": "Float", "position": {"x": 40, "y": 260}, "properties": {"value": "1.5"}}],
  "links": []})";

// A sign or a decimal point typed first is the start of a number, not a wrong one: the field keeps
// it, and the whole number typed is stored. Only a field left half typed shows the stored value.
TEST_F(EditorByHandTest, NumbersTypedKeyByKeyAreStoredAsTyped)
{
    VeskApp& app = StartWithFlow("numbers", kNumbersFlow);
    ImGuiWindow* canvas = Canvas();
    ASSERT_NE(canvas, nullptr);
    struct Case
    {
        int32_t node;
        const char* label;
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {1, "##IntegerInput1", "-5", "-5"},   {1, "##IntegerInput1", "+7", "+7"},
        {2, "##FloatInput2", ".5", ".5"},     {2, "##FloatInput2", "-0.25", "-0.25"},
        {1, "##IntegerInput1", "-", "+7"},    // left half typed: the stored number again
        {2, "##FloatInput2", ".", "-0.25"},
    };
    for (const Case& c : cases)
    {
        const ImGuiID field = NodeItemId(c.node, c.label);
        TypeInto(canvas, field, c.typed);
        Key("Return"); // leaves the field
        EXPECT_EQ(Value(app, c.node), c.stored) << "typed " << c.typed;
        EXPECT_EQ(NodeEditorViewTestAccess::ValueFieldText(Access::View(app), c.node == 1 ? "Integer" : "Float",
                                                           c.node),
                  c.stored)
            << "typed " << c.typed;
    }
}
} // namespace

namespace
{
// The archive's path typed and Enter: previewed and imported without a file picker. "Browse" on a
// desktop without one says why in the modal.
TEST_F(EditorByHandTest, AFlowIsImportedFromATypedPathAndAPickerFailureIsShown)
{
    ::setenv("SDL_FILE_DIALOG_DRIVER", "none", 1); // no desktop file picker here
    VeskApp& app = StartWithFlow("source", kNumbersFlow);
    Access::Post(app, CommandId::ExportFlow);
    Frames(2);
    const std::string archive = (m_Dir / "exports" / "source.vfs").string();
    ASSERT_TRUE(std::filesystem::exists(archive));

    Access::Post(app, CommandId::ImportFlow);
    Frames(3);
    ImGuiWindow* dialog = Window("Import Flow##ImportFlowDialog");
    ASSERT_NE(dialog, nullptr);
    ClickItem(dialog, ItemId(dialog, "Browse##ImportFlow"));
    EXPECT_FALSE(Access::ImportPickerError(app).empty()) << "the picker's failure is not shown in the modal";
    EXPECT_TRUE(Logged(Access::ImportPickerError(app)));

    TypeInto(dialog, ItemId(dialog, "##ImportFlowPath"), archive);
    EXPECT_FALSE(Access::ImportPreviewReady(app)) << "previewed before Enter";
    Key("Return");
    ASSERT_TRUE(Access::ImportPreviewReady(app));
    EXPECT_TRUE(Access::ImportPickerError(app).empty());
    EXPECT_NE(Access::ImportName(app)[0], '\0') << "no name proposed from the archive";
    ClickItem(dialog, ItemId(dialog, "Import"));
    EXPECT_TRUE(FramesUntil([&] {
        return Access::CurrentFlowId(app) != "source" &&
               std::filesystem::exists(m_Dir / "flows" / Access::CurrentFlowId(app) / "flow.json");
    }));
    EXPECT_NE(Access::CurrentFlowId(app), "source");
    ::unsetenv("SDL_FILE_DIALOG_DRIVER");
}

// A double click on a variable's delete button asks about that one variable; only the answer
// deletes it, and nothing else.
TEST_F(EditorByHandTest, DeletingAVariableAsksAndTakesOnlyThatOne)
{
    m_Dir.WriteFile("flows/vars/.env", "# keys\nALPHA=1\nBETA=2\nGAMMA=3\n");
    VeskApp& app = StartWithFlow("vars", kNumbersFlow);
    Access::Post(app, CommandId::EnvironmentSettings);
    Frames(3);
    ImGuiWindow* dialog = Window("Environment Settings##EnvSettingsDialog");
    ASSERT_NE(dialog, nullptr);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->ParentWindow == dialog && std::string(window->Name).find("EnvVarsList_flow") != std::string::npos)
            list = window;
    ASSERT_NE(list, nullptr);
    const ImGuiID table = ImHashStr("EnvTable_flow", 0, list->ID);
    const ImVec2 alphaX = Centre(ItemRect(list, ImHashStr("X##del_flow_ALPHA", 0, table)));
    Drive([&](const XDesktop& desktop) { desktop.DoubleClick(X(alphaX.x), X(alphaX.y)); });

    const std::filesystem::path env = m_Dir / "flows" / "vars" / ".env";
    EXPECT_EQ(ReadFileText(env), "# keys\nALPHA=1\nBETA=2\nGAMMA=3\n") << "deleted without asking";
    EXPECT_EQ(Access::EnvDeleteKey(app), "ALPHA");

    const ImGuiID tab = ImHashStr("Flow Environment", 0, ImHashStr("EnvSettingsTabs", 0, dialog->ID));
    ClickItem(dialog, ImHashStr("Delete##confirm_delete_flow", 0, tab));
    EXPECT_EQ(ReadFileText(env), "# keys\nBETA=2\nGAMMA=3\n");
    EXPECT_TRUE(Access::EnvDeleteKey(app).empty());
}

// A port or a directory typed key by key is saved once, when the field is left or Enter pressed,
// and only when it is valid: no prefix of it reaches vesk.ini on the way.
TEST_F(EditorByHandTest, TypedPortsAndDirectoriesAreSavedWhenTheFieldIsLeft)
{
    VeskApp& app = StartWithFlow("numbers", kNumbersFlow);
    struct Saved
    {
        int m_MCPPort;
        std::string m_CacheDirectory;
        std::string m_FlowsDirectory;
    };
    const auto saved = [&] {
        ConfigManager config;
        config.Load((m_Dir / "vesk.ini").string());
        return Saved{config.m_MCPPort, config.m_CacheDirectory, config.m_FlowsDirectory};
    };
    const int portBefore = saved().m_MCPPort;

    Access::Post(app, CommandId::MCPSettings);
    Frames(3);
    ImGuiWindow* mcp = Window("MCP Settings##MCPSettingsDialog");
    ASSERT_NE(mcp, nullptr);
    const ImGuiID port = ItemId(mcp, "##MCPSettingsPort");
    TypeInto(mcp, port, "70000");
    EXPECT_EQ(saved().m_MCPPort, portBefore) << "a prefix of the port was saved while typing";
    Key("Return");
    EXPECT_EQ(saved().m_MCPPort, portBefore) << "an invalid port was saved";
    EXPECT_EQ(Access::McpError(app), "Port must be between 1 and 65535");
    TypeInto(mcp, port, "43210");
    EXPECT_EQ(saved().m_MCPPort, portBefore);
    Key("Return");
    EXPECT_EQ(saved().m_MCPPort, 43210);
    EXPECT_TRUE(Access::McpError(app).empty());
    ClickItem(mcp, ItemId(mcp, "Close"));

    Access::Post(app, CommandId::ApplicationSettings);
    Frames(3);
    ImGuiWindow* settings = Window("Application Settings");
    ASSERT_NE(settings, nullptr);
    // The directories are at the end of the window: scrolled to with the mouse wheel.
    const ImVec2 middle = settings->Rect().GetCenter();
    Drive([&](const XDesktop& desktop) {
        desktop.MoveTo(X(middle.x), X(middle.y));
        desktop.Run({"click", "--repeat", "15", "--delay", "30", "5"});
    });
    TypeInto(settings, ItemId(settings, "##AppCacheDir"), "typed-cache");
    EXPECT_EQ(saved().m_CacheDirectory, "cache") << "a prefix of the directory was saved while typing";
    Drive([&](const XDesktop& desktop) { desktop.Run({"key", "Tab"}); }); // leaves the field
    EXPECT_EQ(saved().m_CacheDirectory, "typed-cache");

    // Emptied and left: refused, the setting keeps its value.
    TypeInto(settings, ItemId(settings, "##AppFlowsDir"), "x");
    Key("BackSpace");
    Key("Return");
    EXPECT_EQ(saved().m_FlowsDirectory, "flows");
}
} // namespace

namespace
{
// A String node holding two lines, selected with a click: the information panel shows both lines.
TEST_F(EditorByHandTest, TheInformationPanelShowsAMultiLineStringWhole)
{
    VeskApp& app = StartWithFlow("text", R"({"name": "Text", "version": "1.0", "nodes": [
        {"id": 1, "type": "String", "position": {"x": 40, "y": 40}, "properties": {"text": "first line\nsecond line"}}],
      "links": []})");
    NodeEditorContext* canvas = NodeEditorViewTestAccess::Context(Access::View(app));
    ASSERT_NE(canvas, nullptr);
    const ImVec2 title = canvas->nodes.at(1).rectMin;
    Drive([&](const XDesktop& desktop) { desktop.Click(X(title.x + 30.0f), X(title.y + 12.0f)); });
    ASSERT_EQ(Access::View(app).m_SelectedNodeId, 1);
    // A multi-line field is a child window of its own, named after the field.
    ImGuiWindow* field = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string(window->Name).find("##Input_1_") != std::string::npos && window->Active)
            field = window;
    ASSERT_NE(field, nullptr) << "the value is shown in a one-line field";
    EXPECT_GE(field->Size.y, 2.0f * ImGui::GetTextLineHeight());
}

// The panels keep their shares of the window when it is resized.
TEST_F(EditorByHandTest, ThePanelsFollowTheWindowsSize)
{
    VeskApp& app = StartWithFlow("numbers", kNumbersFlow);
    const ImVec2 before = ImGui::GetIO().DisplaySize;
    const float menuShare = Access::NodeMenuWidth(app) / before.x;
    const float editorShare = Access::EditorHeight(app) / before.y;
    Drive([&](const XDesktop& desktop) { desktop.Run({"windowsize", m_WindowId, "900", "600"}); });
    WaitFor([&] {
        Frames(1);
        return ImGui::GetIO().DisplaySize.x == 900.0f;
    });
    Frames(3);
    const ImVec2 after = ImGui::GetIO().DisplaySize;
    ASSERT_EQ(after.x, 900.0f) << "the window was not resized";
    EXPECT_NEAR(Access::NodeMenuWidth(app) / after.x, menuShare, 0.01f);
    EXPECT_NEAR(Access::EditorHeight(app) / after.y, editorShare, 0.02f);
    EXPECT_LE(Access::EditorHeight(app) + Access::LogHeight(app) + ImGui::GetFrameHeight() +
                  VeskLayout::kSplitterThickness,
              after.y + 1.0f)
        << "the log panel runs off the window";
}

// A node deleted while a run holds the flow is drawn as going until the run lets go, then it goes.
TEST_F(EditorByHandTest, ANodeDeletedDuringARunIsShownGoing)
{
    VeskApp& app = StartWithFlow("slow", R"({"name": "slow", "version": "1.0", "nodes": [
        {"id": 1, "type": "ButtonEvent", "position": {"x": 40, "y": 60}},
        {"id": 2, "type": "Commandline", "position": {"x": 300, "y": 60}, "properties": {"Command": "sleep 8"}},
        {"id": 3, "type": "Integer", "position": {"x": 40, "y": 300}}],
      "links": [{"id": 1, "fromNode": 1, "fromPin": "exec_out_Trigger", "toNode": 2, "toPin": "exec_in_In"}]})");
    ImGuiWindow* canvas = Canvas();
    ASSERT_NE(canvas, nullptr);
    ClickItem(canvas, NodeItemId(1, "Trigger"));
    ASSERT_TRUE(WaitFor([&] {
        Frames(1);
        return app.GetRunHost()->StartedRunsInProgress() > 0;
    }));
    const ImVec2 title = NodeEditorViewTestAccess::Context(Access::View(app))->nodes.at(3).rectMin;
    Drive([&](const XDesktop& desktop) {
        desktop.Click(X(title.x + 30.0f), X(title.y + 12.0f));
        desktop.Run({"key", "Delete"});
    });
    ASSERT_GT(app.GetRunHost()->StartedRunsInProgress(), 0u) << "the run ended before the deletion";
    EXPECT_NE(app.GetCurrentFlow()->FindNode(3), nullptr) << "the run holds the flow";
    EXPECT_EQ(NodeEditorViewTestAccess::NodesGoing(Access::View(app)).count(3), 1u) << "nothing shows it is going";

    ASSERT_TRUE(WaitFor([&] {
        Frames(1);
        return app.GetRunHost()->StartedRunsInProgress() == 0;
    }, std::chrono::seconds(60)));
    Frames(3);
    EXPECT_EQ(app.GetCurrentFlow()->FindNode(3), nullptr);
    EXPECT_TRUE(NodeEditorViewTestAccess::NodesGoing(Access::View(app)).empty());
}
} // namespace
