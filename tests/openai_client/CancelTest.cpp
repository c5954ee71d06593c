#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ClientFixture.h"
#include "support/TempDir.h"

// Ending a request in flight from another thread.
namespace
{
using namespace aiclient::exception;
using Clock = std::chrono::steady_clock;

// A request that a silent server would hold for the client's whole idle time-out (10 minutes).
struct Case
{
    const char* name;
    const char* method;
    const char* path;
    std::function<void(aiclient::OpenAIClient&)> call;
};
} // namespace

class CancelTest : public ClientFixture
{
protected:
    CancelTest() { client.authorization.SetCancelFlag(cancel); }

    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    aiclient::Conversation conversation;
    TempDir dir;
};

TEST_F(CancelTest, CancelFromAnotherThreadEndsARequestOnASilentServer)
{
    conversation.AddUserData("Hi");
    const std::string target = (dir.Path() / "out.bin").string();
    const Case cases[] = {
        {"chat", "POST", "/chat/completions",
         [this](aiclient::OpenAIClient& c) { c.chat_completion.create("gpt-4o", conversation, {}); }},
        {"streamed chat", "POST", "/chat/completions",
         [this](aiclient::OpenAIClient& c) {
             c.chat_completion.create("gpt-4o", conversation,
                                      {.stream = [](std::string chunk, int64_t, aiclient::Conversation& into) {
                                          return into.AppendStreamData(std::move(chunk));
                                      }});
         }},
        {"models", "GET", "/models", [](aiclient::OpenAIClient& c) { c.models.list(); }},
        {"download", "GET", "/files/file-1/content",
         [&target](aiclient::OpenAIClient& c) { c.files.download("file-1", target); }},
    };
    const auto before = conversation.GetJSON();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeOpenAIServer::Reply stall;
        stall.stall = true;
        server.Route(c.method, c.path, stall);
        cancel->store(false);
        const size_t requestsBefore = server.RequestCount();
        std::thread canceller([this, &requestsBefore] {
            // Cancel only once the request has reached the server, so the transfer is in flight.
            while (server.RequestCount() == requestsBefore)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancel->store(true);
        });
        const Clock::time_point start = Clock::now();
        try
        {
            c.call(client);
            ADD_FAILURE() << "the request returned";
        }
        catch (const OpenAIException& error)
        {
            EXPECT_EQ(error.kind, E_CURLERROR);
            EXPECT_EQ(error.message, "Request cancelled");
        }
        canceller.join();
        // libcurl looks at the flag about once a second while nothing arrives; the margin is for a
        // loaded machine, far below the ten minutes the server would have held the request.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(120));
    }
    EXPECT_EQ(conversation.GetJSON(), before);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(CancelTest, FlagAlreadySetSendsNothingAndClearingItLetsRequestsThrough)
{
    RouteOk("GET", "/models");
    cancel->store(true);
    EXPECT_THROW(client.models.list(), OpenAIException);
    EXPECT_EQ(server.RequestCount(), 0u);

    cancel->store(false);
    EXPECT_EQ(client.models.list().json_body["ok"], true);

    // A copy of the client shares the flag, as it shares the time-outs; clearing it stops cancels.
    aiclient::Authorization copy(client.authorization);
    EXPECT_EQ(copy.GetCancelFlag(), cancel);
    client.authorization.SetCancelFlag(nullptr);
    cancel->store(true);
    EXPECT_EQ(client.models.list().json_body["ok"], true);
}
