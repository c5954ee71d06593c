#pragma once

#include <cstdint>
#include <string>

// One open tab of the chat window: the conversation it shows and what is being typed, sent and
// scrolled in it. A plain value, copied and moved with the tab list.
struct ConversationTab
{
    static constexpr size_t kInputBufferSize = 4096;

    std::string conversationId;
    std::string title;
    bool isActive = false;
    char inputBuffer[kInputBufferSize] = {};
    // The chat area scrolls to its end in the next frame, then clears this.
    bool scrollToBottom = false;
    // The message in flight; it goes back into the input when the manager refuses it.
    std::string lastSentMessage;
    // Waiting for the reply to the message sent.
    bool isSending = false;
    // The manager was seen answering this tab's message.
    bool wasProcessing = false;
    // The conversation's message count just before the message was sent.
    uint64_t messageCountAtSend = 0;
    // Fraction of the chat area's scroll range: 0 top, 1 bottom.
    float scrollPosition = 1.0f;
    bool hasStoredScrollPosition = false;
    float lastScrollY = 0.0f;
    // Why the last message sent from this tab got no reply; shown until the next send.
    std::string sendError;
};
