#include "assistant/OpenAIConversationWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "assistant/OpenAIManager.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"

namespace
{
// Height left below the message list for the separator and the input area.
constexpr float kInputAreaReserved = 120.0f;
// A failed turn stores its error as an assistant message starting with this.
constexpr const char* kErrorReplyPrefix = "Error: ";

const char* BoolFlag(bool value) { return value ? "1" : "0"; }

struct RoleStyle
{
    const char* label; // null: no label
    ImVec4 colour;
};

RoleStyle StyleOf(const std::string& role)
{
    if (role == "user")
        return {"User", ImVec4(0.2f, 0.6f, 1.0f, 1.0f)};
    if (role == "assistant")
        return {"Assistant", ImVec4(0.2f, 1.0f, 0.4f, 1.0f)};
    if (role == "system")
        return {"System", ImVec4(0.8f, 0.8f, 0.8f, 1.0f)};
    return {nullptr, ImVec4()};
}

bool IsErrorReply(const ConversationMessage& message)
{
    return message.role == "assistant" && message.content.rfind(kErrorReplyPrefix, 0) == 0;
}

// The input field's filter: a typed Enter without Shift asks to send and types nothing; Shift+Enter
// types the line break. A paste passes its line breaks through the same filter, with no Enter key
// down, and keeps them.
struct InputFilterState
{
    bool sendRequested = false;
};

bool EnterKeyPressed()
{
    return ImGui::IsKeyPressed(ImGuiKey_Enter, true) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true);
}

int FilterInputCharacter(ImGuiInputTextCallbackData* data)
{
    if (data->EventChar == '\n' && !ImGui::GetIO().KeyShift && EnterKeyPressed())
    {
        static_cast<InputFilterState*>(data->UserData)->sendRequested = true;
        return 1;
    }
    return 0;
}

const ImVec4 kErrorColour(1.0f, 0.3f, 0.3f, 1.0f);
} // namespace

void OpenAIConversationWindow::RenderChatArea(ConversationTab& tab)
{
    Logger& log = Logger::Instance();
    const bool debug = log.GetLevel() >= LogLevelDebug;
    if (debug)
        log.Debug("OpenAIConversationWindow::RenderChatArea() - Entry, conversationId: " + tab.conversationId);
    const std::vector<ConversationMessage> messages = m_OpenAIManager->GetConversationMessages(tab.conversationId);
    if (debug)
        log.Debug("OpenAIConversationWindow::RenderChatArea() - Retrieved " + std::to_string(messages.size()) +
                  " messages for conversation: " + tab.conversationId);

    const ImVec2 available = ImGui::GetContentRegionAvail();
    if (m_ChatAreaCalls++ % 60 == 0 && debug)
    {
        char line[160];
        std::snprintf(line, sizeof(line),
                      "OpenAIConversationWindow::RenderChatArea() - AvailableSize: (%f, %f), InputAreaReserved: 120",
                      available.x, available.y);
        log.Debug(line);
    }

    if (ImGui::Button(Tr("Export Chat")))
        m_ExportDialog.Open(tab.conversationId);
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", Tr("Right-click messages for options"));
    ImGui::Separator();

    ImGui::BeginChild("ChatMessages", ImVec2(0.0f, ImGui::GetContentRegionAvail().y - kInputAreaReserved),
                      ImGuiChildFlags_None);

    const bool restorePending =
        tab.isActive && tab.hasStoredScrollPosition && m_AppliedScrollIds.count(tab.conversationId) == 0;
    if (tab.isActive && !tab.hasStoredScrollPosition && !tab.scrollToBottom)
        tab.scrollToBottom = true;

    ImGui::PushTextWrapPos(ImGui::GetContentRegionAvail().x);
    if (messages.empty())
    {
        if (debug)
            log.Debug("OpenAIConversationWindow::RenderChatArea() - Empty conversation, showing placeholder");
        ImGui::TextWrapped("%s", Tr("Start a conversation by typing a message below."));
    }
    else
    {
        if (debug)
            log.Debug("OpenAIConversationWindow::RenderChatArea() - Rendering " + std::to_string(messages.size()) +
                      " messages");
        const ImGuiStyle& style = ImGui::GetStyle();
        const char* copyLabel = Tr("Copy");
        const float copyWidth = ImGui::CalcTextSize((std::string(copyLabel) + "##").c_str(), nullptr, true).x;
        for (size_t i = 0; i < messages.size(); ++i)
        {
            const ConversationMessage& message = messages[i];
            const std::string index = std::to_string(i);
            ImGui::PushID(static_cast<int>(i));
            if (debug)
                log.Debug("OpenAIConversationWindow::RenderChatArea() - Rendering message " + index +
                          ": role=" + message.role + ", content_length=" + std::to_string(message.content.size()));
            const RoleStyle roleStyle = StyleOf(message.role);
            if (roleStyle.label)
            {
                ImGui::TextColored(roleStyle.colour, "[%s]", Tr(roleStyle.label));
                ImGui::SameLine();
            }

            const float wrapAt = std::max(0.0f, ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x -
                                                    style.FramePadding.x * 2.0f - copyWidth - style.ItemSpacing.x);
            ImGui::PushID(("##MsgContent_" + index).c_str());
            ImGui::PushTextWrapPos(wrapAt);
            // A turn that failed is shown as failed, so it is not mistaken for an answer.
            const bool failed = IsErrorReply(message);
            if (failed)
                ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
            ImGui::TextUnformatted(message.content.c_str(), message.content.c_str() + message.content.size());
            if (failed)
                ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
                ImGui::OpenPopup("##MsgContextMenu");
            if (ImGui::BeginPopup("##MsgContextMenu"))
            {
                if (ImGui::MenuItem(Tr("Copy")))
                    ImGui::SetClipboardText(message.content.c_str());
                if (ImGui::MenuItem(Tr("Export Message")))
                    ShowSingleMessageExportDialog(message.content);
                ImGui::EndPopup();
            }
            ImGui::PopID();

            ImGui::SameLine();
            if (ImGui::SmallButton((std::string(copyLabel) + "##Copy_" + index).c_str()))
                ImGui::SetClipboardText(message.content.c_str());
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", Tr("Copy to clipboard"));
            ImGui::Spacing();
            ImGui::PopID();
        }

        if (restorePending && ImGui::GetScrollMaxY() > 0.0f)
        {
            ImGui::SetScrollY(ImGui::GetScrollMaxY() * tab.scrollPosition);
            m_AppliedScrollIds.insert(tab.conversationId);
            if (debug)
            {
                char line[96];
                std::snprintf(line, sizeof(line), "%f", tab.scrollPosition);
                log.Debug(std::string("OpenAIConversationWindow::RenderChatArea() - Restored scroll position: ") +
                          line + " for tab " + tab.conversationId);
            }
        }
        if (tab.scrollToBottom)
        {
            if (debug)
                log.Debug("OpenAIConversationWindow::RenderChatArea() - Scrolling to bottom");
            ImGui::SetScrollHereY(1.0f);
            if (ImGui::GetScrollMaxY() > 0.0f)
                ImGui::SetScrollY(ImGui::GetScrollMaxY());
            tab.scrollToBottom = false;
            tab.scrollPosition = 1.0f;
            tab.hasStoredScrollPosition = true;
        }
    }

    if (tab.isActive && tab.conversationId != m_LastActiveConversationId)
    {
        m_AppliedScrollIds.clear();
        m_LastActiveConversationId = tab.conversationId;
    }
    if (!tab.isActive)
        m_AppliedScrollIds.erase(tab.conversationId);

    if (!tab.scrollToBottom)
    {
        const float offset = ImGui::GetScrollY();
        const float maximum = ImGui::GetScrollMaxY();
        if (maximum > 0.0f)
        {
            const bool moved = std::fabs(offset - tab.lastScrollY) > 0.1f;
            tab.lastScrollY = offset;
            if (moved)
            {
                tab.scrollPosition = offset / maximum;
                tab.hasStoredScrollPosition = true;
            }
        }
    }

    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    if (debug)
        log.Debug("OpenAIConversationWindow::RenderChatArea() - Exit");
}

void OpenAIConversationWindow::CheckSendCompletion(ConversationTab& tab,
                                                   const std::vector<ConversationMessage>& messages, bool processing)
{
    if (!tab.isSending)
        return;
    Logger& log = Logger::Instance();
    if (processing)
        tab.wasProcessing = true;
    // The user's message is stored at once; its answer is the assistant message after it. A
    // failed turn stores "Error: " and its reason as that message.
    const bool replied =
        messages.size() > tab.messageCountAtSend + 1 && !messages.empty() && messages.back().role == "assistant";
    if (replied)
    {
        log.Info("OpenAIConversationWindow::RenderInputArea() - Message processing succeeded for tab " +
                 tab.conversationId + ", clearing input");
        tab.inputBuffer[0] = '\0';
        tab.lastSentMessage.clear();
        tab.isSending = false;
        tab.wasProcessing = false;
        tab.scrollToBottom = true;
        return;
    }
    // A turn that ended without storing an answer. Only the error of this turn counts: the
    // manager was seen working on it. The message is in the conversation already, so it is not
    // put back into the input, where sending it again would store it twice.
    if (tab.wasProcessing && !processing)
    {
        std::string error = m_OpenAIManager->GetLastError();
        if (error.empty())
            error = Tr("No reply was received.");
        log.Warn("OpenAIConversationWindow::RenderInputArea() - Message processing failed for tab " +
                 tab.conversationId + ": " + error + ", keeping input");
        tab.sendError = error;
        tab.inputBuffer[0] = '\0';
        tab.lastSentMessage.clear();
        tab.isSending = false;
        tab.wasProcessing = false;
    }
}

void OpenAIConversationWindow::RenderInputArea(ConversationTab& tab)
{
    Logger& log = Logger::Instance();
    const bool debug = log.GetLevel() >= LogLevelDebug;
    if (debug)
    {
        log.Debug("OpenAIConversationWindow::RenderInputArea() - Entry, conversationId: " + tab.conversationId);
        log.Debug("OpenAIConversationWindow::RenderInputArea() - Input buffer length: " +
                  std::to_string(std::strlen(tab.inputBuffer)));
    }

    const bool processing = m_OpenAIManager->IsProcessing();
    const bool inputDisabled = processing || tab.isSending;

    ImGui::PushItemWidth(-FLT_MIN);
    ImGui::BeginDisabled(inputDisabled);
    InputFilterState filter;
    ImGui::InputTextMultiline("##ChatInput", tab.inputBuffer, sizeof(tab.inputBuffer), ImVec2(-FLT_MIN, 60.0f),
                              ImGuiInputTextFlags_CallbackCharFilter, FilterInputCharacter, &filter);
    const bool active = ImGui::IsItemActive();
    ImGui::EndDisabled();

    bool& wasActive = m_InputWasActive[tab.conversationId];
    if (wasActive && !active && !inputDisabled)
        SaveTabState();
    wasActive = active;

    const bool sendPressed = filter.sendRequested && !inputDisabled;
    if (sendPressed)
        log.Info("OpenAIConversationWindow::RenderInputArea() - Enter key pressed (without Shift), setting "
                 "sendPressed=true");
    ImGui::PopItemWidth();
    ImGui::Spacing();

    if (debug)
        log.Debug(std::string("OpenAIConversationWindow::RenderInputArea() - IsProcessing: ") + BoolFlag(processing) +
                  ", tab.isSending: " + BoolFlag(tab.isSending) +
                  ", tab.wasProcessing: " + BoolFlag(tab.wasProcessing));
    const std::vector<ConversationMessage> messages =
        tab.conversationId.empty() ? std::vector<ConversationMessage>()
                                   : m_OpenAIManager->GetConversationMessages(tab.conversationId);
    CheckSendCompletion(tab, messages, processing);

    const bool sendDisabled = processing || tab.isSending;
    ImGui::BeginDisabled(sendDisabled);
    const bool sendClicked = ImGui::Button(Tr("Send"), ImVec2(100.0f, 0.0f));
    ImGui::EndDisabled();
    if (sendClicked)
        log.Info("OpenAIConversationWindow::RenderInputArea() - Send button clicked");

    if ((sendClicked || sendPressed) && !sendDisabled)
    {
        log.Info(std::string("OpenAIConversationWindow::RenderInputArea() - Triggering SendMessage, "
                             "sendButtonClicked=") +
                 BoolFlag(sendClicked) + ", sendPressed=" + BoolFlag(sendPressed));
        if (tab.inputBuffer[0] != '\0')
        {
            tab.lastSentMessage = tab.inputBuffer;
            tab.isSending = true;
        }
        tab.messageCountAtSend = messages.size();
        tab.wasProcessing = false;
        tab.sendError.clear();
        log.Debug("OpenAIConversationWindow::RenderInputArea() - Message saved to lastSentMessage, isSending set to "
                  "true");
        SendMessage(tab);
    }

    if (sendDisabled)
    {
        ImGui::SameLine();
        ImGui::TextWrapped("%s", Tr("Processing..."));
    }
    ImGui::SameLine();
    if (ImGui::Button(Tr("Clear"), ImVec2(100.0f, 0.0f)))
    {
        log.Info("OpenAIConversationWindow::RenderInputArea() - Clear button clicked for conversation: " +
                 tab.conversationId);
        m_OpenAIManager->DeleteConversation(tab.conversationId);
        tab.conversationId = m_OpenAIManager->CreateConversation("");
        // The answer awaited belonged to the deleted conversation and will not come.
        tab.isSending = false;
        tab.wasProcessing = false;
        tab.lastSentMessage.clear();
        tab.sendError.clear();
        tab.scrollToBottom = true;
        SaveTabState();
    }
    if (!tab.sendError.empty())
        ImGui::TextColored(kErrorColour, "%s%s", Tr("Message failed: "), tab.sendError.c_str());
    if (debug)
        log.Debug("OpenAIConversationWindow::RenderInputArea() - Exit");
}
