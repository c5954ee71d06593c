/*
 * Checks that the _async methods hand their outcome, a value or an exception, to the caller
 * through a std::future, and that clients can work on several threads. The tests put canned
 * replies on the fixture's fake server, start the calls and collect them with get(), which waits
 * for the result or rethrows the error. Routes are registered before the calls that need them,
 * since a call may send its request at once.
 */
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "support/TempDir.h"

namespace
{
using namespace aiclient::exception;

} // namespace

class AsyncTest : public ClientFixture
{
};

TEST_F(AsyncTest, TwinsDeliverTheResultThroughTheFuture)
{
    server.Route("GET", "/models/gpt-4o", FakeOpenAIServer::Json(R"({"id": "gpt-4o"})"));
    server.Route("GET", "/files/f/content", FakeOpenAIServer::Binary("data", "text/plain"));
    std::future<aiclient::Response> model;
    {
        std::string id = "gpt-4o";
        model = client.models.retrieve_async(id);
    } // the argument may go as soon as the twin returns
    TempDir dir;
    std::future<bool> download = client.files.download_async("f", dir / "f.txt");
    EXPECT_EQ(model.get().json_body.at("id"), "gpt-4o");
    // The file may be read only after get() has returned, because until then the download may
    // still be writing it.
    EXPECT_TRUE(download.get());
    EXPECT_EQ(ReadFileText(dir / "f.txt"), "data");
}

TEST_F(AsyncTest, TwinRaisesThroughTheFutureNotWhenCalled)
{
    server.Route("GET", "/models", FakeOpenAIServer::ApiError(401, "bad key"));
    server.Route("POST", "/images/generations", FakeOpenAIServer::Json("", 429));
    // These two calls stand outside EXPECT_THROW, so an exception raised by the call itself, and
    // not by get(), would fail the test.
    std::future<aiclient::Response> list = client.models.list_async();
    std::future<aiclient::Response> image = client.images.create_async("x");
    EXPECT_THROW(list.get(), OpenAIException);
    EXPECT_THROW(image.get(), OpenAIRateLimited);
    EXPECT_THROW(client.audio.transcribe_async("/no/such/file.wav", "whisper-1").get(), OpenAIException);
}

TEST_F(AsyncTest, ChatTwinFeedsTheCallersConversation)
{
    server.Route("POST", "/chat/completions",
                 FakeOpenAIServer::EventStream(
                     "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"ok\"}}]}\n\n"
                     "data: [DONE]\n\n",
                     9));
    aiclient::Conversation conversation;
    conversation.AddUserData("Hi");
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id receiver;
    // The callback writes to receiver and the request fills the caller's conversation, so both
    // must live until get() returns. That wait also makes it correct to read them afterwards
    // without a lock.
    std::future<aiclient::Response> reply = client.chat_completion.create_async(
        "gpt-4o", conversation, {.stream = [&](std::string chunk, int64_t, aiclient::Conversation& target) {
            receiver = std::this_thread::get_id();
            return target.AppendStreamData(std::move(chunk));
        }});
    reply.get();
    EXPECT_NE(receiver, caller);
    EXPECT_EQ(conversation.GetLastResponse(), "ok");
}

TEST_F(AsyncTest, ClientsOnTwoThreadsNeverSendEachOthersKey)
{
    // The reply echoes the credential headers that arrived, so each thread can compare them with
    // the ones it set.
    server.Route("GET", "/models", [](const FakeOpenAIServer::Request& request) {
        return FakeOpenAIServer::Json(nlohmann::json{{"key", request.Header("Authorization")},
                                                     {"organization", request.Header("OpenAI-Organization")}}
                                          .dump());
    });
    constexpr int kRequests = 40;
    // Each thread has its own client and its own list of mismatches; the lists are read after both
    // joins, so they need no lock.
    auto run = [&](const std::string& key, const std::string& organization, std::vector<std::string>& mismatches) {
        aiclient::OpenAIClient own(server.Root());
        for (int i = 0; i < kRequests; ++i)
        {
            // Set again before each request, as a flow's nodes do, while the other thread sends.
            own.authorization.SetKey(key);
            own.authorization.SetOrganization(organization);
            const aiclient::Response response = own.models.list();
            if (response.json_body.at("key") != "Bearer " + key ||
                response.json_body.at("organization") != organization)
                mismatches.push_back(response.content);
        }
    };
    std::vector<std::string> firstMismatches;
    std::vector<std::string> secondMismatches;
    std::thread first([&] { run("sk-first-aaaaaaaaaaaa", "org-first", firstMismatches); });
    std::thread second([&] { run("sk-second-bbbbbbbbbbb", "org-second", secondMismatches); });
    first.join();
    second.join();
    EXPECT_TRUE(firstMismatches.empty());
    EXPECT_TRUE(secondMismatches.empty());
    // Two threads with 40 requests each make 80, so a lost or repeated request would show here.
    EXPECT_EQ(server.RequestCount(), 2u * kRequests);
}

TEST_F(AsyncTest, OneClientServesSeveralThreadsAtOnce)
{
    server.Route("GET", "/files", FakeOpenAIServer::Json(R"({"data": []})"));
    std::vector<std::future<aiclient::Response>> replies;
    // All eight calls are started before the first get(), so that they can overlap on the one
    // client.
    for (int i = 0; i < 8; ++i)
        replies.push_back(client.files.list_async());
    for (auto& reply : replies)
        EXPECT_TRUE(reply.get().json_body.at("data").is_array());
}
