#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/ConversationTab.h"

// tabs.json of the sessions directory: the chat window's open tabs, the active one and the
// conversations whose tabs were closed. Indented by four, keys in order, no line break at the end.
class TabStateFile
{
public:
    static constexpr const char* kFileName = "tabs.json";

    // What a file held. Tabs read before a fault are kept, with the fault's text in error.
    struct Contents
    {
        // Whether the file had an "activeTabs" array; without one the window keeps its tabs.
        bool hasTabs = false;
        std::vector<ConversationTab> tabs;
        std::set<std::string> closedConversationIds;
        // "activeTabIndex" when it is a whole number.
        std::optional<long long> activeTabIndex;
        std::string error;
    };

    static std::string ToJsonText(const std::vector<ConversationTab>& tabs, int activeTabIndex,
                                  const std::set<std::string>& closedConversationIds);
    // Reads the first JSON value of the text; anything after it is ignored. Tabs of closed
    // conversations are left out.
    static Contents Parse(const std::string& text);
};
