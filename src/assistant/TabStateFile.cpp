/*
 * Turns the open conversation tabs, the active index and the ids of closed conversations into JSON
 * text and back; reading and writing the file is left to the caller. Parse forgives missing
 * entries, and on a fault it returns what it had read so far together with the error text. Both
 * directions pass scroll positions through ScrollFraction, so what is written can be read again.
 */
#include "assistant/TabStateFile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ui/TextBuffer.h"

namespace
{
// A scroll position is a fraction of the scroll range. Anything else (a number beyond a float, an
// infinity, a value of another type) would be written back as null, which no later start reads.
float ScrollFraction(double value)
{
    // Has to come before the clamp, which would let a NaN through. Finite values are cut to the
    // range: 1.7 gives 1.0 and -0.2 gives 0.0. The fallback 1.0 is the end of the range.
    if (!std::isfinite(value))
        return 1.0f;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

float ReadScrollFraction(const nlohmann::json& tab)
{
    const auto found = tab.find("scrollPosition");
    if (found == tab.end() || !found->is_number())
        return 1.0f;
    return ScrollFraction(found->get<double>());
}
} // namespace

std::string TabStateFile::ToJsonText(const std::vector<ConversationTab>& tabs, int activeTabIndex,
                                     const std::set<std::string>& closedConversationIds)
{
    // Made an array explicitly, so that no tabs are written as [] and not as null.
    nlohmann::json activeTabs = nlohmann::json::array();
    for (const ConversationTab& tab : tabs)
        activeTabs.push_back({{"conversationId", tab.conversationId},
                              {"hasStoredScrollPosition", tab.hasStoredScrollPosition},
                              {"inputBuffer", std::string(tab.inputBuffer)},
                              {"isActive", tab.isActive},
                              {"scrollPosition", static_cast<double>(ScrollFraction(tab.scrollPosition))},
                              {"title", tab.title}});
    nlohmann::json closed = nlohmann::json::array();
    for (const std::string& id : closedConversationIds)
        closed.push_back(id);
    const nlohmann::json value = {
        {"activeTabIndex", activeTabIndex}, {"activeTabs", std::move(activeTabs)}, {"closedConversationIds", closed}};
    // Typed text that is not UTF-8 is kept with replacement characters rather than losing the file.
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

TabStateFile::Contents TabStateFile::Parse(const std::string& text)
{
    Contents contents;
    try
    {
        std::istringstream in(text);
        nlohmann::json value;
        in >> value; // reads one value and leaves what follows it
        if (!value.is_object())
            return contents;

        // Read before the tabs, because the loop below drops those whose conversation is in this
        // set.
        const auto closed = value.find("closedConversationIds");
        if (closed != value.end() && closed->is_array())
            for (const nlohmann::json& id : *closed)
                if (id.is_string())
                    contents.closedConversationIds.insert(id.get<std::string>());

        const auto tabs = value.find("activeTabs");
        if (tabs != value.end() && tabs->is_array())
        {
            // Tells an empty tab list from a missing one.
            contents.hasTabs = true;
            for (const nlohmann::json& element : *tabs)
            {
                if (!element.is_object())
                    throw std::runtime_error("an element of activeTabs is not an object");
                ConversationTab tab;
                // value() gives the default for a missing key but throws when the type is wrong.
                // That ends the parse: tabs already added stay, and activeTabIndex is not read.
                tab.conversationId = element.value("conversationId", std::string());
                // A tab without an id is kept, as it cannot be matched to a closed conversation.
                if (!tab.conversationId.empty() && contents.closedConversationIds.count(tab.conversationId) > 0)
                    continue;
                tab.title = element.value("title", std::string());
                CopyToBuffer(tab.inputBuffer, element.value("inputBuffer", std::string()));
                tab.isActive = element.value("isActive", false);
                tab.scrollPosition = ReadScrollFraction(element);
                tab.hasStoredScrollPosition = element.value("hasStoredScrollPosition", false);
                contents.tabs.push_back(std::move(tab));
            }
        }

        const auto active = value.find("activeTabIndex");
        // The parser holds non-negative integers as unsigned. They are capped at 2^62 so that the
        // cast fits: 18446744073709551615 becomes 4611686018427387904. A negative such as -1 takes
        // the other branch unchanged, and checking the index against the tabs is left to the
        // caller.
        if (active != value.end() && active->is_number_integer())
            contents.activeTabIndex = active->is_number_unsigned()
                                          ? static_cast<long long>(std::min<unsigned long long>(
                                                active->get<unsigned long long>(), 1ULL << 62))
                                          : active->get<long long>();
    }
    catch (const std::exception& e)
    {
        contents.error = e.what();
    }
    return contents;
}
