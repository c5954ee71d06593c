/*
 * Writes a conversation or one message to a file the user picks. The Show methods store what is to
 * be exported in the m_Pending fields and open a save dialog, whose callback only queues its
 * answer in m_DialogAnswers. TakeDialogAnswers empties that queue on the UI thread and passes each
 * answer to the matching On method, which combines it with the pending fields and starts the
 * export. ChatExport produces the text and writes it.
 */
#include "assistant/OpenAIConversationWindow.h"

#include "assistant/ChatExport.h"
#include "assistant/OpenAIManager.h"
#include "core/Logger.h"
#include "ui/FileDialogs.h"

// This and the two generators below hand their arguments on unchanged; the layout of each format
// is decided in ChatExport.
std::string OpenAIConversationWindow::GenerateCsvExport(const std::vector<ConversationMessage>& messages,
                                                        bool includeConversation, const std::string& id,
                                                        const std::string& title, const std::string& systemMessage)
{
    return ChatExport::GenerateCsv(messages, includeConversation, id, title, systemMessage);
}

std::string OpenAIConversationWindow::GenerateJsonExport(const std::vector<ConversationMessage>& messages,
                                                         bool includeConversation, const std::string& id,
                                                         const std::string& title, const std::string& systemMessage)
{
    return ChatExport::GenerateJson(messages, includeConversation, id, title, systemMessage);
}

std::string OpenAIConversationWindow::GenerateTextExport(const std::vector<ConversationMessage>& messages,
                                                         bool includeConversation, const std::string& id,
                                                         const std::string& title, const std::string& systemMessage)
{
    return ChatExport::GenerateText(messages, includeConversation, id, title, systemMessage);
}

// A replacement set through SetFileDialogsForTesting takes precedence over the system's dialogs.
// Only its address is kept, so it must live as long as the window may open dialogs.
FileDialogs& OpenAIConversationWindow::Dialogs() const
{
    return m_FileDialogs ? *m_FileDialogs : FileDialogs::System();
}

// Returns as soon as the dialog has been asked for; the export itself happens in a later frame,
// through OnExportFileSelected.
void OpenAIConversationWindow::ShowExportFileDialog(const ConversationTab& tab, int structure, int format)
{
    if (!m_Window)
    {
        Logger::Instance().Error("OpenAIConversationWindow::ShowExportFileDialog() - No window reference available");
        return;
    }
    // The id is kept rather than the tab, because the tabs may be closed or moved in their vector
    // before the user answers.
    m_PendingExportConversationId = tab.conversationId;
    m_PendingExportStructure = structure;
    m_PendingExportFormat = format;
    // A weak pointer, so that a dialog still open does not keep the queue alive. If the window is
    // gone when the answer comes, lock gives null and the answer is dropped.
    std::weak_ptr<AnswerQueue> queue = m_DialogAnswers;
    // One filter is offered, that of the format chosen beforehand, so the filter in the answer has
    // no say in how a chat is exported.
    Dialogs().ShowSaveFile(m_Window, {{ChatExport::FilterName(format), ChatExport::Extension(format)}},
                           ChatExport::DefaultFileName(tab.title, format),
                           [queue](std::optional<std::string> chosen, int filter) {
                               if (auto answers = queue.lock())
                               {
                                   // The callback may run on the dialog's thread while the UI
                                   // thread empties the queue, so it does no more than append
                                   // under the lock.
                                   std::lock_guard<std::mutex> lock(answers->mutex);
                                   answers->answers.push_back({false, std::move(chosen), filter});
                               }
                           });
}

void OpenAIConversationWindow::ExportConversation(const std::string& conversationId, int structure, int format)
{
    for (const ConversationTab& tab : m_Tabs)
    {
        if (tab.conversationId == conversationId)
        {
            ShowExportFileDialog(tab, structure, format);
            return;
        }
    }
}

// Works on the fields stored by ShowExportFileDialog, with the path as the only news from the
// dialog.
void OpenAIConversationWindow::OnExportFileSelected(const std::optional<std::string>& path)
{
    // Some pickers answer a cancel with an empty path rather than none.
    if (!path || path->empty())
        return;
    // If the conversation's tab was closed while the dialog was open, no tab matches and nothing
    // is written.
    for (const ConversationTab& tab : m_Tabs)
    {
        if (tab.conversationId == m_PendingExportConversationId)
        {
            ExportChat(tab, m_PendingExportStructure, m_PendingExportFormat, *path);
            return;
        }
    }
}

void OpenAIConversationWindow::ExportChat(const ConversationTab& tab, int structure, int format,
                                          const std::string& path)
{
    if (!m_OpenAIManager)
    {
        Logger::Instance().Error("OpenAIConversationWindow::ExportChat() - OpenAI Manager not available");
        return;
    }
    // Read when the answer is handled, not when the dialog was opened, so messages added in the
    // meantime are exported too.
    const ConversationData conversation = m_OpenAIManager->GetConversation(tab.conversationId);
    const std::vector<ConversationMessage> messages = m_OpenAIManager->GetConversationMessages(tab.conversationId);
    const bool include = structure == ChatExport::Conversation;
    std::string text;
    // A format that is neither Csv nor Json falls through to plain text.
    if (format == ChatExport::Csv)
        text = GenerateCsvExport(messages, include, conversation.id, conversation.title, conversation.systemMessage);
    else if (format == ChatExport::Json)
        text = GenerateJsonExport(messages, include, conversation.id, conversation.title, conversation.systemMessage);
    else
        text = GenerateTextExport(messages, include, conversation.id, conversation.title, conversation.systemMessage);
    ChatExport::WriteExport("OpenAIConversationWindow::ExportChat()", path, text);
}

void OpenAIConversationWindow::ShowSingleMessageExportDialog(const std::string& text)
{
    if (!m_Window)
    {
        Logger::Instance().Error(
            "OpenAIConversationWindow::ShowSingleMessageExportDialog() - No window reference available");
        return;
    }
    // Copied, because the message shown belongs to a list that is replaced when another
    // conversation is drawn.
    m_PendingExportMessage = text;
    std::weak_ptr<AnswerQueue> queue = m_DialogAnswers;
    // The type is chosen in the dialog here. The answer's filter number goes on to
    // ChatExport::GenerateSingleMessage as it is, so the order of these entries has to agree with
    // that function.
    Dialogs().ShowSaveFile(m_Window, {{"Text Files", "txt"}, {"JSON Files", "json"}, {"CSV Files", "csv"}},
                           "message_export.txt", [queue](std::optional<std::string> chosen, int filter) {
                               if (auto answers = queue.lock())
                               {
                                   std::lock_guard<std::mutex> lock(answers->mutex);
                                   // The leading true marks a single message and decides which
                                   // handler TakeDialogAnswers calls; a chat export queues false.
                                   answers->answers.push_back({true, std::move(chosen), filter});
                               }
                           });
}

// A cancelled dialog, with no path or an empty one, ends here without writing.
void OpenAIConversationWindow::OnMessageExportFileSelected(const std::optional<std::string>& path, int filter)
{
    if (path && !path->empty())
        ExportSingleMessage(m_PendingExportMessage, *path, filter);
}

void OpenAIConversationWindow::ExportSingleMessage(const std::string& text, const std::string& path, int filterIndex)
{
    ChatExport::WriteExport("OpenAIConversationWindow::ExportSingleMessage()", path,
                            ChatExport::GenerateSingleMessage(text, filterIndex));
}

// Must run on the UI thread: the handlers read the tabs and the pending fields, which have no lock
// of their own.
void OpenAIConversationWindow::TakeDialogAnswers()
{
    std::vector<DialogAnswer> answers;
    {
        std::lock_guard<std::mutex> lock(m_DialogAnswers->mutex);
        // The swap takes all waiting answers and leaves an empty queue, so the lock is not held
        // while files are written. An answer that arrives during the loop below waits for the next
        // call.
        answers.swap(m_DialogAnswers->answers);
    }
    for (const DialogAnswer& answer : answers)
    {
        if (answer.singleMessage)
            OnMessageExportFileSelected(answer.path, answer.filter);
        else
            OnExportFileSelected(answer.path);
    }
}
