// Editing the open flow from the node context menu and the canvas keys, in the whole application
// with input through SDL's event queue: pins disconnected and nodes deleted by right-click, nodes
// copied, cut, pasted and duplicated with the usual keys (also into another flow), and the keys left
// to a text field that has the keyboard.
#include "main/VeskAppFixture.h"

#include "core/LocalizationManager.h"
#include "engine/NodeDefinition.h"
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorViewTestAccess.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Access = VeskAppTestAccess;

// Drives the whole application with synthetic SDL events and judges the outcome from the flow's
// data, the view's state and the shared log buffer. A test builds a flow, starts the application
// with it, then sends mouse and key events whose helpers run frames so that the application can
// handle them. Positions are read from the canvas as last laid out, so a node must have been drawn
// before it can be clicked. Log checks see whatever has piled up since the buffer was last
// cleared.
class EditorNodeMenuTest : public VeskAppFixture
{
protected:
    // m_Paths is joined between kIni and the [Logging] header without separators, so it must be
    // filled before this call and end with a newline. Left empty, it changes nothing.
    VeskApp& StartWithFlow(std::shared_ptr<Flow> flow)
    {
        // Debug lines tell which items the menu built.
        return StartEditing(std::move(flow), std::string(kIni) + m_Paths + "[Logging]\nLogLevel = debug\n");
    }

    std::string m_Paths; // more lines of the settings' [Paths]

    // Counts plain substring hits, so a text that ends in an id also matches longer ids:
    // "nodeId=1" would be found in "nodeId=12".
    static size_t LogCount(const std::string& text)
    {
        const std::string log = Logger::Instance().GetBuffer();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    // Lines written by other threads (a plugin's event firing runs the flow on its own thread).
    static bool WaitForLogged(const std::string& text, size_t count)
    {
        // The loop runs no frames. It can wait for lines from other threads, but a line that needs
        // the application's next frame would not appear before the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LogCount(text) < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Counts once more after the loop, so a line written during the last sleep still makes the
        // wait succeed.
        return LogCount(text) >= count;
    }

    NodeEditorContext& Canvas(VeskApp& app) { return *NodeEditorViewTestAccess::Context(Access::View(app)); }
    ImVec2 NodeTitle(VeskApp& app, int32_t id)
    {
        // at() throws for a node the canvas does not know yet, so after a change of the flow run
        // frames before asking for a new node. The point returned lies 30 right of and 8 below the
        // node's top left corner.
        const NodeEditor::NodeState& node = Canvas(app).nodes.at(static_cast<NodeEditor::NodeId>(id));
        return ImVec2(node.rectMin.x + 30.0f, node.rectMin.y + 8.0f);
    }
    // A point of the canvas no node covers.
    ImVec2 EmptyCanvas(VeskApp& app)
    {
        // Takes the point 20 units in from the bottom right corner and does not check it against
        // the nodes. Flows in these tests must keep their nodes away from that corner.
        const NodeEditorContext& canvas = Canvas(app);
        return ImVec2(canvas.canvasMax.x - 20.0f, canvas.canvasMax.y - 20.0f);
    }

    // Sends one press or release and runs a frame, so the two halves of a click land in separate
    // frames. The event sets no position; the pointer must have been moved beforehand.
    void Button(Uint8 button, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.windowID = MainWindowId();
        event.button.button = button;
        event.button.down = down;
        SDL_PushEvent(&event);
        Frames(1);
    }
    void ClickAt(ImVec2 p, Uint8 button = SDL_BUTTON_LEFT)
    {
        MouseTo(p);
        Button(button, true);
        Button(button, false);
        Frames(1);
    }

    // Runs no frame of its own after the release, unlike Ctrl(), so callers run frames before they
    // check the effect.
    void Tap(SDL_Keycode key, SDL_Scancode scancode)
    {
        Key(key, scancode, SDL_KMOD_NONE, true);
        Key(key, scancode, SDL_KMOD_NONE, false);
    }
    // Ctrl held around one key.
    void Ctrl(SDL_Keycode key, SDL_Scancode scancode)
    {
        // The modifier goes down as a key of its own before the other key and comes up last, with
        // the modifier state back to none. Otherwise later keys and clicks would still count as
        // made with Ctrl.
        Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL, true);
        Key(key, scancode, SDL_KMOD_LCTRL, true);
        Key(key, scancode, SDL_KMOD_LCTRL, false);
        Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_NONE, false);
        Frames(1);
    }
    // Sends the whole string as one text input event, without key presses, so shortcuts bound to
    // those letters are not triggered.
    void Type(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_EVENT_TEXT_INPUT;
        event.text.windowID = MainWindowId();
        event.text.text = SDL_strdup(text); // SDL frees it with the event
        SDL_PushEvent(&event);
        Frames(1);
    }

    // Gives the innermost popup. The result is also null when a popup was requested but its window
    // has not been begun yet, as ImGui fills in the window only then.
    static ImGuiWindow* OpenPopup()
    {
        return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    }
    // The menu items built since the log was last cleared, in order.
    static std::vector<std::string> MenuItemsLogged()
    {
        const std::string log = Logger::Instance().GetBuffer();
        const std::string marker = "HandleNodeContextMenu: Adding menu item: ";
        std::vector<std::string> items;
        for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        {
            // The item is the rest of the line after the marker. With a hit at 100 and the
            // marker's 41 characters, "Disconnect Input: Text" starts at 141 and its newline is at
            // 163, which gives a length of 163 - 100 - 41 = 22.
            const std::string item = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
            // The menu is built again in each frame it is open and logs its items each time, so
            // repeats are dropped and the first appearance sets the order.
            if (std::find(items.begin(), items.end(), item) == items.end())
                items.push_back(item);
        }
        return items;
    }
    // Chooses a menu item as a click would (keyboard navigation activates it).
    void Choose(const char* label)
    {
        // A failed ASSERT in this helper returns from the helper only; the calling test goes on
        // and fails at its own checks.
        ImGuiWindow* popup = OpenPopup();
        ASSERT_NE(popup, nullptr) << "no menu is open";
        // ImGui derives an item's id from its label, seeded with the id of the window it is in.
        // The label must therefore match the shown text exactly, and the item must sit directly in
        // the popup, not under a pushed id.
        GImGui->NavNextActivateId = ImHashStr(label, 0, popup->ID);
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
        Frames(3);
    }

    static size_t LinksInto(const Flow& flow, int32_t node, const std::string& pin)
    {
        return static_cast<size_t>(std::count_if(flow.links.begin(), flow.links.end(), [&](const FlowLink& link) {
            return link.toNode == node && link.toPin == pin;
        }));
    }
};

TEST_F(EditorNodeMenuTest, ARightClickedNodesMenuDisconnectsItsPinsAndDeletesIt)
{
    auto flow = std::make_shared<Flow>();
    flow->AddNode(FlowNode{1, "TestSource", 20.0f, 40.0f, {}});
    flow->AddNode(FlowNode{2, "TestSink", 420.0f, 40.0f, {}});
    flow->AddNode(FlowNode{3, "TestSource", 20.0f, 260.0f, {}});
    // Two links from different nodes enter the same data pin and a third enters the execution pin.
    // This shows whether disconnecting one pin takes all its links and leaves the other pin alone.
    flow->AddLink(FlowLink{1, 1, "Text", 2, "Text"});
    flow->AddLink(FlowLink{2, 3, "Text", 2, "Text"});
    flow->AddLink(FlowLink{3, 1, "exec_out_Out", 2, "exec_in_In"});
    VeskApp& app = StartWithFlow(flow);

    // Cleared right before the click, so that the items and the separator found below belong to
    // this menu.
    Logger::Instance().ClearBuffer();
    ClickAt(NodeTitle(app, 2), SDL_BUTTON_RIGHT);
    ASSERT_NE(OpenPopup(), nullptr);
    EXPECT_EQ(MenuItemsLogged(),
              (std::vector<std::string>{"Disconnect Execution Input: In", "Disconnect Input: Text"}));
    EXPECT_TRUE(Logged("HandleNodeContextMenu: Adding separator"));

    int modifiedCalls = 0;
    // Replaces the view's callback to count notifications, but still sets the application's flag,
    // as the check further down reads it. One choice that removes two links must notify once.
    Access::View(app).m_OnFlowModified = [&] {
        ++modifiedCalls;
        Access::FlowModified(app) = true;
    };
    Choose("Disconnect Input: Text");
    EXPECT_EQ(LinksInto(*flow, 2, "Text"), 0u) << "both links into the pin go";
    EXPECT_EQ(LinksInto(*flow, 2, "exec_in_In"), 1u);
    EXPECT_EQ(modifiedCalls, 1);
    EXPECT_TRUE(Access::FlowModified(app));
    EXPECT_EQ(OpenPopup(), nullptr) << "a chosen item closes the menu";
    // The counting callback refers to a local variable of this test, while the application is only
    // referenced here and can outlive the test body. It is swapped for one that touches only the
    // application.
    Access::View(app).m_OnFlowModified = [&app] { Access::FlowModified(app) = true; };

    ClickAt(NodeTitle(app, 2), SDL_BUTTON_RIGHT);
    // The label goes through Tr() because Choose() hashes the text as displayed, which depends on
    // the language.
    Choose(Tr("Delete Node"));
    EXPECT_EQ(flow->FindNode(2), nullptr);
    EXPECT_TRUE(flow->links.empty()) << "the node's links go with it";
    EXPECT_EQ(flow->nodes.size(), 2u);
    EXPECT_EQ(OpenPopup(), nullptr);
    EXPECT_EQ(Access::View(app).m_SelectedNodeId, 0) << "the selection names no removed node";

    // A node without links offers only "Delete Node"; a click elsewhere closes the menu.
    Logger::Instance().ClearBuffer();
    ClickAt(NodeTitle(app, 3), SDL_BUTTON_RIGHT);
    ASSERT_NE(OpenPopup(), nullptr);
    EXPECT_TRUE(MenuItemsLogged().empty());
    EXPECT_TRUE(Logged("Total menu items added: 0, hasAnyDisconnectOptions=false"));
    EXPECT_FALSE(Logged("HandleNodeContextMenu: Adding separator"));
    ClickAt(EmptyCanvas(app));
    EXPECT_EQ(OpenPopup(), nullptr);
    EXPECT_TRUE(Logged("HandleNodeContextMenu: Popup not open, clearing pending state"));
    EXPECT_EQ(flow->nodes.size(), 2u) << "closing the menu changes nothing";
}

TEST_F(EditorNodeMenuTest, ANodeOfAnUnknownTypeGetsNoMenuAndOneWarning)
{
    auto flow = std::make_shared<Flow>();
    flow->AddNode(FlowNode{1, "NoSuchType", 40.0f, 40.0f, {}});
    VeskApp& app = StartWithFlow(flow);
    Logger::Instance().ClearBuffer();
    ClickAt(NodeTitle(app, 1), SDL_BUTTON_RIGHT);
    // The extra frames give a warning that is written per frame the chance to appear again. The
    // first and last hit being at the same place then proves there is exactly one.
    Frames(10);
    EXPECT_EQ(OpenPopup(), nullptr);
    const std::string log = Logger::Instance().GetBuffer();
    const std::string warning = "Node definition not found for type=NoSuchType";
    ASSERT_NE(log.find(warning), std::string::npos);
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "the warning is not repeated in every frame";
}

TEST_F(EditorNodeMenuTest, TheCanvasKeysCopyCutPasteAndDuplicateAlsoIntoAnotherFlow)
{
    auto first = std::make_shared<Flow>();
    first->AddNode(FlowNode{4, "TestSource", 20.0f, 40.0f, {{"Text", "kept"}}});
    first->AddNode(FlowNode{5, "TestSink", 420.0f, 40.0f, {}});
    first->AddLink(FlowLink{1, 4, "Text", 5, "Text"});
    first->AddLink(FlowLink{2, 4, "exec_out_Out", 5, "exec_in_In"});
    VeskApp& app = StartWithFlow(first);

    ClickAt(EmptyCanvas(app)); // the canvas takes the keyboard
    Ctrl(SDLK_A, SDL_SCANCODE_A);
    std::vector<NodeEditor::NodeId> selected(8);
    // The node editor's functions work on the current context, so the canvas's own is set for the
    // query and taken away again afterwards.
    NodeEditor::SetCurrentContext(&Canvas(app));
    EXPECT_EQ(NodeEditor::GetSelectedNodes(selected.data(), 8), 2);
    NodeEditor::SetCurrentContext(nullptr);
    Ctrl(SDLK_C, SDL_SCANCODE_C);
    EXPECT_EQ(Access::View(app).GetClipboard().Nodes().size(), 2u);
    EXPECT_FALSE(Access::FlowModified(app)) << "copying changes nothing";

    // Into another flow, whose largest node id is 12.
    auto second = std::make_shared<Flow>();
    second->AddNode(FlowNode{12, "TestSink", 40.0f, 300.0f, {}});
    second->AddNode(FlowNode{3, "TestSource", 400.0f, 300.0f, {}});
    second->AddLink(FlowLink{9, 3, "Text", 12, "Text"});
    // The clipboard belongs to the view, not to the flow, so what was copied from the first flow
    // is still there after the switch.
    Access::SetCurrentFlow(app, second);
    Frames(2);
    ClickAt(EmptyCanvas(app));
    Ctrl(SDLK_V, SDL_SCANCODE_V);
    ASSERT_EQ(second->nodes.size(), 4u);
    // New node ids continue after the largest in the target flow, not in the source: 12 is taken,
    // so nodes 4 and 5 become 13 and 14.
    EXPECT_EQ(second->nodes[2].id, 13);
    EXPECT_EQ(second->nodes[3].id, 14);
    // In selection order; the links follow the nodes to their new ids.
    const int32_t source = second->nodes[2].type == "TestSource" ? 13 : 14;
    // The two new ids add up to 27, so a source of 13 gives a sink of 14 and the other way round.
    const int32_t sink = 27 - source;
    EXPECT_EQ(second->FindNode(source)->properties.at("Text"), "kept");
    ASSERT_EQ(second->links.size(), 3u);
    // Link ids continue in the same way: link 9 stays first and the first copied link gets 10.
    EXPECT_EQ(second->links[1].id, 10);
    EXPECT_EQ(second->links[1].fromNode, source);
    EXPECT_EQ(second->links[1].toNode, sink);
    EXPECT_EQ(second->links[2].fromPin, "exec_out_Out");
    EXPECT_EQ(second->links[2].toNode, sink);
    EXPECT_TRUE(Access::FlowModified(app));
    Frames(2);
    // The copy lies in the visible canvas.
    for (int32_t id : {13, 14})
    {
        const NodeEditor::NodeState& node = Canvas(app).nodes.at(static_cast<NodeEditor::NodeId>(id));
        EXPECT_GE(node.rectMin.x, Canvas(app).canvasMin.x) << id;
        EXPECT_LE(node.rectMin.x, Canvas(app).canvasMax.x) << id;
        EXPECT_GE(node.rectMin.y, Canvas(app).canvasMin.y) << id;
        EXPECT_LE(node.rectMin.y, Canvas(app).canvasMax.y) << id;
    }

    // Cut the pasted pair: a click selects node 13, Ctrl+click adds 14.
    ClickAt(NodeTitle(app, 13));
    // Ctrl stays down across the whole click, so the second node joins the selection instead of
    // replacing it.
    Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL, true);
    ClickAt(NodeTitle(app, 14));
    Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_NONE, false);
    // The paste has set the flag, so it is reset to show that the cut sets it by itself.
    Access::FlowModified(app) = false;
    Ctrl(SDLK_X, SDL_SCANCODE_X);
    EXPECT_EQ(second->nodes.size(), 2u);
    EXPECT_EQ(second->links.size(), 1u) << "their links go with them";
    EXPECT_TRUE(Access::FlowModified(app));
    EXPECT_EQ(Access::View(app).m_SelectedNodeId, 0) << "cutting clears the selection";

    // Pasted back with new ids, then duplicated: each copy with fresh ids and its own links.
    Ctrl(SDLK_V, SDL_SCANCODE_V);
    ASSERT_EQ(second->nodes.size(), 4u);
    // After the cut the largest id in the flow is 12 again, yet the paste gets 15 and 16. The next
    // id is thus not worked out from the nodes present, and an id of a removed node does not come
    // back.
    EXPECT_EQ(second->nodes[2].id, 15) << "ids are never handed out twice for one flow";
    ClickAt(NodeTitle(app, 15));
    ASSERT_EQ(Access::View(app).m_SelectedNodeId, 15);
    Ctrl(SDLK_D, SDL_SCANCODE_D);
    ASSERT_EQ(second->nodes.size(), 5u);
    // Only node 15 is selected, so one node is added. Its id is 17 because the paste before took
    // 15 and 16.
    EXPECT_EQ(second->nodes[4].id, 17);
    EXPECT_EQ(Access::View(app).GetClipboard().Nodes().size(), 1u) << "duplicating replaces the clipboard";
    const FlowNode& original = second->nodes[2];
    const FlowNode& duplicate = second->nodes[4];
    EXPECT_TRUE(original.x != duplicate.x || original.y != duplicate.y) << "the duplicate is not hidden under it";

    // A flow whose largest node id is the largest there is takes no paste, and says so.
    auto full = std::make_shared<Flow>();
    // This is the largest value an int32_t holds, so one more would overflow. The paste has to be
    // refused as a whole: no node, no modified flag, only a notice and a log line.
    full->AddNode(FlowNode{2147483647, "TestSink", 40.0f, 300.0f, {}});
    Access::SetCurrentFlow(app, full);
    Frames(2);
    Access::FlowModified(app) = false;
    ClickAt(EmptyCanvas(app));
    Ctrl(SDLK_V, SDL_SCANCODE_V);
    EXPECT_EQ(full->nodes.size(), 1u);
    EXPECT_FALSE(Access::FlowModified(app));
    EXPECT_NE(Access::View(app).GetNotice().find("no free node ids"), std::string::npos)
        << Access::View(app).GetNotice();
    EXPECT_TRUE(Logged("[NodeEditorView] PasteNodes: Cannot paste: the flow has no free node ids above 2147483647"));
}

TEST_F(EditorNodeMenuTest, ATextFieldWithTheKeyboardKeepsTheEditingKeys)
{
    auto flow = std::make_shared<Flow>();
    flow->AddNode(FlowNode{1, "TestSource", 40.0f, 40.0f, {}});
    VeskApp& app = StartWithFlow(flow);
    ClickAt(NodeTitle(app, 1));
    ASSERT_EQ(Access::View(app).m_SelectedNodeId, 1);

    // The palette's filter field, one row above its list of node types.
    ImGuiWindow* list = nullptr;
    // ImGui puts the parent's name before a child window's, so the list is found by the part after
    // the slash.
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string(window->Name).find("/NodeList") != std::string::npos)
            list = window;
    ASSERT_NE(list, nullptr);
    // Measured upwards from the list's top edge: two item spacings, half a field's height and one
    // pixel. With a spacing of 4 and a height of 20 that is 8 + 10 + 1 = 19 above the list, within
    // the field's row.
    ClickAt(ImVec2(list->Pos.x + 120.0f,
                   list->Pos.y - ImGui::GetStyle().ItemSpacing.y * 2.0f - ImGui::GetFrameHeight() * 0.5f - 1.0f));
    // Without this precondition the keys below would go to the canvas, and the test would not be
    // about the text field at all.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the filter field did not take the keyboard";
    Type("ab");

    // Node 1 is still selected, so on the canvas these keys would copy, duplicate and delete it.
    // In the field they select "ab" and at the end delete it.
    Ctrl(SDLK_A, SDL_SCANCODE_A);
    Ctrl(SDLK_C, SDL_SCANCODE_C);
    Ctrl(SDLK_D, SDL_SCANCODE_D);
    Tap(SDLK_DELETE, SDL_SCANCODE_DELETE);
    Frames(2);
    EXPECT_EQ(flow->nodes.size(), 1u) << "Delete removed a node while the text field was edited";
    EXPECT_TRUE(Access::View(app).GetClipboard().Empty()) << "Ctrl+C copied nodes instead of text";
    EXPECT_EQ(Access::View(app).m_SelectedNodeId, 1);
    std::vector<NodeEditor::NodeId> selected(8);
    NodeEditor::SetCurrentContext(&Canvas(app));
    const int count = NodeEditor::GetSelectedNodes(selected.data(), 8);
    NodeEditor::SetCurrentContext(nullptr);
    EXPECT_EQ(count, 1) << "Ctrl+A selected the nodes instead of the text";
    EXPECT_FALSE(Access::FlowModified(app));
    // Both keys are needed for an empty field: Delete alone, with the cursor behind "ab", would
    // leave the two characters.
    EXPECT_EQ(GImGui->InputTextState.TextLen, 0) << "Ctrl+A and Delete did not reach the text field";
}

// A run holds the flow: the canvas's edits wait for it, in order, and a node dropped meanwhile and
// a duplicate never share an id.
TEST_F(EditorNodeMenuTest, EditsMadeWhileARunHoldsTheFlowWaitForItInOrder)
{
    auto flow = std::make_shared<Flow>();
    flow->AddNode(FlowNode{1, "TestSource", 20.0f, 40.0f, {{"Text", "one"}}});
    flow->AddNode(FlowNode{2, "TestSink", 420.0f, 40.0f, {}});
    flow->AddLink(FlowLink{1, 1, "Text", 2, "Text"});
    VeskApp& app = StartWithFlow(flow);
    ClickAt(EmptyCanvas(app));
    Ctrl(SDLK_A, SDL_SCANCODE_A);

    std::promise<void> locked;
    std::promise<void> release;
    // The lock is held on a thread of its own because the mutex is recursive: taken on the test's
    // thread, which also runs the frames, it would not keep the application out.
    std::thread run([&, done = release.get_future()]() mutable {
        std::lock_guard<std::recursive_mutex> lock(flow->lock.Mutex());
        locked.set_value();
        done.wait();
    });
    // Waits until the lock is really held; otherwise the edits could reach the flow before the
    // simulated run does.
    locked.get_future().wait();
    // The frames run while the lock is held and must not block on it, since the release comes only
    // later on this same thread.
    Ctrl(SDLK_D, SDL_SCANCODE_D);
    Access::CreateNode(app, "TestSink", 300.0f, 300.0f);
    Frames(2);
    EXPECT_EQ(flow->nodes.size(), 2u) << "the flow changed under a run";
    EXPECT_GT(Access::View(app).PendingEdits(), 0u);
    // Release first, then join: the thread ends only after the promise is set, so the other order
    // would wait for ever.
    release.set_value();
    run.join();
    Frames(2);

    // Two original nodes, two duplicates and the dropped sink make five.
    ASSERT_EQ(flow->nodes.size(), 5u);
    std::set<int32_t> ids;
    for (const FlowNode& node : flow->nodes)
        ids.insert(node.id);
    EXPECT_EQ(ids.size(), 5u) << "two nodes share an id";
    ASSERT_EQ(flow->links.size(), 2u);
    // The second link is the copy: it must start at the duplicated source, which has a new id but
    // the same "Text" value.
    EXPECT_NE(flow->links[1].fromNode, 1);
    EXPECT_EQ(flow->FindNode(flow->links[1].fromNode)->properties.at("Text"), "one");
}

// A plugin's event node that is duplicated or pasted listens as soon as it is in the flow, as a
// dropped one does, without the flow being opened again; also when a run held the flow meanwhile.
TEST_F(EditorNodeMenuTest, PastedPluginEventNodesListenOnceTheyAreInTheFlow)
{
    // The plugin's library and description are put in place, and m_Paths is set, before the
    // application starts with this flow.
    const std::filesystem::path plugin = m_Dir.Path() / "plugins" / "events";
    std::filesystem::create_directories(plugin);
    std::filesystem::copy_file(std::filesystem::path(VESK_TEST_PLUGIN_DIR) / "test_plugin_nodes.so",
                               plugin / "events.so");
    m_Dir.WriteFile("plugins/events/plugin.json",
                    R"({"id": "events", "name": "events plugin", "version": "1.0", "api_version": 1})");
    m_Paths = "PluginsDirectory = plugins\n";
    // The ticker fires "Fired" twice from its own thread once it listens.
    auto flow = std::make_shared<Flow>();
    flow->name = "ticks";
    flow->AddNode(FlowNode{1, "PluginEvents.Ticker", 20.0f, 40.0f, {{"Count", "2"}}});
    VeskApp& app = StartWithFlow(flow);
    // Waits for both firings of node 1, so its run is over before the canvas is edited and the
    // flow is free.
    ASSERT_TRUE(WaitForLogged("Plugin event execution succeeded for flow=ticks, nodeId=1", 2));

    ClickAt(EmptyCanvas(app));
    Ctrl(SDLK_A, SDL_SCANCODE_A);
    Ctrl(SDLK_D, SDL_SCANCODE_D);
    ASSERT_EQ(flow->nodes.size(), 2u);
    ASSERT_EQ(flow->nodes[1].id, 2);
    EXPECT_TRUE(WaitForLogged("Plugin event execution succeeded for flow=ticks, nodeId=2", 2));
    EXPECT_EQ(LogCount("Registered plugin event node: PluginEvents.Ticker (id=2)"), 1u);

    // Pasted while a run holds the flow: the node listens once the paste has taken effect.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread run([&, done = release.get_future()]() mutable {
        std::lock_guard<std::recursive_mutex> lock(flow->lock.Mutex());
        locked.set_value();
        done.wait();
    });
    locked.get_future().wait();
    // Nothing was copied explicitly: duplicating has already put the ticker into the clipboard,
    // and this pastes it.
    Ctrl(SDLK_V, SDL_SCANCODE_V);
    Frames(2);
    EXPECT_EQ(flow->nodes.size(), 2u);
    // A node must not be registered while its paste is still waiting, as it is not in the flow
    // yet.
    EXPECT_EQ(LogCount("Registered plugin event node: PluginEvents.Ticker (id=3)"), 0u);
    release.set_value();
    run.join();
    Frames(2);
    ASSERT_EQ(flow->nodes.size(), 3u);
    EXPECT_TRUE(WaitForLogged("Plugin event execution succeeded for flow=ticks, nodeId=3", 2));
    EXPECT_EQ(LogCount("Registered plugin event node: PluginEvents.Ticker (id=3)"), 1u);
    EXPECT_EQ(LogCount("Failed to start listening on plugin event node"), 0u);
    // A count of 2 gives two firings per registration, so a node registered twice would show more.
    // It is checked last, after the later paste could have registered node 2 again.
    EXPECT_EQ(LogCount("Plugin event fired: flow=ticks, nodeId=2"), 2u) << "the duplicate listened once";
}
} // namespace
