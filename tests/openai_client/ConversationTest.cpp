#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "openai_client/Conversation.h"

namespace
{
using aiclient::Conversation;
using nlohmann::json;

const json& Messages(const Conversation& conversation) { return conversation.GetJSON().at("messages"); }

const char* kFunctionCallReply = R"({"choices": [{"index": 0, "message": {"role": "assistant", "content": null,
    "function_call": {"name": "f", "arguments": "{}"}}}]})";
} // namespace

TEST(ConversationTest, NewConversationExportsThreeLinesAndImportsBack)
{
    Conversation conversation;
    EXPECT_EQ(conversation.Export(), "{\n    \"messages\": []\n}");
    Conversation imported;
    ASSERT_TRUE(imported.AddUserData("old"));
    EXPECT_TRUE(imported.Import(conversation.Export()));
    EXPECT_EQ(imported.GetJSON(), conversation.GetJSON());
}

TEST(ConversationTest, ExportAndImportRoundTripMessagesAndFunctions)
{
    Conversation conversation;
    ASSERT_TRUE(conversation.SetSystemData("Be brief."));
    ASSERT_TRUE(conversation.AddUserData("Grüße", "ann"));
    ASSERT_TRUE(conversation.Update(std::string(R"({"role": "assistant", "content": "Hallo", "extra": 1})")));
    aiclient::Functions functions;
    functions.AddFunction("f");
    ASSERT_TRUE(conversation.SetFunctions(functions));

    const std::string text = conversation.Export();
    EXPECT_NE(text.find("\"Grüße\""), std::string::npos) << "non-ASCII text is written as it is";
    EXPECT_EQ(text.find("function_call"), std::string::npos);
    EXPECT_LT(text.find("\"functions\""), text.find("\"messages\""));

    Conversation restored;
    ASSERT_TRUE(restored.Import(text));
    EXPECT_EQ(restored.GetJSON(), conversation.GetJSON());
    EXPECT_EQ(restored.GetRawFunctions(), conversation.GetRawFunctions());
    EXPECT_EQ(restored.Export(), text);
    EXPECT_EQ(restored.GetLastResponse(), "Hallo");
}

TEST(ConversationTest, ImportRefusesDocumentsWithoutMessages)
{
    Conversation conversation;
    conversation.AddUserData("kept");
    EXPECT_FALSE(conversation.Import(""));
    EXPECT_FALSE(conversation.Import(R"({"foo": 1})"));
    EXPECT_FALSE(conversation.Import("[]"));
    EXPECT_THROW(conversation.Import("{"), json::parse_error);
    EXPECT_EQ(Messages(conversation).size(), 1u);

    EXPECT_TRUE(conversation.Import(R"({"messages": [], "functions": [{"name": "f"}]})"));
    EXPECT_TRUE(Messages(conversation).empty());
    EXPECT_EQ(conversation.GetFunctionsJSON(), json::parse(R"({"functions": [{"name": "f"}]})"));
    // A document without functions keeps the ones set.
    EXPECT_TRUE(conversation.Import(R"({"messages": []})"));
    EXPECT_TRUE(conversation.HasFunctions());
}

TEST(ConversationTest, UserAndSystemMessages)
{
    Conversation conversation;
    EXPECT_FALSE(conversation.AddUserData(""));
    EXPECT_FALSE(conversation.AddUserData("", "ann"));
    EXPECT_TRUE(conversation.AddUserData("Hi", "ann"));
    EXPECT_EQ(Messages(conversation).back(), json::parse(R"({"content": "Hi", "name": "ann", "role": "user"})"));
    EXPECT_TRUE(conversation.AddUserData("Hi", ""));

    EXPECT_FALSE(conversation.ChangeFirstSystemMessage("x"));
    EXPECT_FALSE(conversation.PopSystemData());
    EXPECT_FALSE(conversation.SetSystemData(""));
    EXPECT_TRUE(conversation.SetSystemData("Sys"));
    EXPECT_EQ(Messages(conversation).back().at("role"), "system") << "appended after the user messages";
    EXPECT_FALSE(conversation.SetSystemData("Other"));
    EXPECT_FALSE(conversation.ChangeFirstSystemMessage("x")) << "the first message is not the system one";

    EXPECT_FALSE(conversation.PopUserData());
    Conversation withSystemFirst;
    withSystemFirst.SetSystemData("Sys");
    withSystemFirst.AddUserData("question");
    EXPECT_TRUE(withSystemFirst.ChangeFirstSystemMessage("New"));
    EXPECT_EQ(Messages(withSystemFirst).front().at("content"), "New");
    EXPECT_FALSE(withSystemFirst.PopLastResponse());
    EXPECT_TRUE(withSystemFirst.PopUserData());
    EXPECT_TRUE(withSystemFirst.PopSystemData());
    EXPECT_TRUE(Messages(withSystemFirst).empty());
}

TEST(ConversationTest, RolesAreComparedExactlyAndMustBeText)
{
    Conversation conversation;
    ASSERT_TRUE(conversation.Import(R"({"messages": [{"role": "System", "content": "x"}]})"));
    EXPECT_TRUE(conversation.SetSystemData("real"));
    ASSERT_TRUE(conversation.Import(R"({"messages": [{"content": "no role"}]})"));
    EXPECT_THROW(conversation.SetSystemData("x"), json::type_error);
    EXPECT_THROW(conversation.PopUserData(), json::type_error);
    EXPECT_EQ(conversation.GetLastResponse(), "");
}

TEST(ConversationTest, UpdateAcceptsTheThreeReplyShapes)
{
    struct Case
    {
        const char* reply;
        bool added;
        const char* content;
    };
    const Case cases[] = {
        {R"({"choices": [{"message": {"role": "assistant", "content": "x"}}, {"message": {"role": "assistant", "content": "second"}}]})",
         true, "x"},
        {R"({"choices": [{"message": {"role": "assistant", "content": null}}]})", true, ""},
        {R"({"message": {"role": "assistant", "content": "x"}})", true, "x"},
        {R"({"role": "assistant", "content": "x"})", true, "x"},
        {R"({"choices": []})", false, nullptr},
        {R"({"choices": [{"text": "old style"}]})", false, nullptr},
        {R"({"message": {"role": "assistant"}})", false, nullptr},
        {"{}", false, nullptr},
        {"[]", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reply);
        Conversation conversation;
        conversation.AddUserData("q");
        EXPECT_EQ(conversation.Update(std::string_view(c.reply)), c.added);
        EXPECT_EQ(Messages(conversation).size(), c.added ? 2u : 1u);
        if (c.added)
        {
            EXPECT_EQ(Messages(conversation).back(), (json{{"content", c.content}, {"role", "assistant"}}));
            EXPECT_EQ(conversation.GetLastResponse(), c.content);
        }
    }
    Conversation conversation;
    EXPECT_THROW(conversation.Update(std::string_view("not json")), json::parse_error);
}

TEST(ConversationTest, FunctionCallIsRecordedOutsideTheMessageUntilTheNextUpdate)
{
    Conversation conversation;
    ASSERT_TRUE(conversation.Update(std::string_view(kFunctionCallReply)));
    EXPECT_TRUE(conversation.LastResponseIsFunctionCall());
    EXPECT_EQ(conversation.GetLastFunctionCallName(), "f");
    EXPECT_EQ(conversation.GetLastFunctionCallArguments(), "{}");
    EXPECT_FALSE(Messages(conversation).back().contains("function_call"));
    EXPECT_EQ(conversation.GetJSON().at("function_call"), json::parse(R"({"arguments": "{}", "name": "f"})"));
    EXPECT_EQ(conversation.Export().find("function_call"), std::string::npos);

    const Conversation copy(conversation);
    EXPECT_TRUE(copy.LastResponseIsFunctionCall());

    // Cleared before anything else, even when the new reply is refused.
    EXPECT_FALSE(conversation.Update(std::string_view("{}")));
    EXPECT_FALSE(conversation.LastResponseIsFunctionCall());
    EXPECT_EQ(conversation.GetLastFunctionCallName(), "");
    EXPECT_FALSE(conversation.GetJSON().contains("function_call"));
}

TEST(ConversationTest, FunctionSetIsTakenOnlyWhenItHoldsAFunction)
{
    Conversation conversation;
    EXPECT_THROW(conversation.GetFunctionsJSON(), std::bad_optional_access);
    EXPECT_EQ(conversation.GetRawFunctions(), "");
    aiclient::Functions functions;
    EXPECT_FALSE(conversation.SetFunctions(functions));
    functions.AddFunction("f");
    EXPECT_TRUE(conversation.SetFunctions(functions));
    EXPECT_EQ(conversation.GetRawFunctions(),
              "{\n    \"functions\": [\n        {\n            \"name\": \"f\"\n        }\n    ]\n}");
    conversation.PopFunctions();
    EXPECT_FALSE(conversation.HasFunctions());
}

TEST(ConversationTest, InvalidUtf8IsWrittenWithReplacementCharacters)
{
    Conversation conversation;
    ASSERT_TRUE(conversation.AddUserData(std::string("bad \xff byte")));
    const std::string text = conversation.Export();
    EXPECT_NE(text.find("bad \xEF\xBF\xBD byte"), std::string::npos);
    EXPECT_NE(conversation.GetRawConversation().find("\xEF\xBF\xBD"), std::string::npos);
}

// Whatever happened since the marked export, writing from it gives the export itself: only added
// messages are written after the earlier text, anything else is written anew.
TEST(ConversationTest, ExportAfterAMarkedExportIsTheExport)
{
    using Step = std::function<void(Conversation&)>;
    const Step addUser = [](Conversation& c) { c.AddUserData("line one\nline \"two\" caf\xc3\xa9 \xff"); };
    const Step addNamed = [](Conversation& c) { c.AddUserData("hi", "ann"); };
    const Step reply = [](Conversation& c) {
        c.Update(std::string_view(R"({"choices": [{"message": {"role": "assistant", "content": "ok"}}]})"));
    };
    const Step callReply = [](Conversation& c) { c.Update(std::string_view(kFunctionCallReply)); };
    const Step system = [](Conversation& c) { c.SetSystemData("Be brief."); };
    const Step streamPart = [](Conversation& c) {
        c.AppendStreamData("data: {\"choices\": [{\"index\": 0, \"delta\": {\"role\": \"assistant\", \"content\": "
                           "\"par\"}}]}\n\n");
    };
    const Step streamEnd = [](Conversation& c) { c.AppendStreamData("data: [DONE]\n\n"); };
    const Step popReply = [](Conversation& c) { c.PopLastResponse(); };
    const Step popUser = [](Conversation& c) { c.PopUserData(); };
    const Step changeSystem = [](Conversation& c) { c.ChangeFirstSystemMessage("Be long."); };
    const Step popSystem = [](Conversation& c) { c.PopSystemData(); };
    const Step functions = [](Conversation& c) {
        aiclient::Functions set;
        set.AddFunction("f");
        c.SetFunctions(set);
    };
    const Step noFunctions = [](Conversation& c) { c.PopFunctions(); };
    const Step import = [](Conversation& c) { c.Import(R"({"messages": [{"role": "user", "content": "x"}]})"); };
    struct Case
    {
        const char* name;
        std::vector<Step> before; // then the export is marked
        std::vector<Step> after;
    };
    const Case cases[] = {
        {"added to none", {}, {addUser, reply}},
        {"added to some", {system, addUser}, {reply, addNamed, callReply}},
        {"nothing added", {addUser}, {}},
        {"a stream finished after", {addUser}, {streamPart, streamEnd}},
        {"a stream that was pending", {addUser, streamPart}, {streamPart, streamEnd}},
        {"a reply taken back", {addUser, reply}, {popReply, reply}},
        {"a user message taken back", {addUser}, {popUser, addNamed}},
        {"the system message changed", {system, addUser}, {changeSystem}},
        {"the system message taken out", {system}, {popSystem, addUser}},
        {"functions set", {addUser}, {functions, reply}},
        {"functions dropped", {functions, addUser}, {noFunctions}},
        {"functions kept", {functions, addUser}, {reply}},
        {"imported", {addUser}, {import}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Conversation conversation;
        for (const Step& step : c.before)
            step(conversation);
        const std::string earlier = conversation.Export();
        conversation.MarkExported();
        for (const Step& step : c.after)
            step(conversation);
        EXPECT_EQ(conversation.ExportAfter(earlier), conversation.Export());
        // In place: the export when it can be written there, otherwise the text left as it was.
        std::string grown = earlier;
        if (conversation.AppendExportTo(grown))
            EXPECT_EQ(grown, conversation.Export());
        else
            EXPECT_EQ(grown, earlier);
        // A copy carries the mark; the written text reads back as the conversation.
        const Conversation copy = conversation;
        EXPECT_EQ(copy.ExportAfter(earlier), conversation.Export());
        Conversation readBack;
        ASSERT_TRUE(readBack.Import(conversation.ExportAfter(earlier)));
        EXPECT_EQ(readBack.Export(), conversation.Export());
    }
    // Without a mark, or from a text that is no export, it is the export.
    Conversation unmarked;
    addUser(unmarked);
    EXPECT_EQ(unmarked.ExportAfter("{}"), unmarked.Export());
    unmarked.MarkExported();
    reply(unmarked);
    EXPECT_EQ(unmarked.ExportAfter("not an export"), unmarked.Export());
}
