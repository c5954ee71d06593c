/*
 * Breaks streamed replies in several ways and checks what the caller gets and what stays in the
 * conversation. The fake server sends events, the client hands the received chunks to a callback,
 * and the callback appends them to the conversation, so a failure finds a half-built reply that
 * the client has to take back. The failures are error events, a cut or silent connection, an error
 * status, the size cap and the time limit. A slow stream that succeeds and an imported pending
 * message are covered as well.
 */
#include <functional>
#include <string>

#include "ClientFixture.h"

// How a streamed reply that goes wrong reaches the caller and the conversation.
namespace
{
using namespace aiclient::exception;
using nlohmann::json;

// Makes one event that adds text to the choice with the given index. For "a" it is the line data:
// {"choices":[{"delta":{"content":"a"},"index":0}]} followed by the blank line that ends the
// event.
std::string StreamDelta(const std::string& content, int index = 0)
{
    return "data: " + json{{"choices", {{{"index", index}, {"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

// The event that opens a reply: it names the role and brings no text yet.
const std::string kRoleDelta =
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n";

// The callback works on the conversation it is handed and captures nothing, so a new one can be
// made for each call. The result of AppendStreamData is passed on to the client.
aiclient::ChatStreamCallback StreamFeeder()
{
    return [](std::string chunk, int64_t, aiclient::Conversation& target) {
        return target.AppendStreamData(std::move(chunk));
    };
}
} // namespace

class StreamFailureTest : public ClientFixture
{
protected:
    // With a single user message to begin with, any rest of a failed reply shows up as a second
    // message.
    StreamFailureTest() { conversation.AddUserData("Hi"); }

    aiclient::Conversation conversation;
};

TEST_F(StreamFailureTest, ErrorEventInsideAStreamRaisesTheApiErrorAndLeavesNoReply)
{
    struct Case
    {
        const char* name;
        std::string stream;
        const char* message;
        const char* type;
    };
    // The error comes in three shapes: an "error" object in ordinary data, an event named "error"
    // whose data is the error object itself, and such an event with plain text, where the text is
    // the message and the type stays empty.
    const Case cases[] = {
        {"error data",
         kRoleDelta + StreamDelta("par") +
             "data: {\"error\":{\"message\":\"The server had an error\",\"type\":" + "\"server_error\"}}\n\n",
         "The server had an error", "server_error"},
        {"error event",
         kRoleDelta + StreamDelta("par") + "event: error\ndata: {\"message\":\"overloaded\",\"type\":\"x\"}\n\n",
         "overloaded", "x"},
        {"error event with text", kRoleDelta + "event: error\ndata: stream broke\n\n", "stream broke", ""},
    };
    // Taken once before the loop, so a rest left by one case would also show in the next.
    const json before = conversation.GetJSON();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.Route("POST", "/chat/completions", FakeOpenAIServer::EventStream(c.stream, 7));
        try
        {
            client.chat_completion.create("gpt-4o", conversation, {.stream = StreamFeeder()});
            ADD_FAILURE() << "the stream's error passed as a reply";
        }
        catch (const OpenAIException& error)
        {
            EXPECT_EQ(error.kind, E_APIERROR);
            EXPECT_EQ(error.message, c.message);
            EXPECT_EQ(error.type, c.type);
            // The location names the call the user made, as the error was found in the stream and
            // not by the check of a finished response.
            EXPECT_EQ(error.location, "aiclient::ChatCompletion::create(...)");
        }
        EXPECT_EQ(conversation.GetJSON(), before);
    }
    // A text completion's stream says so too.
    server.Route(
        "POST", "/completions",
        FakeOpenAIServer::EventStream("data: {\"choices\":[{\"text\":\"a\"}]}\n\ndata: {\"error\":\"gone\"}\n\n"));
    // Here the error is a bare string. The callback returns true throughout, so the exception
    // cannot come from a callback that stopped the stream.
    EXPECT_THROW(client.completions.create("m", {.stream = [](std::string, int64_t) { return true; }}),
                 OpenAIException);
}

TEST_F(StreamFailureTest, FailedTransferTakesBackTheUnfinishedReply)
{
    FakeOpenAIServer::Reply cut = FakeOpenAIServer::EventStream(kRoleDelta + StreamDelta("half"));
    cut.cut = true;
    // Like the cut reply, this one first delivers "half", so there is an unfinished message to
    // take back.
    FakeOpenAIServer::Reply stalled = FakeOpenAIServer::EventStream(kRoleDelta + StreamDelta("half"));
    // Stays silent for 5 s, well beyond the 1 s idle limit of the impatient client, which
    // therefore gives up first.
    stalled.generate = [](std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        return false;
    };
    // A client of its own, so that the short limit does not touch the other two cases.
    aiclient::OpenAIClient impatient(server.Root());
    impatient.authorization.SetIdleTimeout(1000);
    struct Case
    {
        const char* name;
        FakeOpenAIServer::Reply reply;
        // A reference, so that a row can name either of the two clients.
        aiclient::OpenAIClient& client;
    };
    const Case cases[] = {
        {"connection cut", cut, client},
        {"error status", FakeOpenAIServer::ApiError(500, "boom"), client},
        {"silent server", stalled, impatient},
    };
    const json before = conversation.GetJSON();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.Route("POST", "/chat/completions", c.reply);
        EXPECT_THROW(c.client.chat_completion.create("gpt-4o", conversation, {.stream = StreamFeeder()}),
                     OpenAIException);
        EXPECT_EQ(conversation.GetJSON(), before);
    }

    // A reply that is still pending (from an import, say) is never sent.
    ASSERT_TRUE(conversation.Import(
        R"({"messages": [{"role": "user", "content": "Hi"}, {"role": "", "content": "x", "pending": true}]})"));
    server.Route("POST", "/chat/completions", FakeOpenAIServer::Json(R"({"ok": true})"));
    client.chat_completion.create("gpt-4o", conversation);
    // Of the two imported messages just the user's may appear in the request. The fake reply has
    // no choices, and the call must get through that without an exception.
    EXPECT_EQ(json::parse(server.LastRequest().body).at("messages"),
              json::parse(R"([{"content": "Hi", "role": "user"}])"));
}

TEST_F(StreamFailureTest, ErrorStatusOfAStreamedRequestCarriesTheApiMessage)
{
    FakeOpenAIServer::Reply refused = FakeOpenAIServer::Json(
        R"({"error": {"message": "Incorrect API key provided", "type": "invalid_request_error", "code": "invalid_api_key"}})",
        401);
    refused.reason = ""; // as over HTTP/2
    server.Route("POST", "/chat/completions", refused);
    // Shows whether the callback ran. The body of a refused request is an error document and not a
    // stream, so none of it may be passed on as reply text.
    bool called = false;
    try
    {
        client.chat_completion.create("gpt-4o", conversation,
                                      {.stream = [&](std::string, int64_t, aiclient::Conversation&) {
                                          called = true;
                                          return true;
                                      }});
        ADD_FAILURE() << "no error";
    }
    catch (const OpenAIException& error)
    {
        EXPECT_EQ(error.kind, E_APIERROR);
        EXPECT_EQ(error.message, "Incorrect API key provided");
        EXPECT_EQ(error.status_code, 401);
        EXPECT_EQ(error.code, "invalid_api_key");
    }
    EXPECT_FALSE(called);
}

TEST_F(StreamFailureTest, StreamedBytesCountAgainstTheReplyCap)
{
    // Shared, because the generator is copied together with the reply and the copies have to count
    // in one place.
    auto sent = std::make_shared<size_t>(0);
    FakeOpenAIServer::Reply endless = FakeOpenAIServer::EventStream(kRoleDelta);
    endless.generate = [sent](std::string& piece) {
        // Each piece is 4056 bytes: 4000 of text and 56 of JSON and framing. Sixteen of them with
        // the role event make 64971 bytes, still under the cap of 65536, so the seventeenth goes
        // over it.
        piece = StreamDelta(std::string(4000, 'x'));
        *sent += piece.size();
        // Ends the stream at 4 MiB, so the test still finishes if the cap does not hold.
        return *sent < 4 * 1024 * 1024;
    };
    server.Route("POST", "/chat/completions", endless);
    client.authorization.SetMaxResponseSize(64 * 1024);
    try
    {
        client.chat_completion.create("gpt-4o", conversation, {.stream = StreamFeeder()});
        ADD_FAILURE() << "the stream passed the cap";
    }
    catch (const OpenAIException& error)
    {
        EXPECT_EQ(error.message, "Response body exceeds the limit of 65536 bytes");
    }
    // Many pieces had been appended by then; the user's message has to be the one that is left.
    EXPECT_EQ(conversation.GetJSON().at("messages").size(), 1u);
}

TEST_F(StreamFailureTest, SlowStreamOutlivesTheIdleTimeOutButNotAnExplicitLimit)
{
    // A piece every 200 ms for 3.2 s: never idle for long, yet longer than the idle time-out and
    // than the whole-request limit below.
    auto reply = [] {
        FakeOpenAIServer::Reply slow = FakeOpenAIServer::EventStream(kRoleDelta);
        // A new counter for each reply, because the first request uses it up and the second needs
        // a full one.
        auto left = std::make_shared<int>(16);
        slow.generate = [left](std::string& piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The count is lowered before the test, so 16 gives fifteen pieces of "a" with 15 down
            // to 1 left, and the sixteenth call sends [DONE] and returns false.
            piece = --*left > 0 ? StreamDelta("a") : "data: [DONE]\n\n";
            return *left > 0;
        };
        return slow;
    };
    server.Route("POST", "/chat/completions", reply());
    // Ten times the gap between two pieces, yet shorter than the 3.2 s the stream lasts, so a
    // limit on the whole transfer would be noticed here.
    client.authorization.SetIdleTimeout(2000);
    client.chat_completion.create("gpt-4o", conversation, {.stream = StreamFeeder()});
    EXPECT_EQ(conversation.GetLastResponse(), std::string(15, 'a'));
    // A new Authorization has no whole-request limit, which is what lets the slow stream above
    // finish.
    EXPECT_EQ(aiclient::Authorization().GetMaxTimeout(), 0);

    server.Route("POST", "/chat/completions", reply());
    // The pieces keep coming in time for the idle limit, so it is this limit of 1 s that has to
    // end the request.
    client.authorization.SetMaxTimeout(1000);
    try
    {
        client.chat_completion.create("gpt-4o", conversation, {.stream = StreamFeeder()});
        ADD_FAILURE() << "the whole-request limit did not hold";
    }
    catch (const OpenAIException& error)
    {
        // rfind with position 0 tests for a prefix: the message begins with libcurl's text for a
        // time-out, and more detail may follow.
        EXPECT_EQ(error.message.rfind("Timeout was reached", 0), 0u) << error.message;
    }
}
