/*
 * Draws the chat window's tab bar and keeps its tabs in step with the manager's conversations and
 * a state file. Each tab names a conversation by id, and TabTitleFor works its title out from that
 * conversation. Opening or closing a tab changes m_Tabs and m_ActiveTabIndex, then refreshes the
 * titles and saves; merely selecting one is not saved here. LoadTabState belongs after the manager
 * has read its conversations, since a tab whose id is not found there is moved to a new
 * conversation.
 */
#include "assistant/OpenAIConversationWindow.h"

#include <filesystem>

#include <imgui.h>

#include "assistant/OpenAIManager.h"
#include "assistant/TabStateFile.h"
#include "core/AtomicFile.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/Utf8Text.h"

namespace fs = std::filesystem;

namespace
{
// Both limits count bytes, not characters: 27 bytes of text and three dots make at most 30, so a
// cut title is no longer than the longest uncut one.
constexpr size_t kTabTitleBytes = 30;
constexpr size_t kTabTitleCutBytes = 27;
// The open tabs with their drafts; anything larger is not this program's file.
constexpr size_t kMaxTabStateFileBytes = 64 * 1024 * 1024;
} // namespace

void OpenAIConversationWindow::RenderTabs()
{
    Logger& log = Logger::Instance();
    log.Debug("OpenAIConversationWindow::RenderTabs() - Entry, total tabs: " + std::to_string(m_Tabs.size()));
    if (ImGui::BeginTabBar("ChatTabs", ImGuiTabBarFlags_Reorderable | ImGuiTabBarFlags_AutoSelectNewTabs))
    {
        for (int i = 0; i < static_cast<int>(m_Tabs.size()); ++i)
        {
            ConversationTab& tab = m_Tabs[static_cast<size_t>(i)];
            // The index keeps equal titles apart for ImGui: two new tabs become "New Chat##Tab0"
            // and "New Chat##Tab1".
            const std::string label = TabLabel(tab.title, i);
            bool open = true;
            if (ImGui::BeginTabItem(label.c_str(), &open, ImGuiTabItemFlags_None))
            {
                if (i != m_ActiveTabIndex)
                    log.Info("OpenAIConversationWindow::RenderTabs() - Tab selected: index=" + std::to_string(i) +
                             ", conversationId=" + tab.conversationId);
                // BeginTabItem returns true for the selected tab, so the active index follows
                // ImGui's selection on each frame drawn.
                SetActiveTab(i);
                ImGui::EndTabItem();
            }
            // ImGui clears `open` when the close button is clicked. On the only tab the click is
            // ignored, so the bar keeps at least one.
            if (!open && m_Tabs.size() > 1)
            {
                log.Info("OpenAIConversationWindow::RenderTabs() - Closing tab: index=" + std::to_string(i) +
                         ", conversationId=" + tab.conversationId);
                CloseTab(i);
                // CloseTab erased the element `tab` refers to and moved the later ones down, so
                // the loop must end; the remaining tabs are drawn next frame.
                break;
            }
        }
        if (ImGui::TabItemButton("+", ImGuiTabItemFlags_Trailing | ImGuiTabItemFlags_NoTooltip))
        {
            log.Info("OpenAIConversationWindow::RenderTabs() - New tab button clicked");
            CreateNewTab();
        }
        ImGui::EndTabBar();
    }
    log.Debug("OpenAIConversationWindow::RenderTabs() - Exit");
}

// Needs m_OpenAIManager to be set. The manager creates and saves the conversation first; the tab
// then goes to the end and becomes active.
void OpenAIConversationWindow::CreateNewTab()
{
    ConversationTab tab;
    tab.conversationId = m_OpenAIManager->CreateConversation("");
    tab.title = Tr("New Chat");
    m_Tabs.push_back(std::move(tab));
    SetActiveTab(static_cast<int>(m_Tabs.size()) - 1);
    UpdateTabTitles();
    SaveTabState();
}

// Removes only the tab: the conversation stays with the manager, and its id joins the closed set
// that SaveTabState writes.
void OpenAIConversationWindow::CloseTab(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Tabs.size()))
        return;
    const std::string& id = m_Tabs[static_cast<size_t>(index)].conversationId;
    // `id` refers into the tab itself, so it is recorded before the erase destroys it.
    if (!id.empty())
        m_ClosedConversationIds.insert(id);
    m_Tabs.erase(m_Tabs.begin() + index);

    const int count = static_cast<int>(m_Tabs.size());
    int active = m_ActiveTabIndex;
    // With four tabs and tab 2 active, closing tab 0 gives 1, the same tab in its new place.
    // Closing tab 2 leaves 2, now the tab that followed it. With tab 3 active, closing tab 3 gives
    // 2.
    if (active >= count)
        active = count - 1;
    else if (index < active)
        --active;
    m_ActiveTabIndex = active;
    if (active >= 0 && active < count)
        m_Tabs[static_cast<size_t>(active)].isActive = true;
    UpdateTabTitles();
    SaveTabState();
}

// Clears the flag on every tab before setting one, so exactly one is active. An index out of range
// keeps the former choice.
void OpenAIConversationWindow::SetActiveTab(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Tabs.size()))
        return;
    for (ConversationTab& tab : m_Tabs)
        tab.isActive = false;
    m_ActiveTabIndex = index;
    m_Tabs[static_cast<size_t>(index)].isActive = true;
}

std::string OpenAIConversationWindow::TabLabel(const std::string& title, int index)
{
    // ImGui shows a label only up to its first "##"; a title such as a Markdown heading keeps its
    // text when the two marks are set apart.
    std::string shown;
    shown.reserve(title.size() + 8);
    for (char c : title)
    {
        // Looks at the text built so far, so longer runs are split too: "###" becomes "# # #", and
        // "## Plan" at index 2 gives "# # Plan##Tab2".
        if (c == '#' && !shown.empty() && shown.back() == '#')
            shown += ' ';
        shown += c;
    }
    return shown + "##Tab" + std::to_string(index);
}

std::string OpenAIConversationWindow::TabTitleFor(const ConversationData& conversation, const std::string& current)
{
    if (conversation.id.empty())
        return Tr("New Chat");
    // CreateConversation stores "New Conversation" when it is given no title, so that text counts
    // as untitled and the first user message names the tab instead.
    if (!conversation.title.empty() && conversation.title != "New Conversation")
        return conversation.title;
    if (conversation.messages.empty())
        return Tr("New Chat");
    for (const ConversationMessage& message : conversation.messages)
    {
        if (message.role != "user")
            continue;
        if (message.content.size() <= kTabTitleBytes)
            return message.content;
        // Cut where a character ends: a title split inside one could not be saved or shown.
        return std::string(Utf8Prefix(message.content, kTabTitleCutBytes)) + "...";
    }
    // There are messages but none from the user, so the tab keeps the title it has.
    return current;
}

void OpenAIConversationWindow::UpdateTabTitles()
{
    if (!m_OpenAIManager || m_Tabs.empty())
        return;
    for (ConversationTab& tab : m_Tabs)
        tab.title = TabTitleFor(m_OpenAIManager->GetConversation(tab.conversationId), tab.title);
}

// An empty result means there is no manager to name the directory; saving and loading both stop on
// it.
std::string OpenAIConversationWindow::GetTabStatePath() const
{
    if (!m_OpenAIManager)
        return {};
    return (fs::path(m_OpenAIManager->GetSessionsDirectory()) / TabStateFile::kFileName).string();
}

void OpenAIConversationWindow::SaveTabState()
{
    Logger& log = Logger::Instance();
    if (!m_OpenAIManager)
    {
        log.Warn("OpenAIConversationWindow::SaveTabState() - OpenAI Manager not available");
        return;
    }
    // A window whose tabs were never shown (or restored) has nothing to say: the file keeps the
    // tabs of the last session.
    if (m_Tabs.empty())
    {
        log.Debug("OpenAIConversationWindow::SaveTabState() - No tabs open, keeping the saved state");
        return;
    }
    const std::string path = GetTabStatePath();
    if (path.empty())
    {
        log.Warn("OpenAIConversationWindow::SaveTabState() - Could not determine tab state path");
        return;
    }
    try
    {
        // The folder may not exist before the first save. An existing one is no error, and a
        // failure throws into the handler below.
        fs::create_directories(fs::path(path).parent_path());
        const std::string text = TabStateFile::ToJsonText(m_Tabs, m_ActiveTabIndex, m_ClosedConversationIds);
        std::string error;
        if (!WriteFileAtomically(path, text, &error))
        {
            log.Error("OpenAIConversationWindow::SaveTabState() - Failed to open file for writing: " + path);
            log.Error("OpenAIConversationWindow::SaveTabState() - " + error);
            return;
        }
        log.Debug("OpenAIConversationWindow::SaveTabState() - Saved " + std::to_string(m_Tabs.size()) + " tabs to " +
                  path);
    }
    catch (const std::exception& e)
    {
        log.Error(std::string("OpenAIConversationWindow::SaveTabState() - Exception: ") + e.what());
    }
}

void OpenAIConversationWindow::LoadTabState()
{
    Logger& log = Logger::Instance();
    if (!m_OpenAIManager)
    {
        log.Warn("OpenAIConversationWindow::LoadTabState() - OpenAI Manager not available");
        return;
    }
    const std::string path = GetTabStatePath();
    if (path.empty())
    {
        log.Debug(
            "OpenAIConversationWindow::LoadTabState() - Could not determine tab state path, creating default tab");
        return;
    }
    // Read through the guarded reader: a FIFO or device in the file's place would otherwise hold
    // the window's frame for as long as nobody writes to it.
    std::string text;
    std::string reason;
    bool notFound = false;
    if (!ReadRegularFile(path, kMaxTabStateFileBytes, text, &reason, &notFound))
    {
        if (notFound)
            log.Debug("OpenAIConversationWindow::LoadTabState() - Tab state file does not exist: " + path);
        else
            log.Warn("OpenAIConversationWindow::LoadTabState() - Failed to open file: " + path + " (" + reason + ")");
        return;
    }
    try
    {
        TabStateFile::Contents contents = TabStateFile::Parse(text);
        // Taken over even when the file holds no tabs or the parser reported an error.
        m_ClosedConversationIds = std::move(contents.closedConversationIds);
        if (contents.hasTabs)
        {
            m_Tabs.clear();
            for (ConversationTab& tab : contents.tabs)
            {
                // A tab whose conversation is gone comes back on a new one under its saved title.
                if (tab.conversationId.empty() || m_OpenAIManager->GetConversation(tab.conversationId).id.empty())
                {
                    if (!tab.conversationId.empty())
                        log.Debug("OpenAIConversationWindow::LoadTabState() - Conversation not found, creating: " +
                                  tab.conversationId);
                    // A saved title that is not empty becomes the new conversation's own. The new
                    // id reaches the state file with the next SaveTabState.
                    tab.conversationId = m_OpenAIManager->CreateConversation(tab.title);
                }
                m_Tabs.push_back(std::move(tab));
            }
            if (contents.error.empty())
                log.Info("OpenAIConversationWindow::LoadTabState() - Loaded " + std::to_string(m_Tabs.size()) +
                         " tabs from " + path);
        }
        // Tabs restored despite the error are kept. Only an empty window gets a new tab, and
        // CreateNewTab then writes the state file anew.
        if (!contents.error.empty())
        {
            log.Error("OpenAIConversationWindow::LoadTabState() - Exception: " + contents.error);
            if (m_Tabs.empty())
                CreateNewTab();
            return;
        }
        // The saved index is checked before it is narrowed to int. With 3 tabs, a saved 7 fails
        // the check and the first tab is chosen.
        const long long count = static_cast<long long>(m_Tabs.size());
        if (contents.activeTabIndex && *contents.activeTabIndex >= 0 && *contents.activeTabIndex < count)
        {
            m_ActiveTabIndex = static_cast<int>(*contents.activeTabIndex);
            SetActiveTab(m_ActiveTabIndex);
        }
        else if (count > 0)
        {
            m_ActiveTabIndex = 0;
            SetActiveTab(0);
        }
        UpdateTabTitles();
    }
    catch (const std::exception& e)
    {
        log.Error(std::string("OpenAIConversationWindow::LoadTabState() - Exception: ") + e.what());
        // The exception may have come after m_Tabs was cleared, which would leave the window
        // without a tab.
        if (m_Tabs.empty())
            CreateNewTab();
    }
}
