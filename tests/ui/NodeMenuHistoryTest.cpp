// The "History" tab read back from what it draws: runs newest first, headers and status lines in the
// run's outcome colour, details under an opened header, and a run holding the flow never blocking it.
#include "ui/NodeMenu.h"

#include "core/Logger.h"
#include "engine/Flow.h"
#include "ui/DrawnText.h"
#include "ui/ImGuiHarness.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
const ImU32 kGreen = IM_COL32(0, 255, 0, 255);
const ImU32 kRed = IM_COL32(255, 0, 0, 255);
const ImU32 kLightRed = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.5f, 0.5f, 1.0f));

ExecutionHistoryEntry Entry(std::string timestamp, std::string trigger, int32_t node, bool success, int32_t count,
                            std::string error)
{
    return ExecutionHistoryEntry{std::move(timestamp), std::move(trigger), node, success, count, std::move(error)};
}

class NodeMenuHistoryTest : public ::testing::Test
{
protected:
    NodeMenuHistoryTest() : m_Harness(ImVec2(900.0f, 30000.0f))
    {
        Logger::Instance().SetConsoleOutputForTesting(false);
        m_Menu.m_Flow = &m_Flow;
        m_Harness.SetDraw([this] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("History", nullptr, ImGuiWindowFlags_NoDecoration);
            m_Menu.RenderExecutionHistoryPanel();
            ImGui::End();
        });
    }

    // What the frame drew, one "text" or "text [colour]" line per run; the default colour unnamed.
    std::vector<std::string> Drawn()
    {
        m_Harness.Frames(2);
        const ImU32 plain = ImGui::GetColorU32(ImGuiCol_Text);
        std::vector<std::string> lines;
        for (const DrawnRun& run : DrawnTextRuns())
        {
            std::string line = run.text;
            if (run.color == kGreen)
                line += " [green]";
            else if (run.color == kRed)
                line += " [red]";
            else if (run.color == kLightRed)
                line += " [light red]";
            else if (run.color != plain)
                line += " [other]";
            lines.push_back(line);
        }
        return lines;
    }

    // The header id of the entry drawn at `position` (0 = newest), as the panel builds it.
    static ImGuiID HeaderId(size_t position, const ExecutionHistoryEntry& entry, const std::string& header)
    {
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string(window->Name).find("ExecutionHistoryList") != std::string::npos)
                list = window;
        if (!list)
            return 0;
        const std::string scope = "HistoryEntry_" + std::to_string(position) + "_" + entry.timestamp + "_" +
                                  std::to_string(entry.triggerNodeId);
        return ImHashStr(header.c_str(), 0, ImHashStr(scope.c_str(), 0, list->ID));
    }

    static std::string HeaderText(const ExecutionHistoryEntry& e)
    {
        std::string text = e.timestamp;
        if (!e.triggerType.empty())
            text += " - " + e.triggerType;
        if (e.triggerNodeId > 0)
            text += " (Node " + std::to_string(e.triggerNodeId) + ")";
        return text;
    }

    // Opens every header, as clicking each of them would leave them.
    void OpenAll()
    {
        m_Harness.Frames(1);
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string(window->Name).find("ExecutionHistoryList") != std::string::npos)
                list = window;
        ASSERT_NE(list, nullptr);
        const auto& history = m_Flow.executionHistory;
        for (size_t i = 0; i < history.size(); ++i)
        {
            const ExecutionHistoryEntry& entry = history[history.size() - 1 - i];
            list->StateStorage.SetInt(HeaderId(i, entry, HeaderText(entry)), 1);
        }
    }

    // The lines an open entry shows, as the panel's layout says.
    static std::vector<std::string> OpenEntryLines(const ExecutionHistoryEntry& e)
    {
        const std::string colour = e.success ? " [green]" : " [red]";
        std::vector<std::string> lines{HeaderText(e) + colour, "Timestamp: " + e.timestamp};
        lines.push_back(e.triggerType.empty() ? "Trigger:" : "Trigger: " + e.triggerType);
        if (e.triggerNodeId > 0)
            lines.push_back("Trigger Node ID: " + std::to_string(e.triggerNodeId));
        lines.push_back((e.success ? "Status: Success" : "Status: Failure") + colour);
        lines.push_back("Nodes Executed: " + std::to_string(e.nodeCount));
        if (!e.success && !e.errorMessage.empty())
        {
            lines.push_back("Error:");
            lines.push_back(e.errorMessage + " [light red]");
        }
        return lines;
    }

    ImGuiHarness m_Harness;
    Flow m_Flow;
    NodeMenu m_Menu;
};

TEST_F(NodeMenuHistoryTest, AFullHistoryIsListedNewestFirstInTheColoursOfEachOutcome)
{
    // 105 runs recorded: the flow keeps the last 100, and the panel shows exactly those.
    for (int k = 0; k < 105; ++k)
    {
        char timestamp[32];
        std::snprintf(timestamp, sizeof(timestamp), "2026-12-17T10:%02d:%02dZ", k / 60, k % 60);
        const bool success = k % 3 != 0;
        m_Flow.AddHistoryEntry(Entry(timestamp, k % 2 ? "ButtonEvent" : "CronEvent", k + 1, success, k,
                                     success ? "" : "boom " + std::to_string(k)));
    }
    ASSERT_EQ(m_Flow.executionHistory.size(), 100u);

    std::vector<std::string> closed{"Execution History"};
    std::vector<std::string> open{"Execution History"};
    for (auto it = m_Flow.executionHistory.rbegin(); it != m_Flow.executionHistory.rend(); ++it)
    {
        closed.push_back(HeaderText(*it) + (it->success ? " [green]" : " [red]"));
        for (const std::string& line : OpenEntryLines(*it))
            open.push_back(line);
    }
    EXPECT_EQ(Drawn(), closed);
    EXPECT_EQ(closed[1], "2026-12-17T10:01:44Z - CronEvent (Node 105) [green]");
    EXPECT_EQ(closed.back(), "2026-12-17T10:00:05Z - ButtonEvent (Node 6) [green]");

    OpenAll();
    EXPECT_EQ(Drawn(), open);
}

TEST_F(NodeMenuHistoryTest, EmptyFieldsAndErrorTextsShowOnlyWhatTheRunSays)
{
    const ExecutionHistoryEntry runs[] = {
        // No trigger type and node 0: the header is the timestamp alone, no "Trigger Node ID" line.
        Entry("2026-01-01T00:00:00Z", "", 0, true, 0, ""),
        // A failure without an error text: red, and no "Error:" section.
        Entry("2026-01-01T00:00:01Z", "MCPTriggered", 4, false, 2, ""),
        // A success that still carries an error text does not show it.
        Entry("2026-01-01T00:00:02Z", "ButtonEvent", 1, true, 3, "not shown"),
        // A long failure text is kept whole (wrapped, so read here only in part).
        Entry("2026-01-01T00:00:03Z", "ButtonEvent", 1, false, 1, "Console: failed"),
    };
    for (const ExecutionHistoryEntry& run : runs)
        m_Flow.AddHistoryEntry(run);
    OpenAll();
    std::vector<std::string> expected{"Execution History"};
    for (int i = 3; i >= 0; --i)
        for (const std::string& line : OpenEntryLines(runs[i]))
            expected.push_back(line);
    EXPECT_EQ(Drawn(), expected);
}

TEST_F(NodeMenuHistoryTest, OpenStatesBelongToPositionsSoEqualRunsOpenApart)
{
    const ExecutionHistoryEntry same = Entry("2026-05-05T05:05:05Z", "ButtonEvent", 7, true, 1, "");
    m_Flow.AddHistoryEntry(same);
    m_Flow.AddHistoryEntry(same);
    m_Harness.Frames(1);
    // Open the older of the two (position 1) as a click would.
    m_Harness.Activate(HeaderId(1, same, HeaderText(same)));
    std::vector<std::string> expected{"Execution History", HeaderText(same) + " [green]"};
    for (const std::string& line : OpenEntryLines(same))
        expected.push_back(line);
    EXPECT_EQ(Drawn(), expected);

    // A finished run is listed on top from the next frame on. Open states belong to positions: the
    // opened run moved down to position 2 and is drawn closed, while position 1 (its twin) is open.
    m_Flow.AddHistoryEntry(Entry("2026-05-05T05:05:06Z", "CronEvent", 8, false, 0, "late"));
    expected = {"Execution History", "2026-05-05T05:05:06Z - CronEvent (Node 8) [red]"};
    for (const std::string& line : OpenEntryLines(same))
        expected.push_back(line);
    expected.push_back(HeaderText(same) + " [green]");
    EXPECT_EQ(Drawn(), expected);
}

TEST_F(NodeMenuHistoryTest, NoFlowAndAnEmptyHistoryEachShowOneLine)
{
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Execution History", "No execution history available"}));
    m_Menu.m_Flow = nullptr;
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Execution History", "No flow loaded"}));
}

TEST_F(NodeMenuHistoryTest, ARunHoldingTheFlowNeitherBlocksThePanelNorChangesItUntilItEnds)
{
    m_Flow.AddHistoryEntry(Entry("2026-02-02T02:02:02Z", "ButtonEvent", 1, true, 1, ""));
    EXPECT_EQ(Drawn().size(), 2u);

    // A run on another thread holds the flow and records itself at its end, as the executor does.
    std::promise<void> recorded, release;
    std::thread run([&] {
        std::lock_guard<std::recursive_mutex> lock(m_Flow.lock.Mutex());
        m_Flow.AddHistoryEntry(Entry("2026-02-02T02:02:03Z", "CronEvent", 2, false, 0, "x"));
        recorded.set_value();
        release.get_future().wait();
    });
    recorded.get_future().wait();
    EXPECT_EQ(Drawn(),
              (std::vector<std::string>{"Execution History", "2026-02-02T02:02:02Z - ButtonEvent (Node 1) [green]"}));
    release.set_value();
    run.join();
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Execution History", "2026-02-02T02:02:03Z - CronEvent (Node 2) [red]",
                                                 "2026-02-02T02:02:02Z - ButtonEvent (Node 1) [green]"}));
}
} // namespace
