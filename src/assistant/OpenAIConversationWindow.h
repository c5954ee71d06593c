#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/ConversationData.h"
#include "assistant/ConversationTab.h"

class FileDialogs;
class OpenAIManager;
struct SDL_Window;

// The assistant's chat window: one tab per open conversation, the messages of the active one and
// an input to send from. Drawn into the editor's "AI Chat" tab on the UI thread; the active
// conversation is read through a copy that takes only the messages added since the last frame
// (the worker appends replies under the manager's lock), and only the messages in view are laid
// out, from heights kept per message. Save dialogs answer on the platform's
// dialog thread: their answers wait in m_DialogAnswers and are carried out in the next frame.
class OpenAIConversationWindow
{
public:
    OpenAIConversationWindow() = default;

    void SetOpenAIManager(OpenAIManager* manager) { m_OpenAIManager = manager; }
    void SetWindow(SDL_Window* window) { m_Window = window; }
    void SetFileDialogsForTesting(FileDialogs* dialogs) { m_FileDialogs = dialogs; }

    void Render();
    void RenderContent();
    void SaveTabState();

    // Tabs.
    void RenderTabs();
    void CreateNewTab();
    void CloseTab(int index);
    void SetActiveTab(int index);
    void UpdateTabTitles();
    std::string GetTabStatePath() const;
    void LoadTabState();
    // A tab's title for its conversation; current stays when no rule gives one.
    static std::string TabTitleFor(const ConversationData& conversation, const std::string& current);
    // The tab's ImGui label: the title as shown, then the tab's id.
    static std::string TabLabel(const std::string& title, int index);

    // Sending.
    void SendMessage(ConversationTab& tab);

    // Chat area and input.
    void RenderChatArea(ConversationTab& tab);
    void RenderInputArea(ConversationTab& tab);
    void RenderExportDialog(ConversationTab& tab);

    // Export.
    void ShowExportFileDialog(const ConversationTab& tab, int structure, int format);
    void OnExportFileSelected(const std::optional<std::string>& path);
    void ExportChat(const ConversationTab& tab, int structure, int format, const std::string& path);
    static std::string GenerateCsvExport(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                         const std::string& id, const std::string& title,
                                         const std::string& systemMessage);
    static std::string GenerateJsonExport(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                          const std::string& id, const std::string& title,
                                          const std::string& systemMessage);
    static std::string GenerateTextExport(const std::vector<ConversationMessage>& messages, bool includeConversation,
                                          const std::string& id, const std::string& title,
                                          const std::string& systemMessage);
    void ShowSingleMessageExportDialog(const std::string& text);
    void OnMessageExportFileSelected(const std::optional<std::string>& path, int filter);
    void ExportSingleMessage(const std::string& text, const std::string& path, int filterIndex);

private:
    friend struct ConversationWindowTestAccess;

    // A save dialog's answer, waiting for the UI thread.
    struct DialogAnswer
    {
        bool singleMessage = false;
        std::optional<std::string> path;
        int filter = -1;
    };
    // Carries out the save dialogs' answers that arrived since the last frame.
    void TakeDialogAnswers();
    FileDialogs& Dialogs() const;
    // Puts the message in flight back into the tab's input, logging why.
    static void RestoreMessage(ConversationTab& tab, const char* reason);
    // The completion check of the input area: whether the message in flight got its reply.
    void CheckSendCompletion(ConversationTab& tab, const std::vector<ConversationMessage>& messages, bool processing);
    // The conversation's messages, brought up to date with what the manager added since.
    const std::vector<ConversationMessage>& CurrentMessages(const std::string& conversationId);
    // Gives every message without a height its height at this wrap width; all of them when the
    // width changed. Then the running tops from the first message whose height changed.
    void LayOutMessages(float width, float copyWidth);
    void RenderMessage(size_t index, const ConversationMessage& message, float copyWidth);
    void RenderMessageMenu(size_t index, const ConversationMessage& message);

    OpenAIManager* m_OpenAIManager = nullptr;
    SDL_Window* m_Window = nullptr;
    std::vector<ConversationTab> m_Tabs;
    int m_ActiveTabIndex = -1;
    bool m_TabsInitialized = false;
    std::set<std::string> m_ClosedConversationIds;
    bool m_ShowExportDialog = false;
    int m_ExportStructure = 0;
    int m_ExportFormat = 0;
    std::string m_PendingExportConversationId;
    int m_PendingExportStructure = 0;
    int m_PendingExportFormat = 0;
    std::string m_PendingExportMessage;

    FileDialogs* m_FileDialogs = nullptr;
    // Shared with the dialogs' callbacks, which may outlive the window.
    struct AnswerQueue
    {
        std::mutex mutex;
        std::vector<DialogAnswer> answers;
    };
    std::shared_ptr<AnswerQueue> m_DialogAnswers = std::make_shared<AnswerQueue>();

    // Chat area: ids whose stored scroll position was applied since their tab became active, and
    // the tab active in the previous frame.
    std::set<std::string> m_AppliedScrollIds;
    std::string m_LastActiveConversationId;
    int m_ChatAreaCalls = 0;
    // The active conversation as drawn: the copy of its messages, each one's height at m_LaidOutWidth
    // (negative until measured) and the running tops (one more than the messages: the last is the
    // whole list's height). Tops are valid below m_TopsValidUpTo.
    struct MessageList
    {
        std::string conversationId;
        uint64_t generation = 0;
        std::vector<ConversationMessage> messages;
        std::vector<float> heights;
        std::vector<float> tops{0.0f};
        size_t topsValidUpTo = 0;
        float width = -1.0f;
        float drawnHeight = -1.0f; // the list's height in the last frame
    };
    MessageList m_MessageList;
    // The message whose context menu is open, drawn with its menu while it is out of view.
    size_t m_MenuMessage = SIZE_MAX;
    // Input area: whether each conversation's input had the keyboard focus in the previous frame.
    std::map<std::string, bool> m_InputWasActive;
};
