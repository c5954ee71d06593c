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
constexpr const char* kSaveAs = "Save Flow As##SaveFlowAsDialog";

class SaveFlowAsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        m_Paths.Configure((m_Dir / "cache").string(), (m_Dir / "flows").string());
        m_Dir.WriteFile("flows/other/flow.json", "{}");
        m_Dir.WriteFile("flows/mine/flow.json", "{}");
        m_Host.Register(m_Dialog);
        m_Harness.SetDraw([this] { m_Host.Render(); });
    }
    void TearDown() override { Logger::Instance().SetConsoleOutputForTesting(true); }

    static ImGuiID Item(const char* label) { return ImGuiHarness::WindowItemId(kSaveAs, label); }
    void Save()
    {
        m_Harness.Deactivate();
        m_Harness.Activate(Item("Save"));
    }

    TempDir m_Dir;
    PathManager m_Paths;
    ImGuiHarness m_Harness;
    std::vector<std::string> m_Saved;
    std::string m_Failure;
    const std::string m_OpenFlowId = "mine";
    SaveFlowAsDialog m_Dialog{m_Paths, [this] { return &m_OpenFlowId; },
                              [this](const std::string& id) {
                                  m_Saved.push_back(id);
                                  return m_Failure;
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

    // Opened with a name, both fields hold it; an upper-case id is lower-cased.
    m_Dialog.Open("Mine");
    m_Harness.Frames(2);
    Save();
    EXPECT_EQ(m_Saved.back(), "mine") << "the open flow's own id may be saved over";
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
