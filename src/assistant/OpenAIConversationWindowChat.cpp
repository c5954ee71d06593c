/*
 * Draws the active conversation's message list and the input below it, once a frame.
 * RenderChatArea and RenderInputArea both read messages through CurrentMessages, which keeps one
 * copy in m_MessageList along with each row's height. LayOutMessages turns those heights into
 * running tops, the visible rows are picked from the tops, and RenderMessage draws them and
 * reports back through its real height. Sending is a small state machine on the tab:
 * RenderInputArea records the message count and flags, then CheckSendCompletion compares them with
 * the messages and the manager's processing state in later frames. The manager must be set before
 * either area is drawn.
 */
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

// The label is a key for Tr, translated where it is drawn or measured rather than here.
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
    // An unknown role gets no label: LabelAdvance then reserves no width and RenderMessage starts
    // the text at the left edge.
    return {nullptr, ImVec4()};
}

// The rfind with position 0 tests for the prefix at the very start only. "Error: timeout" from the
// assistant matches; the same text from the user, or further inside an answer, does not.
bool IsErrorReply(const ConversationMessage& message)
{
    return message.role == "assistant" && message.content.rfind(kErrorReplyPrefix, 0) == 0;
}

// The input field's filter: a typed Enter without Shift asks to send and types nothing; Shift+Enter
// types the line break. A paste passes its line breaks through the same filter, with no Enter key
// down, and keeps them.
struct InputFilterState
{
    // Lives for one frame: RenderInputArea makes a fresh one for each call of the input field and
    // reads it afterwards.
    bool sendRequested = false;
};

// Key repeats count as presses too, so that the line breaks a held Enter produces are swallowed
// like the first one.
bool EnterKeyPressed()
{
    return ImGui::IsKeyPressed(ImGuiKey_Enter, true) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true);
}

// ImGui calls this for each character about to enter the text. Returning 1 drops the character, 0
// lets it through; UserData is the InputFilterState that RenderInputArea passed in.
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

// The width of a role's label and the gap after it, as the row draws them.
float LabelAdvance(const std::string& role)
{
    // This has to follow RenderMessage, which draws the label in square brackets and then calls
    // SameLine. If the two differ, rows are measured at another wrap width than they are drawn at.
    // With a label 50 wide and a spacing of 8 the result is 58.
    const RoleStyle roleStyle = StyleOf(role);
    if (!roleStyle.label)
        return 0.0f;
    const std::string label = std::string("[") + Tr(roleStyle.label) + "]";
    return ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
}
} // namespace

// The returned reference points into m_MessageList, so a later call can change what it shows or,
// for another conversation, empty it first. It is called by both the chat area and the input area,
// so messages can be added between the two; their heights stay unmeasured until the next
// LayOutMessages.
const std::vector<ConversationMessage>& OpenAIConversationWindow::CurrentMessages(const std::string& conversationId)
{
    MessageList& list = m_MessageList;
    // Another conversation starts from an empty list with generation 0, so no height, top or menu
    // row of the previous one is carried over.
    if (list.conversationId != conversationId)
    {
        list = MessageList();
        list.conversationId = conversationId;
        m_MenuMessage = SIZE_MAX;
    }
    if (m_OpenAIManager->UpdateConversationMessages(conversationId, list.messages, list.generation))
    {
        // Messages are appended: the heights kept stay right for those still there.
        const size_t kept = std::min(list.heights.size(), list.messages.size());
        list.heights.resize(kept);
        // With 10 measured messages and 2 new ones, the first 10 heights stay, the new ones become
        // -1, tops grows to 13 entries and topsValidUpTo remains at most 10, so only the new rows
        // need measuring.
        list.heights.resize(list.messages.size(), -1.0f);
        list.tops.resize(list.messages.size() + 1);
        list.topsValidUpTo = std::min(list.topsValidUpTo, kept);
        // The list can also come back shorter; a menu index past its end would otherwise be used
        // to read a message that is gone.
        if (m_MenuMessage >= list.messages.size())
            m_MenuMessage = SIZE_MAX;
    }
    return list.messages;
}

// Two passes, both starting at topsValidUpTo: the first measures rows whose height is negative,
// the second adds up the tops. Rows below topsValidUpTo are already measured, which keeps the
// usual frame cheap. Afterwards every top is valid.
void OpenAIConversationWindow::LayOutMessages(float width, float copyWidth)
{
    MessageList& list = m_MessageList;
    // Wrapping depends on the width, so a change makes every height stale and starts the tops
    // again from the first row.
    if (width != list.width)
    {
        std::fill(list.heights.begin(), list.heights.end(), -1.0f);
        list.topsValidUpTo = 0;
        list.width = width;
    }
    // A row: the role's label, the text wrapped short of the Copy button, the button, then a
    // spacing line (see RenderMessage).
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lineHeight = ImGui::GetTextLineHeight();
    // The room is what RenderMessage leaves for label and text. For a width of 600, padding 4, a
    // Copy text 30 wide and spacing 8 it is 600 - 8 - 30 - 8 = 554; a label advance of 58 leaves
    // 496 to wrap in.
    const float textRoom = width - style.FramePadding.x * 2.0f - copyWidth - style.ItemSpacing.x;
    std::string lastRole;
    float labelAdvance = 0.0f;
    for (size_t i = list.topsValidUpTo; i < list.messages.size(); ++i)
    {
        if (list.heights[i] >= 0.0f)
            continue;
        const ConversationMessage& message = list.messages[i];
        // The label width is measured again only when the role changes from the last row measured,
        // which saves text measuring in long runs of one role.
        if (i == list.topsValidUpTo || message.role != lastRole)
        {
            labelAdvance = LabelAdvance(message.role);
            lastRole = message.role;
        }
        // ImGui takes a wrap width of zero or less as no wrapping, so a very narrow window is held
        // at 1 instead.
        const float wrapWidth = std::max(1.0f, textRoom - labelAdvance);
        const float textHeight =
            ImGui::CalcTextSize(message.content.c_str(), message.content.c_str() + message.content.size(), false,
                                wrapWidth)
                .y;
        // One item spacing follows the text line and one follows the empty Spacing item. Three
        // lines of 16 with a spacing of 4 give 48 + 8 = 56; empty content still takes one line,
        // for the button.
        list.heights[i] = std::max(textHeight, lineHeight) + style.ItemSpacing.y * 2.0f;
    }
    // Each top builds on the one before it: heights 56, 24 and 56 give tops 0, 56, 80 and 136, the
    // last being the height of the list.
    for (size_t i = list.topsValidUpTo; i < list.messages.size(); ++i)
        list.tops[i + 1] = list.tops[i] + list.heights[i];
    list.topsValidUpTo = list.messages.size();
}

// What is drawn here and in what order decides the row's height and wrap width, which
// LayOutMessages computes without drawing. A change to the label, button or spacing has to be made
// in both.
void OpenAIConversationWindow::RenderMessage(size_t i, const ConversationMessage& message, float copyWidth)
{
    Logger& log = Logger::Instance();
    const std::string index = std::to_string(i);
    ImGui::PushID(static_cast<int>(i));
    if (log.GetLevel() >= LogLevelDebug)
        log.Debug("OpenAIConversationWindow::RenderChatArea() - Rendering message " + index + ": role=" +
                  message.role + ", content_length=" + std::to_string(message.content.size()));
    const RoleStyle roleStyle = StyleOf(message.role);
    if (roleStyle.label)
    {
        ImGui::TextColored(roleStyle.colour, "[%s]", Tr(roleStyle.label));
        ImGui::SameLine();
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    // A wrap position is a place in the window, not a width, hence the cursor's x is added. It is
    // held at zero because ImGui reads a negative position as no wrapping.
    const float wrapAt = std::max(0.0f, ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x -
                                            style.FramePadding.x * 2.0f - copyWidth - style.ItemSpacing.x);
    // This id and the row's index above form the id under which the popup is opened.
    // RenderChatArea pushes the same pair for a menu whose row is out of view, so both places must
    // agree.
    ImGui::PushID(("##MsgContent_" + index).c_str());
    ImGui::PushTextWrapPos(wrapAt);
    // A turn that failed is shown as failed, so it is not mistaken for an answer.
    const bool failed = IsErrorReply(message);
    if (failed)
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
    // Drawn unformatted, so that a percent sign in a message is not taken for a format.
    ImGui::TextUnformatted(message.content.c_str(), message.content.c_str() + message.content.size());
    if (failed)
        ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    // The click test refers to the last item drawn, so it has to stay between the text and the
    // Copy button.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
    {
        ImGui::OpenPopup("##MsgContextMenu");
        m_MenuMessage = i;
    }
    RenderMessageMenu(i, message);
    ImGui::PopID();

    ImGui::SameLine();
    if (ImGui::SmallButton((std::string(Tr("Copy")) + "##Copy_" + index).c_str()))
        ImGui::SetClipboardText(message.content.c_str());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", Tr("Copy to clipboard"));
    ImGui::Spacing();
    ImGui::PopID();
}

// Called for each drawn row with the row's ids pushed, and once more for an open menu whose row is
// not drawn. ImGui shows a popup only in frames that begin it, so skipping a frame would make the
// menu vanish.
void OpenAIConversationWindow::RenderMessageMenu(size_t i, const ConversationMessage& message)
{
    if (!ImGui::BeginPopup("##MsgContextMenu"))
    {
        // No popup under this row's id means its menu was closed. The index is compared because
        // the other rows get here as well while one menu is open.
        if (m_MenuMessage == i)
            m_MenuMessage = SIZE_MAX;
        // EndPopup belongs only to a BeginPopup that returned true.
        return;
    }
    if (ImGui::MenuItem(Tr("Copy")))
        ImGui::SetClipboardText(message.content.c_str());
    if (ImGui::MenuItem(Tr("Export Message")))
        ShowSingleMessageExportDialog(message.content);
    ImGui::EndPopup();
}

void OpenAIConversationWindow::RenderChatArea(ConversationTab& tab)
{
    Logger& log = Logger::Instance();
    const bool debug = log.GetLevel() >= LogLevelDebug;
    if (debug)
        log.Debug("OpenAIConversationWindow::RenderChatArea() - Entry, conversationId: " + tab.conversationId);
    const std::vector<ConversationMessage>& messages = CurrentMessages(tab.conversationId);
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
    {
        m_ShowExportDialog = true;
        m_ExportStructure = 0;
        m_ExportFormat = 0;
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", Tr("Right-click messages for options"));
    ImGui::Separator();

    ImGui::BeginChild("ChatMessages", ImVec2(0.0f, ImGui::GetContentRegionAvail().y - kInputAreaReserved),
                      ImGuiChildFlags_None);

    // Taken before the code below changes the tab's scroll fields, so it describes the tab as this
    // frame found it.
    const bool restorePending =
        tab.isActive && tab.hasStoredScrollPosition && m_AppliedScrollIds.count(tab.conversationId) == 0;
    // A tab that has never stored a position opens at its newest message.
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
        const char* copyLabel = Tr("Copy");
        // Everything from "##" on is left out of the measure, as it is when the button is drawn.
        // The button's own padding is subtracted separately where the wrap width is computed.
        const float copyWidth = ImGui::CalcTextSize((std::string(copyLabel) + "##").c_str(), nullptr, true).x;
        // Read before this frame's layout: the scroll limit is still that of the last frame's list.
        const bool atEnd = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
        LayOutMessages(ImGui::GetContentRegionAvail().x, copyWidth);
        MessageList& list = m_MessageList;

        // Only the rows that meet the visible part of the list are laid out; the rest stand as
        // their kept heights.
        const float top = ImGui::GetCursorPosY();
        // Cursor positions include the scroll offset, so taking off the list's own start gives a
        // position in the same coordinates as the tops. It is negative while the list's start is
        // below the window's upper edge.
        const float visibleFrom = ImGui::GetScrollY() - top;
        const float visibleTo = visibleFrom + ImGui::GetWindowHeight();
        const size_t count = messages.size();
        // The row before the first top beyond visibleFrom is the one crossing the upper edge. With
        // tops 0, 56, 80, 136 and a view from 60 to 100, the search stops at index 2, so first is
        // 1.
        size_t first = static_cast<size_t>(std::upper_bound(list.tops.begin(), list.tops.end(), visibleFrom) -
                                           list.tops.begin());
        first = first > 0 ? first - 1 : 0;
        // The search leaves out the final top, so last never exceeds the message count. In the
        // same example no row top among 0, 56 and 80 reaches 100, so last is 3 and rows 1 and 2
        // are drawn.
        const size_t last =
            static_cast<size_t>(std::lower_bound(list.tops.begin() + static_cast<std::ptrdiff_t>(first),
                                                 list.tops.end() - 1, visibleTo) -
                                list.tops.begin());
        if (debug)
            log.Debug("OpenAIConversationWindow::RenderChatArea() - Rendering messages " + std::to_string(first) +
                      " to " + std::to_string(last) + " of " + std::to_string(count));
        ImGui::SetCursorPosY(top + list.tops[first]);
        for (size_t i = first; i < last; ++i)
        {
            const float rowTop = ImGui::GetCursorPosY();
            RenderMessage(i, messages[i], copyWidth);
            // Where the drawn row differs from its measure (a wrap decided at a hair's width), the
            // row drawn wins and the tops below follow.
            const float drawn = ImGui::GetCursorPosY() - rowTop;
            // Differences up to half a pixel are ignored, so rounding does not set off new sums.
            // If row 3 was measured at 24 and drawn at 40, its own top still holds and the tops
            // from row 4 on are summed again below.
            if (std::fabs(drawn - list.heights[i]) > 0.5f)
            {
                list.heights[i] = drawn;
                list.topsValidUpTo = std::min(list.topsValidUpTo, i);
            }
        }
        if (m_MenuMessage < count && (m_MenuMessage < first || m_MenuMessage >= last))
        {
            // Rebuilds the id stack that RenderMessage had when it opened the popup; under any
            // other ids BeginPopup would not find it.
            ImGui::PushID(static_cast<int>(m_MenuMessage));
            ImGui::PushID(("##MsgContent_" + std::to_string(m_MenuMessage)).c_str());
            RenderMessageMenu(m_MenuMessage, messages[m_MenuMessage]);
            ImGui::PopID();
            ImGui::PopID();
        }
        // The width is unchanged, so no known height is dropped and this only renews the tops. It
        // has to come before the total height is used.
        if (list.topsValidUpTo < count)
            LayOutMessages(list.width, copyWidth);
        // The whole list's height, so that the scroll bar and the scroll limits span every message.
        ImGui::SetCursorPosY(top + list.tops[count]);
        // Moving the cursor alone does not count as content; an item at that place makes the
        // window's scroll range reach it.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        // A list shown at its end stays there when its height changes under it: messages added, or
        // rows wrapped anew because the scroll bar came and narrowed them.
        if (atEnd && list.drawnHeight >= 0.0f && list.tops[count] != list.drawnHeight)
            tab.scrollToBottom = true;
        // A new list starts with a negative value, so its first frame is not mistaken for a change
        // of height.
        list.drawnHeight = list.tops[count];

        // Without a scroll range there is nothing to restore into, so the restore waits for a
        // later frame. A position of 0.25 with a limit of 800 scrolls to 200.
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
        // Comes after the restore, so a request to go to the bottom wins when both happen in one
        // frame.
        if (tab.scrollToBottom)
        {
            if (debug)
                log.Debug("OpenAIConversationWindow::RenderChatArea() - Scrolling to bottom");
            // From the end of this frame's list: the scroll limit known now is the last frame's.
            ImGui::SetScrollHereY(1.0f);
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
    // Leaving a tab makes its stored position due again for the next time it is active.
    if (!tab.isActive)
        m_AppliedScrollIds.erase(tab.conversationId);

    // A request still pending here comes from an empty list; nothing is recorded until it has been
    // carried out.
    if (!tab.scrollToBottom)
    {
        const float offset = ImGui::GetScrollY();
        const float maximum = ImGui::GetScrollMaxY();
        if (maximum > 0.0f)
        {
            // The position is kept as a fraction, and only when the offset itself moved. At 200 of
            // 800 it is 0.25; if the limit then grows to 1000 with the offset still at 200, it
            // stays 0.25.
            const bool moved = std::fabs(offset - tab.lastScrollY) > 0.1f;
            tab.lastScrollY = offset;
            if (moved)
            {
                tab.scrollPosition = offset / maximum;
                tab.hasStoredScrollPosition = true;
            }
        }
    }

    // The wrap position belongs to the child window, so it is popped before the child ends.
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    if (m_ShowExportDialog)
        RenderExportDialog(tab);
    if (debug)
        log.Debug("OpenAIConversationWindow::RenderChatArea() - Exit");
}

// Run each frame after the messages are brought up to date. It leaves the tab waiting until either
// a reply is stored or a turn seen in progress has ended without one; the reply is tested first.
void OpenAIConversationWindow::CheckSendCompletion(ConversationTab& tab,
                                                   const std::vector<ConversationMessage>& messages, bool processing)
{
    if (!tab.isSending)
        return;
    Logger& log = Logger::Instance();
    // Remembers that the turn was seen running. Without it, a frame in which the manager is not
    // yet working would look like a turn that ended with no answer.
    if (processing)
        tab.wasProcessing = true;
    // The user's message is stored at once; its answer is the assistant message after it. A
    // failed turn stores "Error: " and its reason as that message.
    const bool replied =
        messages.size() > tab.messageCountAtSend + 1 && !messages.empty() && messages.back().role == "assistant";
    // With 4 messages at sending, the user's own makes 5, which is not yet more than 4 + 1; the
    // assistant's makes 6 and completes the send.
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
        // Shown below the buttons by RenderInputArea until the next send or a Clear.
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

    // Read before the messages are fetched below. A turn that ends in between then shows as
    // processing with its reply present, rather than as ended without one.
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
    // Leaving the field saves the tabs. A field that loses focus because it was disabled for a
    // send does not count as left.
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
    static const std::vector<ConversationMessage> kNoMessages;
    // Both choices are existing objects, so the reference binds without copying the messages.
    const std::vector<ConversationMessage>& messages =
        tab.conversationId.empty() ? kNoMessages : CurrentMessages(tab.conversationId);
    CheckSendCompletion(tab, messages, processing);

    // Worked out again because CheckSendCompletion may just have ended the wait; the button is
    // then usable in this frame, the text field from the next.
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
            // The text is kept and the flags are set before SendMessage runs, so that it finds the
            // tab already in its sending state. An empty input does not start a wait.
            tab.lastSentMessage = tab.inputBuffer;
            tab.isSending = true;
        }
        // Counted before sending: CheckSendCompletion expects the user's message to come on top of
        // this number.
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
    // Stays enabled during a turn, so the waiting state is reset here by hand. The tab itself
    // remains and is given the id of a new conversation.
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
