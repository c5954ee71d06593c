// The Save Flow As dialog and the delete confirmation, drawn on their own with queued input.
#include "ui/DeleteFlowModal.h"
#include "ui/SaveFlowAsDialog.h"

#include "ui/CommandQueue.h"
#include "ui/DialogHost.h"

#include "core/Logger.h"
#include "core/PathManager.h"
#include "support/TempDir.h"
#include "ui/ImGuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// ImGui hashes the whole string but shows only the part before the ## as the title. It has to
// match the dialog's own window name: otherwise no window is found, item ids come back as 0 and
// the simulated presses hit nothing.
constexpr const char* kSaveAs = "Save Flow As##SaveFlowAsDialog";

class SaveFlowAsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        m_Paths.Configure((m_Dir / "cache").string(), (m_Dir / "flows").string());
        // Two flows exist on disk: "other" makes an id taken, while "mine" is also the open flow,
        // so its id stays allowed.
        m_Dir.WriteFile("flows/other/flow.json", "{}");
        m_Dir.WriteFile("flows/mine/flow.json", "{}");
        m_Host.Register(m_Dialog);
        // The texts each frame draws are kept, through ImGui's own text capture.
        m_Harness.SetDraw([this] {
            ImGui::LogToBuffer();
            m_Host.Render();
            // Copied before LogFinish, which empties the buffer. Each frame overwrites the text,
            // so m_Shown holds the latest frame only.
            m_Shown = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    }
    void TearDown() override { Logger::Instance().SetConsoleOutputForTesting(true); }

    const std::string& ShownTexts() const { return m_Shown; }

    // Gives 0 until the dialog's window has been drawn, which is why the tests run frames between
    // Open and the first Item.
    static ImGuiID Item(const char* label) { return ImGuiHarness::WindowItemId(kSaveAs, label); }
    // Leaves the field being edited first, so that its text is written back and the dialog can
    // react to it before the button is pressed.
    void Save()
    {
        m_Harness.Deactivate();
        m_Harness.Activate(Item("Save"));
    }

    TempDir m_Dir;
    PathManager m_Paths;
    ImGuiHarness m_Harness;
    std::vector<std::string> m_Saved;
    std::vector<std::string> m_SavedNames;
    std::string m_Shown;
    std::string m_Failure;
    const std::string m_OpenFlowId = "mine";
    // The first callback hands out a pointer to the open flow's id. The second notes the attempt
    // before it answers, so a failed save is listed in m_Saved too.
    SaveFlowAsDialog m_Dialog{m_Paths, [this] { return &m_OpenFlowId; },
                              [this](const std::string& id, const std::string& name) {
                                  m_Saved.push_back(id);
                                  m_SavedNames.push_back(name);
                                  return m_Failure.empty() ? Status::Ok() : Status::Failure(m_Failure);
                              }};
    DialogHost m_Host;
};

TEST_F(SaveFlowAsDialogTest, TheIdFollowsTheNameOnceTheNameFieldIsLeftAndIsLowerCased)
{
    m_Dialog.Open("");
    m_Harness.Frames(2);
    m_Harness.TypeInto(Item("##SaveFlowAsName"), "Daily Report");
    Save();
    ASSERT_EQ(m_Saved, std::vector<std::string>{"daily-report"});
    EXPECT_FALSE(m_Dialog.IsShown());

    EXPECT_EQ(m_SavedNames.back(), "Daily Report") << "the typed name is the flow's name";

    // Opened with a name, the id proposed for it is valid: the open flow's own may be saved over.
    m_Dialog.Open("Mine");
    m_Harness.Frames(2);
    Save();
    // The folder "mine" exists, yet no number is added because it is the open flow's id; compare
    // "other-2" in the next test.
    EXPECT_EQ(m_Saved.back(), "mine");
}

TEST_F(SaveFlowAsDialogTest, TheProposedIdIsOneSaveTakesAndADisabledSaveSaysWhy)
{
    // A name that is no id, and one whose id another flow has.
    m_Dialog.Open("My First Flow");
    m_Harness.Frames(2);
    Save();
    ASSERT_EQ(m_Saved, std::vector<std::string>{"my-first-flow"});
    EXPECT_EQ(m_SavedNames.back(), "My First Flow");
    m_Dialog.Open("Other");
    m_Harness.Frames(2);
    Save();
    // "Other" gives "other", whose folder exists and is not the open flow's, so the proposal moves
    // on to "other-2".
    EXPECT_EQ(m_Saved.back(), "other-2");

    struct Case
    {
        const char* name;
        const char* id;
        const char* reason;
    };
    // Each row breaks one rule and keeps the rest valid, so the reason shown belongs to that rule:
    // a taken id, an id with a space, an empty name.
    const Case cases[] = {
        {"X", "other", "A flow with this ID already exists."},
        {"X", "my flow", "Flow ID: lowercase, no spaces, only letters, numbers, - or _"},
        {"", "fine", "Name is required"},
    };
    for (const Case& c : cases)
    {
        m_Dialog.Open(c.name);
        m_Harness.Frames(2);
        m_Harness.PasteInto(Item("##SaveFlowAsId"), c.id);
        m_Harness.Deactivate();
        m_Harness.Frames(1);
        EXPECT_TRUE(m_Dialog.IsShown());
        EXPECT_NE(ShownTexts().find(c.reason), std::string::npos) << c.id << ": " << ShownTexts();
        m_Harness.Activate(Item("Cancel"));
    }
}

TEST_F(SaveFlowAsDialogTest, SaveIsRefusedForTakenOrInvalidIdsAndAnEmptyName)
{
    struct Case
    {
        const char* name;
        const char* id;
    };
    for (const Case& c : {Case{"X", "other"}, Case{"X", "my flow"}, Case{"X", "a.b"}, Case{"", "fine"}})
    {
        m_Dialog.Open(c.name);
        m_Harness.Frames(2);
        m_Harness.PasteInto(Item("##SaveFlowAsId"), c.id);
        Save();
        // m_Saved is not cleared between rows, so one accepted save would fail this row and those
        // after it.
        EXPECT_TRUE(m_Saved.empty()) << c.name << " / " << c.id;
        EXPECT_TRUE(m_Dialog.IsShown());
        m_Harness.Activate(Item("Cancel"));
        EXPECT_FALSE(m_Dialog.IsShown());
    }
}

TEST_F(SaveFlowAsDialogTest, AFailedSaveKeepsTheDialogOpen)
{
    m_Failure = "Failed to save flow as: somewhere";
    m_Dialog.Open("fresh");
    m_Harness.Frames(2);
    Save();
    EXPECT_EQ(m_Saved, std::vector<std::string>{"fresh"});
    EXPECT_TRUE(m_Dialog.IsShown());
    // The callback now succeeds, and the second press works on the dialog left open, without
    // another Open.
    m_Failure.clear();
    Save();
    EXPECT_FALSE(m_Dialog.IsShown());
}

TEST(DeleteFlowModalTest, OnlyYesDeletesAndEveryWayOutForgetsTheId)
{
    ImGuiHarness harness;
    CommandQueue commands;
    DeleteFlowModal modal(commands);
    DialogHost host;
    host.Register(modal);
    std::vector<std::string> deleted;
    // The modal only posts a command. The queue is emptied after each frame's drawing and the
    // targets of confirmed deletions are kept, so a command posted twice would show as two
    // entries.
    harness.SetDraw([&] {
        host.Render();
        for (const Command& command : commands.Take())
            if (command.id == CommandId::ConfirmDeleteFlow)
                deleted.push_back(command.target);
    });
    const char* popup = "Delete Flow##DeleteFlowPrompt";

    modal.Open("daily");
    harness.Frames(2);
    EXPECT_TRUE(ImGuiHarness::PopupOpen(popup));
    harness.Activate(ImGuiHarness::WindowItemId(popup, "No"));
    EXPECT_TRUE(deleted.empty());
    EXPECT_FALSE(modal.IsShown());
    EXPECT_TRUE(modal.GetPendingFlowId().empty());

    modal.Open("daily");
    harness.Frames(2);
    harness.Activate(ImGuiHarness::WindowItemId(popup, "Yes"));
    EXPECT_EQ(deleted, std::vector<std::string>{"daily"});
    EXPECT_FALSE(modal.IsShown());
    EXPECT_TRUE(modal.GetPendingFlowId().empty());
}
} // namespace
