/*
 * Draws the assistant's chat window each frame and hands the active tab's message to the manager.
 * A frame passes a series of checks on the manager, restores the saved tabs once, then draws the
 * tab bar, the active tab's chat and its input. Sending works on the tab itself: inputBuffer,
 * lastSentMessage and isSending together say what is typed, in flight or handed back, so each
 * failure path has to leave them consistent.
 */
#include "assistant/OpenAIConversationWindow.h"

#include <exception>

#include <imgui.h>

#include "assistant/ChatExport.h"
#include "assistant/OpenAIManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "ui/TextBuffer.h"

namespace
{
const char* Flag(bool value) { return value ? "1" : "0"; }
} // namespace

void OpenAIConversationWindow::Render() { RenderContent(); }

void OpenAIConversationWindow::RenderContent()
{
    Logger& log = Logger::Instance();
    log.Debug("OpenAIConversationWindow::RenderContent() - Entry");
    // Runs before the manager checks, so answers from dialogs are taken even in frames that return
    // early.
    TakeDialogAnswers();
    if (!m_OpenAIManager)
    {
        log.Warn("OpenAIConversationWindow::RenderContent() - OpenAI Manager not available");
        ImGui::TextWrapped("%s", Tr("OpenAI Manager not available"));
        return;
    }
    const bool enabled = m_OpenAIManager->IsEnabled();
    // Used only for the log line here: an enabled manager that is not ready does not by itself
    // stop the tabs from being drawn. SendMessage is where readiness is required.
    const bool ready = m_OpenAIManager->GetStatus() == OpenAIStatus::Ready;
    log.Debug(std::string("OpenAIConversationWindow::RenderContent() - Manager state: enabled=") + Flag(enabled) +
              ", ready=" + Flag(ready) + ", manager ptr=valid");
    if (!enabled)
    {
        log.Debug("OpenAIConversationWindow::RenderContent() - OpenAI not enabled, returning");
        ImGui::TextWrapped("%s", Tr("OpenAI is not enabled. Please configure it in Settings."));
        return;
    }

    // The manager reads its conversations when it starts; tabs restored before that would find
    // none and replace every saved conversation with a new one.
    if (!m_TabsInitialized && m_OpenAIManager->GetStatus() == OpenAIStatus::Disabled)
    {
        ImGui::TextWrapped("%s", Tr("The assistant has not started: set an API key in the OpenAI settings."));
        return;
    }
    // Runs in the first frame that gets past the checks above. The flag is set last, so if loading
    // throws, the next frame tries again instead of going on with a half-built tab list.
    if (!m_TabsInitialized)
    {
        log.Info("OpenAIConversationWindow::RenderContent() - Initializing tabs");
        LoadTabState();
        if (m_Tabs.empty())
        {
            log.Info("OpenAIConversationWindow::RenderContent() - No saved tabs found, creating default tab");
            CreateNewTab();
        }
        else
        {
            log.Info("OpenAIConversationWindow::RenderContent() - Loaded " + std::to_string(m_Tabs.size()) +
                     " tabs from saved state");
        }
        UpdateTabTitles();
        m_TabsInitialized = true;
        log.Info("OpenAIConversationWindow::RenderContent() - Tab initialization complete, total tabs: " +
                 std::to_string(m_Tabs.size()));
    }

    RenderTabs();
    ImGui::Separator();

    // Checked after RenderTabs and before the cast to size_t, which would turn -1 into a huge
    // index. With no tabs, index 0 fails too, since 0 >= 0.
    if (m_ActiveTabIndex < 0 || m_ActiveTabIndex >= static_cast<int>(m_Tabs.size()))
    {
        log.Warn("OpenAIConversationWindow::RenderContent() - Invalid active tab index: " +
                 std::to_string(m_ActiveTabIndex) + ", total tabs: " + std::to_string(m_Tabs.size()));
        return;
    }
    // A reference into the tab list, not a copy, so edits made while drawing persist to the next
    // frame. Adding or removing tabs while it is in use could leave it dangling.
    ConversationTab& tab = m_Tabs[static_cast<size_t>(m_ActiveTabIndex)];
    log.Debug("OpenAIConversationWindow::RenderContent() - Rendering active tab index: " +
              std::to_string(m_ActiveTabIndex) + ", conversationId: " + tab.conversationId);
    RenderChatArea(tab);
    ImGui::Separator();
    RenderInputArea(tab);
    log.Debug("OpenAIConversationWindow::RenderContent() - Exit");
}

// Puts the message in flight back into the input, overwriting what is there. Clearing
// lastSentMessage makes a second call do nothing, so text typed after the first is kept. The
// reason goes only to the log.
void OpenAIConversationWindow::RestoreMessage(ConversationTab& tab, const char* reason)
{
    if (tab.lastSentMessage.empty())
        return;
    CopyToBuffer(tab.inputBuffer, tab.lastSentMessage);
    tab.lastSentMessage.clear();
    Logger::Instance().Debug(std::string("OpenAIConversationWindow::SendMessage() - Restored message to input buffer "
                                         "due to ") +
                             reason);
}

// Each early return clears isSending, so the tab does not go on waiting for a reply that will not
// come. On success isSending, inputBuffer and lastSentMessage stay as the caller left them; this
// method never sets isSending to true.
void OpenAIConversationWindow::SendMessage(ConversationTab& tab)
{
    Logger& log = Logger::Instance();
    log.Info("OpenAIConversationWindow::SendMessage() - Entry, conversationId: " + tab.conversationId);
    if (!m_OpenAIManager)
    {
        log.Error("OpenAIConversationWindow::SendMessage() - OpenAI Manager is null!");
        RestoreMessage(tab, "null manager");
        tab.isSending = false;
        return;
    }
    // Typed text wins over the message in flight: with "hi" in the input, "hi" is sent, and with
    // an empty input lastSentMessage is sent. A caller may therefore clear the input first,
    // provided it has stored the text there.
    const std::string message = tab.inputBuffer[0] != '\0' ? std::string(tab.inputBuffer) : tab.lastSentMessage;
    // What the user typed stays out of the log; its length tells enough.
    log.Info("OpenAIConversationWindow::SendMessage() - Message length: " + std::to_string(message.size()));
    if (message.empty())
    {
        log.Warn("OpenAIConversationWindow::SendMessage() - Message is empty, returning");
        tab.isSending = false;
        return;
    }
    const bool enabled = m_OpenAIManager->IsEnabled();
    const bool ready = m_OpenAIManager->GetStatus() == OpenAIStatus::Ready;
    log.Info(std::string("OpenAIConversationWindow::SendMessage() - Manager state before send: enabled=") +
             Flag(enabled) + ", ready=" + Flag(ready) + ", processing=" + Flag(m_OpenAIManager->IsProcessing()));
    if (!enabled || !ready)
    {
        log.Warn(std::string("OpenAIConversationWindow::SendMessage() - Manager not ready, enabled=") + Flag(enabled) +
                 ", ready=" + Flag(ready));
        RestoreMessage(tab, "manager not ready");
        tab.isSending = false;
        return;
    }
    // Nothing thrown by the manager's call may leave this method, or the rest of the frame would
    // be skipped with the tab still marked as sending. The second handler covers values not
    // derived from std::exception.
    try
    {
        log.Info("OpenAIConversationWindow::SendMessage() - Calling m_OpenAIManager->SendMessage()");
        m_OpenAIManager->SendMessage(tab.conversationId, message);
        log.Info("OpenAIConversationWindow::SendMessage() - SendMessage() call completed successfully");
    }
    catch (const std::exception& e)
    {
        log.Error(std::string("OpenAIConversationWindow::SendMessage() - Exception in SendMessage(): ") + e.what());
        RestoreMessage(tab, "exception");
        tab.isSending = false;
        return;
    }
    catch (...)
    {
        log.Error("OpenAIConversationWindow::SendMessage() - Unknown exception in SendMessage()");
        RestoreMessage(tab, "unknown exception");
        tab.isSending = false;
        return;
    }
    log.Debug("OpenAIConversationWindow::SendMessage() - Updating tab titles");
    UpdateTabTitles();
    // Only requests the scroll; the chat area carries it out when it is next drawn.
    tab.scrollToBottom = true;
    log.Info("OpenAIConversationWindow::SendMessage() - Exit, message queued successfully");
}
