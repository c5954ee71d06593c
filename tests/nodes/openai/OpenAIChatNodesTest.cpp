#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "OpenAITestSupport.h"
#include "nodes/openai/OpenAINodeHelpers.h"

using json = nlohmann::json;

TEST_F(OpenAINodeTest, ConversationNodesBuildWhatTheChatSendsAndStoresItsReply)
{
    server.Route("POST", "/chat/completions", FakeOpenAIServer::Json(ChatReply("Hello there")));

    NodeProbeResult result = Run("OpenAI_CreateConversation", {{"SystemData", "Be brief."}});
    ASSERT_TRUE(result.returned);
    const std::string id = result.outputs.at("ConversationId");
    EXPECT_EQ(id.rfind("conv_", 0), 0u);
    EXPECT_EQ(id.size(), 25u);

    result = Run("OpenAI_AddUserMessage", {{"ConversationId", id + "\n"}, {"Message", "Hi"}, {"Name", "ann"}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");

    result = Run("OpenAI_GetLastResponse", {{"ConversationId", id}});
    EXPECT_TRUE(result.returned);
    EXPECT_EQ(result.outputs.at("LastResponse"), "") << "no answer yet";

    result = Run("OpenAI_ChatCompletion", {{"Conversation", id}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    EXPECT_EQ(result.outputs.at("Message"), "Hello there");
    EXPECT_EQ(result.outputs.at("FinishReason"), "stop");
    EXPECT_EQ(result.outputs.at("Usage"), R"({"completion_tokens":2,"prompt_tokens":3,"total_tokens":5})");
    EXPECT_EQ(json::parse(result.outputs.at("Response"))["id"], "chatcmpl-1");
    EXPECT_EQ(result.outputs.at("ErrorMessage"), "");
    EXPECT_EQ(result.choice.pin, "Success");

    const FakeOpenAIServer::Request request = server.LastRequest();
    EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
    const json body = json::parse(request.body);
    EXPECT_EQ(body["model"], "gpt-3.5-turbo");
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][1]["content"], "Hi");
    EXPECT_FALSE(body.contains("temperature"));

    result = Run("OpenAI_GetLastResponse", {{"ConversationId", id}});
    EXPECT_EQ(result.outputs.at("LastResponse"), "Hello there");
    EXPECT_EQ(result.outputs.at("IsFunctionCall"), "false");

    // Exported and imported again under a new id, the first one left as it was.
    result = Run("OpenAI_ExportConversation", {{"ConversationId", id}});
    ASSERT_TRUE(result.returned);
    const std::string exported = result.outputs.at("ExportedJson");
    result = Run("OpenAI_ImportConversation", {{"ConversationJson", exported}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    const std::string copy = result.outputs.at("ConversationId");
    EXPECT_NE(copy, id);
    EXPECT_EQ(probe.state.GetString("openai_conversation_" + copy), probe.state.GetString("openai_conversation_" + id));
}

TEST_F(OpenAINodeTest, ConversationNodesReportWhatTheyCouldNotDo)
{
    struct Case
    {
        const char* type;
        std::map<std::string, std::string> properties;
        std::string error;
    };
    const std::string big(257, 'x');
    const Case cases[] = {
        {"OpenAI_AddUserMessage", {{"Message", "m"}}, "Conversation ID is empty"},
        {"OpenAI_AddUserMessage", {{"ConversationId", "conv_x"}, {"Message", "m"}}, "Conversation not found: conv_x"},
        {"OpenAI_AddUserMessage", {{"ConversationId", "conv_x"}}, "Message is empty"},
        {"OpenAI_AddUserMessage",
         {{"ConversationId", "conv_x"}, {"Message", "m"}, {"Name", big}},
         "Name exceeds maximum length of 256 characters"},
        {"OpenAI_AddUserMessage",
         {{"ConversationId", big}, {"Message", "m"}},
         "ConversationId exceeds maximum length of 256 characters"},
        {"OpenAI_SetSystemMessage", {{"ConversationId", "conv_x"}}, "Conversation not found: conv_x"},
        {"OpenAI_UpdateConversation", {{"ConversationId", "conv_x"}}, "Response is empty"},
        {"OpenAI_ImportConversation", {}, "Conversation JSON is empty"},
        {"OpenAI_ImportConversation", {{"ConversationJson", "[]"}}, "Failed to import conversation from JSON"},
        {"OpenAI_ImportConversation", {{"ConversationJson", "{}"}}, "Failed to import conversation from JSON"},
        {"OpenAI_ChatCompletion", {}, "Conversation ID is empty"},
        {"OpenAI_ChatCompletion", {{"Conversation", "conv_x"}}, "Conversation not found: conv_x"},
        {"OpenAI_ChatCompletion",
         {{"Conversation", "c"}, {"Model", std::string(129, 'm')}},
         "Model exceeds maximum length of 128 characters"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + ": " + c.error);
        const NodeProbeResult result = Run(c.type, c.properties);
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.outputs.at("ErrorMessage"), c.error);
        EXPECT_EQ(result.choice.pin, "Failed");
        EXPECT_TRUE(result.log.empty());
    }
    EXPECT_EQ(server.RequestCount(), 0u);

    // Import of a text that is not JSON, and an update with a reply holding no message.
    NodeProbeResult result = Run("OpenAI_ImportConversation", {{"ConversationJson", "not json"}});
    EXPECT_EQ(result.outputs.at("ErrorMessage").rfind("Error: ", 0), 0u);
    const std::string id = Run("OpenAI_CreateConversation").outputs.at("ConversationId");
    result = Run("OpenAI_UpdateConversation", {{"ConversationId", id}, {"Response", "{\"choices\": []}"}});
    EXPECT_FALSE(result.returned);
    EXPECT_EQ(result.outputs.at("ErrorMessage"), "Response holds no assistant message");
    result = Run("OpenAI_UpdateConversation", {{"ConversationId", id}, {"Response", ChatReply("Later")}});
    EXPECT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    EXPECT_EQ(Run("OpenAI_GetLastResponse", {{"ConversationId", id}}).outputs.at("LastResponse"), "Later");

    // Export of nothing writes an empty export, logs nothing and leads nowhere.
    result = Run("OpenAI_ExportConversation", {{"ConversationId", "conv_none"}});
    EXPECT_FALSE(result.returned);
    EXPECT_EQ(result.outputs.at("ExportedJson"), "");
    EXPECT_EQ(result.choice.pin, "");
}

TEST_F(OpenAINodeTest, NewConversationsNeverReplaceAStoredOne)
{
    // Every id of this second but one is taken: the node still finds the free one.
    std::string error;
    const std::string probeId = GenerateConversationId();
    const std::string stem = probeId.substr(0, probeId.size() - 4);
    for (int n = 1000; n <= 9999; ++n)
    {
        if (n != 4242)
            probe.state.SetString("openai_conversation_" + stem + std::to_string(n), "{\"messages\": []}");
    }
    // Filling the second may take long enough that the clock moves on: an id of a later second
    // is free too, and a full second refuses rather than overwrites.
    const NodeProbeResult result = Run("OpenAI_CreateConversation");
    if (result.returned)
    {
        const std::string id = result.outputs.at("ConversationId");
        if (id.substr(0, stem.size()) == stem)
        {
            EXPECT_EQ(id, stem + "4242");
        }
    }
    else
    {
        EXPECT_TRUE(result.Logged("No free conversation id"));
    }
}

TEST_F(OpenAINodeTest, TheBackgroundChatDeliversItsReplyLater)
{
    server.Route("POST", "/chat/completions", FakeOpenAIServer::Json(ChatReply("Async hello")));
    const std::string id = Run("OpenAI_CreateConversation").outputs.at("ConversationId");
    Run("OpenAI_AddUserMessage", {{"ConversationId", id}, {"Message", "Hi"}});

    // Outside a run the work finishes before Execute returns.
    const NodeProbeResult result = Run("OpenAI_ChatCompletionAsync", {{"Conversation", id}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    EXPECT_EQ(result.outputs.at("FutureResponseId").rfind("conv_", 0), 0u);
    EXPECT_EQ(result.outputs.at("Message"), "Async hello");
    EXPECT_TRUE(result.Logged("Async chat completion requested: " + result.outputs.at("FutureResponseId")));
    EXPECT_EQ(probe.Node().properties.at("Message"), "Async hello");
    EXPECT_EQ(Run("OpenAI_GetLastResponse", {{"ConversationId", id}}).outputs.at("LastResponse"), "Async hello");
}

// The chat keeps the parsed conversation beside its text so the next request need not parse it;
// what it sends and stores is still the text's: a text replaced by another node (or a state loaded
// over the session) is what the next request sends, and the cached form reads like the text.
TEST_F(OpenAINodeTest, AChatNeverSendsAConversationOlderThanItsText)
{
    json functionCall = json::parse(ChatReply(""));
    functionCall["choices"][0]["message"]["function_call"] = {{"name", "lookup"}, {"arguments", "{}"}};
    int replies = 0;
    server.Route("POST", "/chat/completions", [&](const FakeOpenAIServer::Request&) {
        ++replies;
        return FakeOpenAIServer::Json(replies == 2 ? functionCall.dump()
                                                   : ChatReply("answer " + std::to_string(replies)));
    });
    const std::string id = Run("OpenAI_CreateConversation").outputs.at("ConversationId");
    const std::string key = "openai_conversation_" + id;
    Run("OpenAI_AddUserMessage", {{"ConversationId", id}, {"Message", "Hi"}});
    ASSERT_TRUE(Run("OpenAI_ChatCompletion", {{"Conversation", id}}).returned);

    // The stored text is the conversation's export, as before.
    aiclient::Conversation expected;
    expected.AddUserData("Hi");
    expected.Update(ChatReply("answer 1"));
    EXPECT_EQ(probe.state.GetString(key), expected.Export());

    // Another node replaces the text: the next request sends the new one.
    aiclient::Conversation replaced;
    replaced.AddUserData("Replaced");
    probe.state.SetString(key, replaced.Export());
    ASSERT_TRUE(Run("OpenAI_ChatCompletion", {{"Conversation", id}}).returned);
    json sent = json::parse(server.LastRequest().body)["messages"];
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    EXPECT_EQ(sent[0]["content"], "Replaced");

    // Read from the kept form and from the text alone (a state loaded over the session), the
    // conversation reads the same: the function call of the last reply is not part of the text.
    const NodeProbeResult kept = Run("OpenAI_GetLastResponse", {{"ConversationId", id}});
    probe.state = SessionState(probe.state);
    const NodeProbeResult reread = Run("OpenAI_GetLastResponse", {{"ConversationId", id}});
    EXPECT_EQ(kept.outputs, reread.outputs);
    EXPECT_EQ(kept.outputs.at("IsFunctionCall"), "false");

    // A state loaded over the session with another text: the next request sends that one.
    SessionState loaded = probe.state;
    aiclient::Conversation other;
    other.AddUserData("Loaded");
    loaded.SetString(key, other.Export());
    ASSERT_TRUE(Run("OpenAI_ChatCompletion", {{"Conversation", id}}).returned); // kept again
    probe.state = loaded;
    Run("OpenAI_AddUserMessage", {{"ConversationId", id}, {"Message", "More"}});
    ASSERT_TRUE(Run("OpenAI_ChatCompletion", {{"Conversation", id}}).returned);
    sent = json::parse(server.LastRequest().body)["messages"];
    ASSERT_EQ(sent.size(), 2u) << sent.dump();
    EXPECT_EQ(sent[0]["content"], "Loaded");
    EXPECT_EQ(sent[1]["content"], "More");
}

TEST_F(OpenAINodeTest, AReplyGrowsTheStoredConversationInPlace)
{
    server.Route("POST", "/chat/completions", FakeOpenAIServer::Json(ChatReply("short answer")));
    const std::string id = Run("OpenAI_CreateConversation").outputs.at("ConversationId");
    const std::string key = "openai_conversation_" + id;
    // A long conversation already told to the model.
    aiclient::Conversation expected;
    for (int i = 0; i < 2000; ++i)
        expected.AddUserData("message " + std::to_string(i) + " of a long conversation");
    probe.state.SetString(key, expected.Export());
    ASSERT_TRUE(Run("OpenAI_ChatCompletion", {{"Conversation", id}}).returned);
    expected.Update(ChatReply("short answer"));
    ASSERT_EQ(probe.state.GetString(key), expected.Export());

    // The next reply is added to the text (which grows its room as a string does); once there is
    // room, replies are written after what the text holds: what was there is neither copied nor
    // written again.
    ASSERT_TRUE(Run("OpenAI_ChatCompletion", {{"Conversation", id}}).returned);
    expected.Update(ChatReply("short answer"));
    const char* const storage = probe.state.FindString(key)->data();
    for (int turn = 0; turn < 3; ++turn)
    {
        ASSERT_TRUE(Run("OpenAI_ChatCompletion", {{"Conversation", id}}).returned);
        expected.Update(ChatReply("short answer"));
        EXPECT_EQ(probe.state.FindString(key)->data(), storage) << "turn " << turn;
    }
    EXPECT_EQ(probe.state.GetString(key), expected.Export());
}
