/*
 * Checks the JSON text that holds the open conversation tabs between runs, using strings alone and
 * no files. ToJsonText turns tabs, active index and closed ids into text, and Parse turns text
 * into a Contents with the same parts plus an error, which is empty when reading went well. Parse
 * is lenient: missing values take defaults, and at a fault it stops but keeps the tabs read so
 * far. Values that do not fit, such as a long input or a scroll position outside 0 to 1, are cut
 * or clamped.
 */
#include "assistant/TabStateFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>

namespace
{
// Sets the id, title and input and leaves the rest at the type's defaults, which the first tab of
// the layout test shows in writing: inactive, scroll position 1.0, not stored.
ConversationTab Tab(const std::string& id, const std::string& title, const char* input = "")
{
    ConversationTab tab;
    tab.conversationId = id;
    tab.title = title;
    std::strcpy(tab.inputBuffer, input);
    return tab;
}
} // namespace

TEST(TabStateFileTest, WrittenFileHasItsLayoutAndReadsBack)
{
    std::vector<ConversationTab> tabs = {Tab("conv_a", "Città", "half typed"), Tab("conv_b", "New Chat")};
    tabs[1].isActive = true;
    // A quarter is exact in binary, so it is printed as 0.25 and can be compared for equality
    // after reading.
    tabs[1].scrollPosition = 0.25f;
    tabs[1].hasStoredScrollPosition = true;
    const std::string text = TabStateFile::ToJsonText(tabs, 1, {"conv_z", "conv_c"});
    // The layout is compared whole: keys in alphabetical order, four blanks of indent, accented
    // letters written as they are and no line end after the last brace. The closed ids went in as
    // z, c and come out sorted.
    EXPECT_EQ(text, R"({
    "activeTabIndex": 1,
    "activeTabs": [
        {
            "conversationId": "conv_a",
            "hasStoredScrollPosition": false,
            "inputBuffer": "half typed",
            "isActive": false,
            "scrollPosition": 1.0,
            "title": "Città"
        },
        {
            "conversationId": "conv_b",
            "hasStoredScrollPosition": true,
            "inputBuffer": "",
            "isActive": true,
            "scrollPosition": 0.25,
            "title": "New Chat"
        }
    ],
    "closedConversationIds": [
        "conv_c",
        "conv_z"
    ]
})");

    const TabStateFile::Contents read = TabStateFile::Parse(text);
    EXPECT_TRUE(read.error.empty()) << read.error;
    ASSERT_EQ(read.tabs.size(), 2u);
    EXPECT_STREQ(read.tabs[0].inputBuffer, "half typed");
    EXPECT_EQ(read.tabs[0].title, "Città");
    EXPECT_EQ(read.tabs[1].scrollPosition, 0.25f);
    EXPECT_TRUE(read.tabs[1].hasStoredScrollPosition);
    EXPECT_EQ(read.activeTabIndex, 1);
    EXPECT_EQ(read.closedConversationIds, (std::set<std::string>{"conv_c", "conv_z"}));
}

TEST(TabStateFileTest, ReadingTakesDefaultsAndStopsAtAFault)
{
    struct Case
    {
        const char* name;
        std::string text;
        // True when activeTabs is an array, even an empty one, which tells "no tabs were open"
        // from "no list was saved".
        bool hasTabs;
        std::vector<std::string> ids; // of the tabs read
        // Empty when the index is missing or not a whole number; neither case counts as a fault.
        std::optional<long long> active;
        bool fault;
    };
    // A tab whose id is in the closed list is dropped, while one without an id stays with an empty
    // id, and the 5 among the closed ids is skipped. An index of -3 is passed on as it stands, so
    // its range is the caller's to check. In the case with the element 7, reading stops there: tab
    // c is lost, and the index 0 that follows is not reported either.
    const Case cases[] = {
        {"text after the object",
         R"({"activeTabs":[{"conversationId":"a"}],"activeTabIndex":0} trailing {)",
         true,
         {"a"},
         0,
         false},
        {"closed ids are not restored",
         R"({"activeTabs":[{"conversationId":"a"},{"conversationId":"b"},{}],"closedConversationIds":["a",5]})",
         true,
         {"b", ""},
         std::nullopt,
         false},
        {"index with a fraction",
         R"({"activeTabs":[{"conversationId":"a"}],"activeTabIndex":1.5})",
         true,
         {"a"},
         std::nullopt,
         false},
        {"index as text", R"({"activeTabs":[],"activeTabIndex":"0"})", true, {}, std::nullopt, false},
        {"negative index", R"({"activeTabs":[],"activeTabIndex":-3})", true, {}, -3, false},
        {"no tab list", R"({"activeTabIndex":0})", false, {}, 0, false},
        {"tab list not an array", R"({"activeTabs":{}})", false, {}, std::nullopt, false},
        {"not an object", R"([1,2])", false, {}, std::nullopt, false},
        {"not JSON", "tabs", false, {}, std::nullopt, true},
        {"an element not an object keeps the tabs before it",
         R"({"activeTabs":[{"conversationId":"a"},7,{"conversationId":"c"}],"activeTabIndex":0})",
         true,
         {"a"},
         std::nullopt,
         true},
        {"a title of another type",
         R"({"activeTabs":[{"conversationId":"a"},{"title":5}]})",
         true,
         {"a"},
         std::nullopt,
         true},
    };
    for (const Case& c : cases)
    {
        const TabStateFile::Contents read = TabStateFile::Parse(c.text);
        EXPECT_EQ(read.hasTabs, c.hasTabs) << c.name;
        std::vector<std::string> ids;
        for (const ConversationTab& tab : read.tabs)
            ids.push_back(tab.conversationId);
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(read.activeTabIndex, c.active) << c.name;
        // The error text is the only sign of a fault, so its being non-empty is compared with the
        // expected flag. Valid JSON that is not an object, such as [1,2], gives no tabs but no
        // error.
        EXPECT_EQ(!read.error.empty(), c.fault) << c.name << ": " << read.error;
    }

    const TabStateFile::Contents defaults = TabStateFile::Parse(R"({"activeTabs":[{}]})");
    ASSERT_EQ(defaults.tabs.size(), 1u);
    EXPECT_EQ(defaults.tabs[0].scrollPosition, 1.0f);
    EXPECT_FALSE(defaults.tabs[0].hasStoredScrollPosition);
    EXPECT_FALSE(defaults.tabs[0].isActive);
    EXPECT_STREQ(defaults.tabs[0].inputBuffer, "");
}

TEST(TabStateFileTest, ALongInputIsCutOnACharacterBoundary)
{
    // 4094 ASCII bytes, then a two-byte character that does not fit in the 4095 bytes kept.
    const std::string input = std::string(4094, 'a') + "é" + "tail";
    const TabStateFile::Contents read = TabStateFile::Parse(R"({"activeTabs":[{"inputBuffer":")" + input + R"("}]})");
    ASSERT_EQ(read.tabs.size(), 1u);
    // Cutting at 4095 bytes would keep the first half of the two-byte character and leave invalid
    // UTF-8, so the whole character goes and 4094 bytes remain. Nothing after it is kept, not even
    // "tail".
    EXPECT_EQ(std::string(read.tabs[0].inputBuffer), std::string(4094, 'a'));
}

TEST(TabStateFileTest, OutOfRangeScrollPositionsAreClampedAndWrittenBackReadable)
{
    // Each tab's scroll position as the file holds it, and the fraction it reads as.
    const std::pair<const char*, float> cases[] = {
        {"1e300", 1.0f}, {"-1e300", 0.0f}, {"2.5", 1.0f}, {"-0.5", 0.0f}, {"0.5", 0.5f}, {"null", 1.0f},
        {"\"half\"", 1.0f}};
    // The text is put together by hand because 1e300 is a valid JSON number that no float can
    // hold, so it could not come from a tab in memory. The null and the quoted word are no numbers
    // and read as the default 1.0, without a fault.
    std::string text = R"({"activeTabIndex":0,"activeTabs":[)";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += std::string(i ? "," : "") + R"({"conversationId":"conv_)" + std::to_string(i) +
                R"(","hasStoredScrollPosition":true,"scrollPosition":)" + cases[i].first + "}";
    text += "]}";

    // Every tab survives a read, a write and a second read, as two starts of the program do.
    TabStateFile::Contents read = TabStateFile::Parse(text);
    // The first pass checks the hand-made text, the second what ToJsonText made of the tabs from
    // the first. A clamped value must then stay as it is: 2.5 reads as 1.0, and 1.0 reads as 1.0
    // again.
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_TRUE(read.error.empty()) << read.error;
        ASSERT_EQ(read.tabs.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            EXPECT_EQ(read.tabs[i].conversationId, "conv_" + std::to_string(i));
            EXPECT_EQ(read.tabs[i].scrollPosition, cases[i].second) << cases[i].first;
        }
        const std::string written = TabStateFile::ToJsonText(read.tabs, 0, {});
        // JSON has no way to write infinity, so a null here would mean that a position was not
        // finite when written.
        EXPECT_EQ(written.find("null"), std::string::npos) << written;
        read = TabStateFile::Parse(written);
    }

    // A position that became infinite in memory is written as a number too.
    ConversationTab tab;
    tab.conversationId = "conv_inf";
    // Set directly, past the clamping that Parse does, so here the writer alone must turn the
    // value into a number.
    tab.scrollPosition = std::numeric_limits<float>::infinity();
    const TabStateFile::Contents back = TabStateFile::Parse(TabStateFile::ToJsonText({tab}, 0, {}));
    ASSERT_EQ(back.tabs.size(), 1u);
    EXPECT_EQ(back.tabs[0].scrollPosition, 1.0f);
}
