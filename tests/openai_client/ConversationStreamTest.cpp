#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "openai_client/Conversation.h"

namespace
{
using aiclient::Conversation;
using nlohmann::json;

// A reply as the API streams it, with the awkward parts a parser must survive: content holding
// "data: " and the end marker's text, a comment line, CR LF line ends, an event without choices
// and a final empty delta.
const std::string kStream =
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hel\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"lo data: [DONE] and data: x\"}}]}\n\n"
    ": keep-alive\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"\\u00e9!\"}}]}\r\n\r\n"
    "data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
    "data: [DONE]\n\n";
const std::string kText = "Hello data: [DONE] and data: x\xC3\xA9!";

struct Fed
{
    json document;
    std::string delta;
    bool completed = false;
};

Fed Feed(const std::vector<std::string>& pieces)
{
    Conversation conversation;
    Fed fed;
    for (const std::string& piece : pieces)
        conversation.AppendStreamData(piece, fed.delta, fed.completed);
    fed.document = conversation.GetJSON();
    return fed;
}
} // namespace

TEST(ConversationStreamTest, BuildsOneMessageFromTheDeltas)
{
    const Fed fed = Feed({kStream});
    EXPECT_EQ(fed.document, (json{{"messages", json::array({json{{"content", kText}, {"role", "assistant"}}})}}));
    EXPECT_EQ(fed.delta, kText);
    EXPECT_TRUE(fed.completed);
}

TEST(ConversationStreamTest, GivesTheSameReplyFedByteByByte)
{
    const Fed whole = Feed({kStream});
    std::vector<std::string> bytes;
    for (char c : kStream)
        bytes.emplace_back(1, c);
    const Fed byByte = Feed(bytes);
    EXPECT_EQ(byByte.document, whole.document);
    EXPECT_EQ(byByte.delta, whole.delta);
}

TEST(ConversationStreamTest, MessageStaysPendingUntilTheEndMarker)
{
    Conversation conversation;
    std::string delta;
    bool completed = false;
    ASSERT_TRUE(conversation.AppendStreamData(
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"Hi\"}}]}\n\n", delta, completed));
    EXPECT_FALSE(completed);
    EXPECT_EQ(conversation.GetJSON().at("messages").back(),
              json::parse(R"({"content": "Hi", "pending": true, "role": "assistant"})"));
    // A half line waits for its end and is taken.
    EXPECT_TRUE(conversation.AppendStreamData("data: {\"choices\":[{\"delta\":{\"cont", delta, completed));
    EXPECT_TRUE(conversation.AppendStreamData("ent\":\"!\"}}]}\n\ndata: [DONE]\n\n", delta, completed));
    EXPECT_TRUE(completed);
    EXPECT_EQ(conversation.GetJSON().at("messages").back(), json::parse(R"({"content": "Hi!", "role": "assistant"})"));
    EXPECT_EQ(conversation.GetLastResponse(), "Hi!");

    // The next reply starts a message of its own.
    ASSERT_TRUE(conversation.AppendStreamData("data: {\"choices\":[{\"delta\":{\"content\":\"Next\"}}]}\n"));
    EXPECT_EQ(conversation.GetJSON().at("messages").size(), 2u);
    EXPECT_EQ(conversation.GetJSON().at("messages").back(),
              json::parse(R"({"content": "Next", "pending": true, "role": ""})"));
}

TEST(ConversationStreamTest, EndMarkerAloneAddsNoMessage)
{
    // A message of empty role would be refused by the API when sent.
    Conversation conversation;
    bool completed = false;
    std::string delta;
    EXPECT_TRUE(conversation.AppendStreamData("data: [DONE]\n\n", delta, completed));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(conversation.GetJSON().at("messages").empty());
    // Only the exact marker ends a reply, and only once its line has ended.
    Conversation unterminated;
    completed = false;
    EXPECT_TRUE(unterminated.AppendStreamData("data: [DONE]", delta, completed));
    EXPECT_FALSE(completed);
    Conversation lookalike;
    completed = false;
    lookalike.AppendStreamData("xdata: [DONE]\nfoo data: [DONE]\n", delta, completed);
    EXPECT_FALSE(completed);
}

TEST(ConversationStreamTest, RefusesDataWithoutLinesOrAnEventWithoutChoices)
{
    Conversation conversation;
    EXPECT_FALSE(conversation.AppendStreamData(""));
    EXPECT_TRUE(conversation.AppendStreamData("\n\n\r\n"));
    EXPECT_TRUE(conversation.GetJSON().at("messages").empty());

    EXPECT_FALSE(conversation.AppendStreamData("data: {\"error\":{\"message\":\"overloaded\"}}\n"
                                               "data: {\"choices\":[{\"delta\":{\"content\":\"ignored\"}}]}\n"));
    EXPECT_TRUE(conversation.GetJSON().at("messages").empty());
    EXPECT_FALSE(conversation.AppendStreamData("data: 12\n"));
}

TEST(ConversationStreamTest, CollectsAStreamedFunctionCall)
{
    Conversation conversation;
    ASSERT_TRUE(conversation.AppendStreamData(
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":null,"
        "\"function_call\":{\"name\":\"run\",\"arguments\":\"\"}}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"function_call\":{\"arguments\":\"{\\\"a\\\":\"}}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"function_call\":{\"arguments\":\"1}\"}}}]}\n\n"
        "data: [DONE]\n\n"));
    EXPECT_TRUE(conversation.LastResponseIsFunctionCall());
    EXPECT_EQ(conversation.GetLastFunctionCallName(), "run");
    EXPECT_EQ(conversation.GetLastFunctionCallArguments(), "{\"a\":1}");

    // A later reply's content clears the recorded call.
    ASSERT_TRUE(conversation.AppendStreamData("data: {\"choices\":[{\"delta\":{\"content\":\"done\"}}]}\n"));
    EXPECT_FALSE(conversation.LastResponseIsFunctionCall());
    EXPECT_EQ(conversation.GetLastFunctionCallName(), "");
}

TEST(ConversationStreamTest, CopyStartsWithoutTheHalfLine)
{
    Conversation conversation;
    ASSERT_TRUE(conversation.AppendStreamData("data: {\"choices\":[{\"delta\":{\"content\":\"A"));
    Conversation copy(conversation);
    EXPECT_TRUE(conversation.AppendStreamData("B\"}}]}\n"));
    EXPECT_EQ(conversation.GetJSON().at("messages").back().at("content"), "AB");
    copy.AppendStreamData("B\"}}]}\n");
    EXPECT_TRUE(copy.GetJSON().at("messages").empty());
}

// Valid forms the API or a proxy may send: "data:" without its space, CR-only and CR LF line ends,
// a comment, bytes that are not UTF-8, a choice of another index (n > 1), and values of odd kinds.
const std::string kAwkwardStream =
    "data:{\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"A1\"}}]}\r\r"
    ": ping\r"
    "data: {\"choices\":[{\"index\":1,\"delta\":{\"role\":\"assistant\",\"content\":\"B1\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"A2 caf\xE9\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":1,\"delta\":{\"content\":\"B2\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":42,\"function_call\":{\"arguments\":7}}}]}\n\n"
    "data:[DONE]\r";
const std::string kAwkwardText = "A1A2 caf\xEF\xBF\xBD";

TEST(ConversationStreamTest, ReadsEveryValidFormWhereverTheStreamIsCut)
{
    struct Case
    {
        const char* name;
        const std::string& stream;
        const std::string& text;
    };
    const Case cases[] = {{"usual stream", kStream, kText}, {"awkward stream", kAwkwardStream, kAwkwardText}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Fed whole = Feed({c.stream});
        EXPECT_EQ(whole.document.at("messages"), json::array({json{{"content", c.text}, {"role", "assistant"}}}));
        EXPECT_EQ(whole.delta, c.text);
        EXPECT_TRUE(whole.completed);
        for (size_t cut = 1; cut < c.stream.size(); ++cut)
        {
            const Fed split = Feed({c.stream.substr(0, cut), c.stream.substr(cut)});
            ASSERT_EQ(split.document, whole.document) << "cut at " << cut;
            ASSERT_EQ(split.delta, whole.delta) << "cut at " << cut;
            ASSERT_TRUE(split.completed) << "cut at " << cut;
        }
    }
}

TEST(ConversationStreamTest, LineEndsOnlyAtItsLineEnd)
{
    // Pieces that read as a whole event are still only the start of their line.
    Conversation conversation;
    std::string delta;
    bool completed = false;
    EXPECT_TRUE(conversation.AppendStreamData("data: [DONE]", delta, completed));
    EXPECT_TRUE(conversation.AppendStreamData("ish\n", delta, completed));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(
        conversation.AppendStreamData("data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", delta, completed));
    EXPECT_EQ(delta, "");
    EXPECT_TRUE(conversation.AppendStreamData("\n", delta, completed));
    EXPECT_EQ(delta, "x");
    // A piece holding only a blank line is a healthy part of the stream.
    EXPECT_TRUE(conversation.AppendStreamData("\n", delta, completed));
    EXPECT_TRUE(conversation.AppendStreamData("\r\n\r\n", delta, completed));
}
