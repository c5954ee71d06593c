#pragma once

#include <string>
#include <vector>

#include "assistant/ConversationMessage.h"

// One assistant conversation, as kept in memory and in its file under the sessions directory.
struct ConversationData
{
    std::string id;
    std::string title;
    std::vector<ConversationMessage> messages{};
    std::string systemMessage;
    bool isActive = true;
};
