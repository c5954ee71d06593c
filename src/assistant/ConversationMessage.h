#pragma once

#include <string>

// One message of an assistant conversation; timestamp is UTC, "%Y-%m-%dT%H:%M:%SZ".
struct ConversationMessage
{
    std::string role;
    std::string content;
    std::string timestamp;
};
