// The inline value and option editors on a real canvas, with the built-in node types: what typing
// into them stores in the node's properties, when the flow counts as modified, edits made while a
// run holds the flow, and the option lists against the nodes' own reading of their options.
#include "ui/NodeEditorView.h"

#include "engine/Flow.h"
#include "engine/NodeRegistry.h"
#include "nodes/BuiltinNodes.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/engine/FlowHarness.h"
#include "support/engine/RunSucceeded.h"
#include "support/nodes/NodeProbe.h"
#include "ui/CanvasFixture.h"
#include "ui/DrawnText.h"
#include "ui/NodeEditorViewTestAccess.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace
{
class ValueEditorsTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        ASSERT_TRUE(m_View.InitializeTheme());
        m_Registry.Initialize(BuiltinNodeTable());
        m_View.SetNodeRegistry(&m_Registry);
        m_View.m_OnFlowModified = [this] { ++m_Modified; };
    }

    void Frame() override
    {
        ImGui::NewFrame();
        if (m_BeforeDraw)
        {
            auto once = std::move(m_BeforeDraw);
            m_BeforeDraw = nullptr;
            once();
        }
        BeginHostWindow();
        m_View.Render();
        ImGui::End();
        ImGui::Render();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }

    FlowNode& AddNode(int32_t id, const std::string& type, std::map<std::string, std::string> properties = {})
    {
        FlowNode node;
        node.id = id;
        node.type = type;
        node.x = 40.0f + 260.0f * static_cast<float>((id - 1) % 3);
        node.y = 40.0f + 260.0f * static_cast<float>((id - 1) / 3);
        node.properties = std::move(properties);
        m_Flow.AddNode(node);
        return m_Flow.nodes.back();
    }

    void Bind()
    {
        m_View.SetFlow(&m_Flow);
        Frames(3);
        m_Modified = 0;
    }

    // The id of a control drawn inside a node: the canvas gives each node an ID scope of its own.
    static ImGuiID NodeScope(int32_t nodeId)
    {
        for (ImGuiWindow* window : GImGui->Windows)
        {
            if (!(window->Flags & ImGuiWindowFlags_ChildWindow) || !window->ParentWindow ||
                std::string(window->ParentWindow->Name) != "Host")
                continue;
            void* scope = reinterpret_cast<void*>(static_cast<uintptr_t>(nodeId));
            return ImHashData(&scope, sizeof(scope), window->ID);
        }
        return 0;
    }
    static ImGuiID NodeItemId(int32_t nodeId, const std::string& label)
    {
        return ImHashStr(label.c_str(), 0, NodeScope(nodeId));
    }

    // Activates the field as keyboard navigation would and waits for it to take the keyboard.
    void Focus(ImGuiID id)
    {
        m_BeforeDraw = [id] {
            GImGui->NavNextActivateId = id;
            GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        };
        Frames(3);
        ASSERT_EQ(GImGui->ActiveId, id) << "the field did not take the keyboard";
    }
    void Chord(ImGuiKeyChord chord)
    {
        ImGuiIO& io = ImGui::GetIO();
        const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
        if (chord & ImGuiMod_Ctrl)
            io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(key, true);
        Frame();
        io.AddKeyEvent(key, false);
        if (chord & ImGuiMod_Ctrl)
            io.AddKeyEvent(ImGuiMod_Ctrl, false);
        Frames(2);
    }
    // Replaces the field's whole text in one edit, as pasting over a selection does; an empty
    // text deletes the selection.
    void ReplaceText(ImGuiID id, const std::string& text)
    {
        Focus(id);
        Chord(ImGuiMod_Ctrl | ImGuiKey_A);
        if (text.empty())
        {
            Chord(ImGuiKey_Backspace);
        }
        else
        {
            ImGui::SetClipboardText(text.c_str());
            Chord(ImGuiMod_Ctrl | ImGuiKey_V);
        }
        Leave();
    }
    void Leave()
    {
        m_BeforeDraw = [] { ImGui::ClearActiveID(); };
        Frames(2);
    }

    std::string Property(int32_t nodeId, const std::string& key)
    {
        const FlowNode* node = m_Flow.FindNode(nodeId);
        auto it = node->properties.find(key);
        return it == node->properties.end() ? "<missing>" : it->second;
    }

    NodeRegistry m_Registry;
    NodeEditorView m_View;
    Flow m_Flow;
    int m_Modified = 0;
    std::function<void()> m_BeforeDraw;
};

TEST_F(ValueEditorsTest, TypedValuesAreStoredWholeOrRefusedAndMarkTheFlowModified)
{
    const std::string tenKilobytes(10240, 'x');
    const std::string twentyDigits = "12345678901234567890";
    struct Case
    {
        const char* type;
        const char* label;
        const char* key;
        std::string before;
        std::string typed;
        std::string stored; // the property afterwards
        bool modified;
    };
    const Case cases[] = {
        {"String", "##TextInput", "text", "abc", "", "", true},
        {"String", "##TextInput", "text", "abc", "12+3", "12+3", true},
        {"String", "##TextInput", "text", "abc", twentyDigits, twentyDigits, true},
        {"String", "##TextInput", "text", "abc", "1e-7", "1e-7", true},
        {"String", "##TextInput", "text", "abc", ".", ".", true},
        {"String", "##TextInput", "text", "abc", tenKilobytes, tenKilobytes, true},
        {"Console", "##ConsoleTextInput", "text", "abc", tenKilobytes, tenKilobytes, true},
        {"Console", "##ConsoleTextInput", "text", "abc", "", "", true},
        {"Integer", "##IntegerInput", "value", "7", "", "0", true},
        {"Integer", "##IntegerInput", "value", "7", "12+3", "12+3", true},
        {"Integer", "##IntegerInput", "value", "7", twentyDigits, "7", false}, // past 64 bits
        {"Integer", "##IntegerInput", "value", "7", "9223372036854775807", "9223372036854775807", true},
        {"Integer", "##IntegerInput", "value", "7", "-9223372036854775808", "-9223372036854775808", true},
        {"Integer", "##IntegerInput", "value", "7", "1e-7", "1-7", true}, // 'e' is no decimal character
        {"Integer", "##IntegerInput", "value", "7", ".", "7", false},
        {"Integer", "##IntegerInput", "value", "7", tenKilobytes, "7", false}, // no character is accepted
        {"Float", "##FloatInput", "value", "2.5", "", "0.0", true},
        {"Float", "##FloatInput", "value", "2.5", "12+3", "12+3", true},
        {"Float", "##FloatInput", "value", "2.5", twentyDigits, twentyDigits, true},
        {"Float", "##FloatInput", "value", "2.5", "1e-7", "1e-7", true},
        {"Float", "##FloatInput", "value", "2.5", ".", "2.5", false},
    };
    // Each case in a flow of its own, whose one node is in view.
    int32_t id = 0;
    for (const Case& c : cases)
    {
        ++id;
        SCOPED_TRACE(std::string(c.type) + " typed \"" + c.typed.substr(0, 24) + "\"");
        m_View.SetFlow(nullptr);
        m_Flow = Flow();
        AddNode(1, c.type, {{c.key, c.before}}).id = id;
        Bind();
        ReplaceText(NodeItemId(id, c.label + std::to_string(id)), c.typed);
        EXPECT_EQ(Property(id, c.key), c.stored);
        EXPECT_EQ(m_Modified > 0, c.modified);
        // What the field shows once left is what is stored.
        if (c.type != std::string("String") && c.type != std::string("Console"))
        {
            EXPECT_EQ(NodeEditorViewTestAccess::ValueFieldText(m_View, c.type, id), c.stored);
        }
    }
    m_View.SetFlow(nullptr);
}

TEST_F(ValueEditorsTest, AnUneditedValueStaysByteForByteAndAnEditKeepsTheRest)
{
    // Bytes that are no UTF-8, as a file read by a run leaves them in a node's property.
    TempDir dir;
    const std::string bytes = std::string("caf\xe9 \xff\xfe end", 11);
    std::ofstream(dir.Path() / "latin1.txt", std::ios::binary) << bytes;
    std::ifstream in(dir.Path() / "latin1.txt", std::ios::binary);
    const std::string fromFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(fromFile, bytes);

    AddNode(1, "String", {{"text", fromFile}, {"width", "300.5"}, {"height", "120"}});
    AddNode(2, "Float", {{"value", "0.1000"}});
    AddNode(3, "Integer", {{"value", "00042"}});
    AddNode(4, "Boolean", {{"value", "1"}});
    const std::map<std::string, std::string> before[] = {m_Flow.nodes[0].properties, m_Flow.nodes[1].properties,
                                                         m_Flow.nodes[2].properties, m_Flow.nodes[3].properties};
    Bind();
    Frames(5);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(m_Flow.nodes[i].properties, before[i]) << "node " << i + 1;
    EXPECT_EQ(m_Modified, 0);

    // Typing at the end changes only the end.
    const ImGuiID text = NodeItemId(1, "##TextInput1");
    Focus(text);
    Chord(ImGuiMod_Ctrl | ImGuiKey_End);
    ImGui::GetIO().AddInputCharacter('!');
    Frames(2);
    Leave();
    EXPECT_EQ(Property(1, "text"), fromFile + "!");
    EXPECT_EQ(Property(1, "width"), "300.5");
    EXPECT_EQ(Property(1, "height"), "120");
    EXPECT_GT(m_Modified, 0);

    // A Boolean stored as "1" is ticked; unticking stores "false".
    m_Modified = 0;
    m_BeforeDraw = [this] { GImGui->NavNextActivateId = NodeItemId(4, "##BooleanInput4"); };
    Frames(3);
    EXPECT_EQ(Property(4, "value"), "false");
    EXPECT_EQ(m_Modified, 1);
}

TEST_F(ValueEditorsTest, DrawingANewNodeGivesItsDefaultsWithoutMarkingTheFlowModified)
{
    AddNode(1, "Integer");
    AddNode(2, "Float", {{"value", ""}});
    AddNode(3, "Boolean");
    AddNode(4, "String");
    AddNode(5, "CryptoHash");
    AddNode(6, "NumberCompare");
    m_View.SetFlow(&m_Flow);
    Frames(3);
    EXPECT_EQ(Property(1, "value"), "0");
    EXPECT_EQ(Property(2, "value"), "0.0");
    EXPECT_EQ(Property(3, "value"), "false");
    EXPECT_EQ(Property(4, "text"), "");
    EXPECT_EQ(Property(4, "width"), "<missing>");
    EXPECT_EQ(Property(5, "hashType"), "SHA256");
    EXPECT_EQ(Property(5, "encoding"), "HEX");
    EXPECT_EQ(Property(5, "binaryFile"), "");
    EXPECT_EQ(Property(6, "comparisonMode"), "exists");
    EXPECT_EQ(m_Modified, 0);
}

// Output labels stand at the right edge of a node, except ObjectCompare's "Result ->", which
// stands at the left edge under its one input.
TEST_F(ValueEditorsTest, ObjectCompareDrawsItsResultLabelAtTheLeftEdge)
{
    AddNode(1, "ObjectCompare");
    AddNode(2, "NumberCompare");
    Bind();
    // The label's left edge minus that of the node's "-> Value", by node (nodes lie 260 apart).
    std::map<int, float> valueX;
    std::map<int, float> resultX;
    for (const DrawnRun& run : DrawnTextRuns())
    {
        const int node = run.start.x < 260.0f ? 1 : 2;
        if (run.text == "-> Value")
            valueX[node] = run.start.x;
        else if (run.text == "Result ->")
            resultX[node] = run.start.x;
    }
    ASSERT_EQ(valueX.size(), 2u);
    ASSERT_EQ(resultX.size(), 2u);
    EXPECT_NEAR(resultX[1], valueX[1], 0.5f) << "ObjectCompare's result at the left edge";
    EXPECT_GT(resultX[2], valueX[2] + 20.0f) << "NumberCompare's result at the right edge";
}

TEST_F(ValueEditorsTest, ALinkedValueInputShowsNoEditorAndKeysInAFieldEditItsText)
{
    AddNode(1, "String", {{"text", "abc"}});
    AddNode(2, "String", {{"text", "linked"}});
    m_Flow.AddLink(FlowLink{1, 1, "Output", 2, "Input"});
    Bind();
    EXPECT_EQ(GImGui->ActiveId, 0u);
    const ImGuiID linked = NodeItemId(2, "##TextInput2");
    m_BeforeDraw = [linked] {
        GImGui->NavNextActivateId = linked;
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    };
    Frames(3);
    EXPECT_NE(GImGui->ActiveId, linked) << "a linked input has no editor";

    // Node 1 selected on the canvas, then its field takes the keyboard: Delete edits the text.
    NodeEditor::SetCurrentContext(NodeEditorViewTestAccess::Context(m_View));
    NodeEditor::SelectNode(1, false);
    NodeEditor::SetCurrentContext(nullptr);
    Focus(NodeItemId(1, "##TextInput1"));
    Chord(ImGuiMod_Ctrl | ImGuiKey_Home);
    Chord(ImGuiKey_Delete);
    ASSERT_NE(m_Flow.FindNode(1), nullptr) << "Delete in a text field removed the node";
    EXPECT_EQ(Property(1, "text"), "bc");

    // Ctrl+A in the field selects its text, not the canvas's nodes; Delete then empties the field.
    Chord(ImGuiMod_Ctrl | ImGuiKey_A);
    Chord(ImGuiKey_Delete);
    Leave();
    EXPECT_EQ(Property(1, "text"), "");
    ASSERT_NE(m_Flow.FindNode(2), nullptr);
    NodeEditor::SetCurrentContext(NodeEditorViewTestAccess::Context(m_View));
    NodeEditor::NodeId selected[4];
    const int count = NodeEditor::GetSelectedNodes(selected, 4);
    NodeEditor::SetCurrentContext(nullptr);
    EXPECT_LE(count, 1) << "Ctrl+A in a text field selected the canvas's nodes";
}

// A text node's field is masked when it feeds a pin declared secret, and only then: "MaxTokens"
// holds "token" but takes a number.
TEST_F(ValueEditorsTest, ATextFeedingADeclaredSecretPinIsMaskedAndOnlyThen)
{
    AddNode(1, "String", {{"text", "-----BEGIN PRIVATE KEY-----"}});
    AddNode(2, "CryptoSign");
    AddNode(3, "String", {{"text", "256"}});
    AddNode(4, "OpenAI_ChatCompletion");
    m_Flow.AddLink(FlowLink{1, 1, "Output", 2, "PrivateKey"});
    m_Flow.AddLink(FlowLink{2, 3, "Output", 4, "MaxTokens"});
    Bind();
    for (const auto& [node, masked] : {std::pair{1, true}, std::pair{3, false}})
    {
        SCOPED_TRACE(node);
        const ImGuiID field = NodeItemId(node, "##TextInput" + std::to_string(node));
        Focus(field);
        const ImGuiInputTextState* state = ImGui::GetInputTextState(field);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ((state->Flags & ImGuiInputTextFlags_Password) != 0, masked);
        Leave();
    }
}

TEST_F(ValueEditorsTest, AnEditWhileARunHoldsTheFlowWaitsForItAndIsNotLost)
{
    AddNode(1, "Integer", {{"value", "1"}});
    Bind();
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<bool> running{false};
    std::thread run([&] {
        std::lock_guard<std::recursive_mutex> flowHeld(m_Flow.lock.Mutex());
        running = true;
        std::lock_guard<std::mutex> wait(gate);
    });
    while (!running)
        std::this_thread::yield();

    ReplaceText(NodeItemId(1, "##IntegerInput1"), "42");
    EXPECT_EQ(m_View.PendingEdits(), 1u);
    EXPECT_GT(m_Modified, 0);
    held.unlock();
    run.join();
    Frames(2);
    EXPECT_EQ(m_View.PendingEdits(), 0u);
    EXPECT_EQ(Property(1, "value"), "42");
}

// A value typed into a node after a run reaches the next run, though the session keeps the
// outputs of data nodes from run to run: the edit drops what the runs kept of that node.
TEST_F(ValueEditorsTest, AValueEditedAfterARunReachesTheNextRun)
{
    FlowHarness harness(BuiltinNodeTable(), nullptr);
    AddNode(1, "ButtonEvent");
    AddNode(2, "SessionStateSet", {{"Key", "answer"}});
    AddNode(3, "Integer", {{"value", "1"}});
    m_Flow.AddLink({1, 1, "exec_out_Trigger", 2, "exec_in_In"});
    m_Flow.AddLink({2, 3, "Output", 2, "Value"});
    Bind();
    for (const char* typed : {"41", "42", "7"})
    {
        SCOPED_TRACE(typed);
        ReplaceText(NodeItemId(3, "##IntegerInput3"), typed);
        ASSERT_EQ(Property(3, "value"), typed);
        ASSERT_TRUE(Succeeded(harness.Run(m_Flow, 1)));
        EXPECT_EQ(harness.executor.GetSessionState().GetText("answer"), typed);
        Frames(2);
    }
    m_View.SetFlow(nullptr);
}

TEST_F(ValueEditorsTest, PickingAnOptionStoresItsValueAndMarksTheFlowModified)
{
    AddNode(1, "NumberCompare");
    AddNode(2, "CryptoHmac", {{"hmacType", "sha256"}});
    AddNode(3, "CryptoGenerateRandom", {{"propertyName", std::string(300, 'k')}});
    Bind();

    // The combo opens as a popup; its entries are selectables of that popup.
    m_BeforeDraw = [this] { GImGui->NavNextActivateId = NodeItemId(1, "##NumberCompareMode1"); };
    Frames(3);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    const int greaterThan = 6; // its place in the list of NumberCompare
    const ImGuiID entry = ImHashStr("Is Greater Than", 0, ImHashData(&greaterThan, sizeof(int), popup->ID));
    m_BeforeDraw = [entry] { GImGui->NavNextActivateId = entry; };
    Frames(3);
    EXPECT_EQ(Property(1, "comparisonMode"), "is_greater_than");
    EXPECT_EQ(m_Modified, 1);

    // A name that is none of the options stays as it is until one is picked.
    EXPECT_EQ(Property(2, "hmacType"), "sha256");
    m_Modified = 0;
    m_BeforeDraw = [this] { GImGui->NavNextActivateId = NodeItemId(2, "Binary File"); };
    Frames(3);
    EXPECT_EQ(Property(2, "binaryFile"), "true");
    EXPECT_EQ(m_Modified, 1);

    // A long session key name is kept and edited whole.
    ReplaceText(NodeItemId(3, "##CryptoGenerateRandomProp3"), std::string(300, 'n'));
    EXPECT_EQ(Property(3, "propertyName"), std::string(300, 'n'));
}

TEST(OptionEditors, EveryOfferedOptionIsOneTheNodeAccepts)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeProbe probe;
    const auto offered = [&probe](const std::string& type, const std::string& key) {
        return NodeEditorView::OfferedOptions(probe.registry.GetNodeDefinition(type).get(), key);
    };
    for (const char* type : {"CryptoHash", "CryptoHmac"})
    {
        const std::string key = type == std::string("CryptoHash") ? "hashType" : "hmacType";
        const std::vector<std::string> names = offered(type, key);
        ASSERT_FALSE(names.empty());
        for (const std::string& name : names)
            for (const std::string& encoding : offered(type, "encoding"))
            {
                const NodeProbeResult r =
                    probe.Run(type, {{key, name}, {"encoding", encoding}, {"Value", "data"}, {"Secret", "key"}});
                EXPECT_TRUE(r.returned) << type << " " << name << " " << encoding << ": " << r.error;
                EXPECT_FALSE(r.outputs.at("Result").empty());
            }
    }
    for (const std::string& format : offered("CryptoGenerateRandom", "type"))
        EXPECT_TRUE(probe.Run("CryptoGenerateRandom", {{"type", format}}).returned) << format;
    // Signing is not available, but what the list offers is still a name the hash code knows.
    EXPECT_EQ(offered("CryptoSign", "algorithmName"), offered("CryptoHash", "hashType"));

    for (const char* type : {"StringCompare", "NumberCompare", "DateTimeCompareUnix", "DateTimeCompareISO",
                             "BooleanCompare", "ArrayCompare", "ObjectCompare"})
    {
        const std::vector<std::string> modes = offered(type, "comparisonMode");
        ASSERT_FALSE(modes.empty()) << type;
        for (const std::string& mode : modes)
        {
            const NodeProbeResult r = probe.Run(type, {{"comparisonMode", mode}, {"Value", "1"}, {"CompareTo", "1"}});
            EXPECT_TRUE(r.returned) << type << " " << mode;
            EXPECT_FALSE(r.Logged("Unknown comparison mode")) << type << " " << mode;
        }
    }
}
} // namespace
