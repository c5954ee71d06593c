/*
 * Checks what the client puts on the wire: request line, headers, body text and use of
 * connections. Each test registers a route on the fixture's fake server, makes calls through a
 * client or directly through the netimpl request functions, and reads back what the server
 * recorded. A table of cases covers the model, file, completion, image and speech calls. The chat
 * test changes one Conversation between its calls, so the order of its steps matters.
 */
#include <functional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "openai_client/netimpl/Request.h"

namespace
{
using nlohmann::json;

// One client call and the request it must produce. The route is given without "/v1", which belongs
// to server.Root() and so appears in requestLine, and it is matched in its percent-encoded form.
struct RequestCase
{
    const char* name;
    const char* method;
    const char* route;
    std::function<void(aiclient::OpenAIClient&)> call;
    const char* requestLine;
    // The exact body text, indentation and member order included.
    const char* body;
};

} // namespace

class ClientRequestTest : public ClientFixture
{
};

TEST_F(ClientRequestTest, SendsTheExactRequestOfEachCall)
{
    // An id is encoded as a single path segment: in "../files x?y" the slash becomes %2F, the
    // space %20 and the question mark %3F, so the request stays below /models/. Dots are normally
    // left alone, as in "file-Ab_1.x~", but an id of just ".." becomes %2E%2E, since a bare ".."
    // segment would be resolved as a step up in the path. An empty id leaves the trailing slash.
    const RequestCase cases[] = {
        {"model list", "GET", "/models", [](auto& c) { c.models.list(); }, "GET /v1/models HTTP/1.1", ""},
        {"model", "GET", "/models/gpt-4o", [](auto& c) { c.models.retrieve("gpt-4o"); },
         "GET /v1/models/gpt-4o HTTP/1.1", ""},
        {"empty model id", "GET", "/models/", [](auto& c) { c.models.retrieve(""); }, "GET /v1/models/ HTTP/1.1", ""},
        {"model id with a path in it", "GET", "/models/..%2Ffiles%20x%3Fy",
         [](auto& c) { c.models.retrieve("../files x?y"); }, "GET /v1/models/..%2Ffiles%20x%3Fy HTTP/1.1", ""},
        {"dot-dot model id", "GET", "/models/%2E%2E", [](auto& c) { c.models.retrieve(".."); },
         "GET /v1/models/%2E%2E HTTP/1.1", ""},
        {"file list", "GET", "/files", [](auto& c) { c.files.list(); }, "GET /v1/files HTTP/1.1", ""},
        {"file", "GET", "/files/file-Ab_1.x~", [](auto& c) { c.files.retrieve("file-Ab_1.x~"); },
         "GET /v1/files/file-Ab_1.x~ HTTP/1.1", ""},
        {"file removal", "DELETE", "/files/file-1", [](auto& c) { c.files.remove("file-1"); },
         "DELETE /v1/files/file-1 HTTP/1.1", ""},
        {"removal with empty id", "DELETE", "/files/", [](auto& c) { c.files.remove(""); },
         "DELETE /v1/files/ HTTP/1.1", ""},
        {"completion with the model only", "POST", "/completions", [](auto& c) { c.completions.create("m"); },
         "POST /v1/completions HTTP/1.1", "{\n    \"model\": \"m\"\n}"},
        {"completion with every option", "POST", "/completions",
         [](auto& c) {
             // An option that is set is sent even if it is empty or false: echo, and stop with its
             // empty list, both appear in the body. Members come out in alphabetical order, not in
             // the order given here, because nlohmann::json keeps its objects sorted. The float
             // 0.7f is widened to double, which is why the text holds 0.699999988079071.
             c.completions.create("m", {.prompt = "Say",
                                        .suffix = "!",
                                        .max_tokens = 16,
                                        .temperature = 0.7f,
                                        .top_p = 1.0f,
                                        .n = 1,
                                        .logprobs = 3,
                                        .echo = false,
                                        .stop = std::vector<std::string>{},
                                        .presence_penalty = 1.0f,
                                        .frequency_penalty = 0.5f,
                                        .best_of = 2,
                                        .logit_bias = std::unordered_map<std::string, int8_t>{{"50256", -100}},
                                        .user = "u"});
         },
         "POST /v1/completions HTTP/1.1",
         "{\n    \"best_of\": 2,\n    \"echo\": false,\n    \"frequency_penalty\": 0.5,\n    \"logit_bias\": {\n"
         "        \"50256\": -100\n    },\n    \"logprobs\": 3,\n    \"max_tokens\": 16,\n    \"model\": \"m\",\n"
         "    \"n\": 1,\n    \"presence_penalty\": 1.0,\n    \"prompt\": \"Say\",\n    \"stop\": [],\n"
         "    \"suffix\": \"!\",\n    \"temperature\": 0.699999988079071,\n    \"top_p\": 1.0,\n    \"user\": "
         "\"u\"\n}"},
        {"image generation with the prompt only", "POST", "/images/generations",
         [](auto& c) { c.images.create("a cat"); }, "POST /v1/images/generations HTTP/1.1",
         "{\n    \"prompt\": \"a cat\"\n}"},
        {"image generation with every option", "POST", "/images/generations",
         [](auto& c) { c.images.create("a cat", 2, "256x256", "url", "u"); }, "POST /v1/images/generations HTTP/1.1",
         "{\n    \"n\": 2,\n    \"prompt\": \"a cat\",\n    \"response_format\": \"url\",\n    \"size\": \"256x256\",\n"
         "    \"user\": \"u\"\n}"},
        {"speech", "POST", "/audio/speech", [](auto& c) { c.audio.speech("tts-1", "alloy", "Grüß dich"); },
         "POST /v1/audio/speech HTTP/1.1",
         "{\n    \"input\": \"Grüß dich\",\n    \"model\": \"tts-1\",\n    \"voice\": \"alloy\"\n}"},
        {"speech with format and speed", "POST", "/audio/speech",
         [](auto& c) { c.audio.speech("tts-1", "alloy", "x", "mp3", 1.0f); }, "POST /v1/audio/speech HTTP/1.1",
         "{\n    \"input\": \"x\",\n    \"model\": \"tts-1\",\n    \"response_format\": \"mp3\",\n    \"speed\": 1.0,\n"
         "    \"voice\": \"alloy\"\n}"},
    };
    for (const RequestCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RouteOk(c.method, c.route);
        // Empties the server's record, so that the count of 1 below covers this call alone and a
        // request sent twice would show as 2.
        server.ClearRequests();
        c.call(client);
        ASSERT_EQ(server.RequestCount(), 1u);
        const FakeOpenAIServer::Request request = server.LastRequest();
        EXPECT_EQ(request.requestLine, c.requestLine);
        // The list keeps the order of sending, so this checks the order as well as the values.
        // Content-Type is expected on GET and DELETE too, though they have no body.
        EXPECT_EQ(
            ClientHeaders(request),
            (std::vector<std::string>{"Authorization: Bearer " + std::string(kKey), "Content-Type: application/json",
                                      "OpenAI-Organization: " + std::string(kOrganization)}));
        // libcurl can add Expect to a request with a body on its own, so its absence is checked
        // for each case.
        EXPECT_FALSE(request.HasHeader("Expect"));
        EXPECT_FALSE(request.HasHeader("User-Agent"));
        EXPECT_EQ(request.body, c.body);
    }
}

TEST_F(ClientRequestTest, ChatCompletionSendsTheConversationAndOnlyTheGivenOptions)
{
    RouteOk("POST", "/chat/completions");
    aiclient::Conversation conversation;
    conversation.AddUserData("Hi");
    // Without options the body holds only messages and model; options that are not set are left
    // out, not sent as null.
    client.chat_completion.create("gpt-4o", conversation);
    EXPECT_EQ(server.LastRequest().body,
              "{\n    \"messages\": [\n        {\n            \"content\": \"Hi\",\n"
              "            \"role\": \"user\"\n        }\n    ],\n    \"model\": \"gpt-4o\"\n}");

    // The conversation now gains a function, a complete reply with a function call, and a streamed
    // piece without its end. In the next request the reply's null content goes out as an empty
    // string, its function_call is not repeated in the message, and the unfinished "part" is
    // missing from the messages.
    aiclient::Functions functions;
    functions.AddFunction("f");
    conversation.SetFunctions(functions);
    ASSERT_TRUE(conversation.Update(std::string_view(
        R"({"choices": [{"message": {"role": "assistant", "content": null, "function_call": {"name": "f", "arguments": "{}"}}}]})")));
    ASSERT_TRUE(conversation.AppendStreamData("data: {\"choices\":[{\"delta\":{\"content\":\"part\"}}]}\n"));
    client.chat_completion.create("gpt-4o", conversation,
                                  {.function_call = "auto",
                                   .temperature = 0.7f,
                                   .top_p = 0.5f,
                                   .n = 2,
                                   .stop = std::vector<std::string>{"a", "b"},
                                   .max_tokens = 100,
                                   .presence_penalty = 0.25f,
                                   .frequency_penalty = -0.5f,
                                   .logit_bias = std::unordered_map<std::string, int8_t>{{"42", -128}},
                                   .user = "user-1"});
    // Parsed before comparing, so indentation and member order do not count here. The bias of -128
    // is the lowest int8_t value and must arrive as a number, not as a character.
    const json body = json::parse(server.LastRequest().body);
    EXPECT_EQ(body, json::parse(R"({
        "frequency_penalty": -0.5,
        "function_call": "auto",
        "functions": [{"name": "f"}],
        "logit_bias": {"42": -128},
        "max_tokens": 100,
        "messages": [
            {"content": "Hi", "role": "user"},
            {"content": "", "role": "assistant"}
        ],
        "model": "gpt-4o",
        "n": 2,
        "presence_penalty": 0.25,
        "stop": ["a", "b"],
        "temperature": 0.699999988079071,
        "top_p": 0.5,
        "user": "user-1"
    })"));

    struct Call
    {
        const char* given;
        json sent;
    };
    // "none" and "auto" are sent as plain strings, and other text is taken as a function name and
    // wrapped in an object, so "f" becomes {"name": "f"}. The comparison is case-sensitive, which
    // is why "AUTO" is wrapped too.
    const Call calls[] = {{"none", "none"}, {"auto", "auto"}, {"f", {{"name", "f"}}}, {"AUTO", {{"name", "AUTO"}}}};
    // With the functions removed, the bodies must have no "functions" member, while function_call
    // is still sent.
    conversation.PopFunctions();
    for (const Call& call : calls)
    {
        client.chat_completion.create("gpt-4o", conversation, {.function_call = call.given});
        const json sent = json::parse(server.LastRequest().body);
        EXPECT_EQ(sent.at("function_call"), call.sent) << call.given;
        EXPECT_FALSE(sent.contains("functions"));
    }
}

TEST_F(ClientRequestTest, ExtraHeadersNeverReplaceTheContentTypeAndGoOutInNameOrder)
{
    RouteOk("POST", "/x");
    using namespace aiclient::netimpl;
    // Names are compared without regard to case. "content-TYPE" therefore gives way to the content
    // type passed as an argument, and "a-first" is dropped because "A-First" came before it. The
    // empty value of b-second is still sent. Sorting ignores case as well; by plain character
    // codes Content-Type would come before b-second.
    components::HeaderMap extra = {
        {"content-TYPE", "text/plain"}, {"c-third", "3"}, {"A-First", "1"}, {"b-second", ""}, {"a-first", "ignored"}};
    Request(HttpPost, server.Root(), "/x", "application/json", extra, components::Body("{}"), {}, {},
            components::Timeout{0}, components::ResponseLimit{0});
    const FakeOpenAIServer::Request request = server.LastRequest();
    std::vector<std::string> ours;
    for (const auto& [name, value] : request.headers)
    {
        // Other headers, such as Host, are added by the HTTP layer and are left out of the
        // comparison.
        if (name == "A-First" || name == "b-second" || name == "c-third" || name == "Content-Type")
            ours.push_back(name + "=" + value);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"A-First=1", "b-second=", "c-third=3", "Content-Type=application/json"}));
}

TEST_F(ClientRequestTest, MethodFollowsTheRequestFunctionNotTheBody)
{
    RouteOk("POST", "/x");
    RouteOk("GET", "/x");
    using namespace aiclient::netimpl;
    // A POST without a body must still state a length of 0, which tells the server not to wait for
    // one.
    Post(components::Url(server.Root() + "/x"), components::HeaderMap{{"Content-Type", "application/json"}});
    EXPECT_EQ(server.LastRequest().requestLine, "POST /v1/x HTTP/1.1");
    EXPECT_EQ(server.LastRequest().body, "");
    EXPECT_EQ(server.LastRequest().Header("Content-Length"), "0");

    // Giving libcurl post fields normally turns a request into a POST, yet here the request line
    // must still say GET and the body must arrive.
    Get(components::Url(server.Root() + "/x"), components::HeaderMap{}, components::Body("payload"),
        components::Proxies{}, components::ProxyAuthentication{}, components::Timeout{0}, components::ResponseLimit{0});
    EXPECT_EQ(server.LastRequest().requestLine, "GET /v1/x HTTP/1.1");
    EXPECT_EQ(server.LastRequest().body, "payload");
}

TEST_F(ClientRequestTest, RootAndPathAreJoinedAsGiven)
{
    // The root ends in "/v1/" and the path starts with a slash, giving "/v1//models". The client
    // does not merge the two, so a root with a trailing slash needs a server that accepts the
    // double one.
    server.Route("GET", "//models", FakeOpenAIServer::Json("{}"));
    aiclient::OpenAIClient slashed(server.Root() + "/");
    slashed.models.list();
    EXPECT_EQ(server.LastRequest().requestLine, "GET /v1//models HTTP/1.1");
}

TEST_F(ClientRequestTest, ConnectionIsKeptBetweenRequests)
{
    RouteOk("GET", "/models");
    for (int i = 0; i < 5; ++i)
        client.models.list();
    EXPECT_EQ(server.ConnectionCount(), 1u);
    // Connections are numbered from 1, so each of the five requests must carry the number of the
    // first connection.
    for (const FakeOpenAIServer::Request& request : server.Requests())
        EXPECT_EQ(request.connection, 1u);
}
