#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OpenAITestSupport.h"
#include "nodes/openai/OpenAINodeHelpers.h"

using json = nlohmann::json;

namespace
{
// One request node: what gets it past its own input checks, the route it calls, a good reply,
// and an output its success writes (which a later failure must leave alone).
struct RequestNode
{
    std::string type;
    std::string method;
    std::string path;
    std::function<std::map<std::string, std::string>(OpenAINodeTest&)> inputs;
    json goodReply;
    // A reply whose field the node reads as text holds a number instead.
    json wrongFieldReply; // null: the node reads no field a reply could get wrong
    std::string keptOutput;
    bool jsonReply = true; // false: the reply is a file's bytes, not JSON
};

json WithPadding(json reply, size_t compactSize)
{
    reply["zz_padding"] = "";
    const size_t base = reply.dump().size();
    reply["zz_padding"] = std::string(compactSize - base, 'p');
    return reply;
}
} // namespace

class OpenAIRequestFailures : public OpenAINodeTest, public ::testing::WithParamInterface<size_t>
{
public:
    static constexpr size_t kNodeCount = 16;

protected:
    static std::vector<RequestNode> Nodes()
    {
        const json chat = json::parse(ChatReply("fine"));
        json chatWrong = chat;
        chatWrong["choices"][0]["finish_reason"] = 7;
        const auto fixed = [](std::map<std::string, std::string> inputs) {
            return [inputs](OpenAINodeTest&) { return inputs; };
        };
        const auto withFile = [](const char* pin, std::map<std::string, std::string> inputs) {
            return [pin, inputs](OpenAINodeTest& test) {
                test.dir.WriteFile("flows/probe/input.bin", "0123456789");
                auto all = inputs;
                all[pin] = "input.bin";
                return all;
            };
        };
        const json image = {{"data", {{{"url", "https://example.com/i.png"}, {"b64_json", "aGk="}}}}};
        const json imageWrong = {{"data", {{{"url", 5}}}}};
        const json text = {{"text", "heard"}};
        const json textWrong = {{"text", 5}};
        const json file = {{"id", "file-1"},
                           {"filename", "input.bin"},
                           {"bytes", 10},
                           {"purpose", "assistants"},
                           {"created_at", 1700000000}};
        const json fileWrong = {{"id", "file-1"}, {"filename", 5}};
        const auto conversation = [](OpenAINodeTest& test) {
            const std::string id = test.probe.Run("OpenAI_CreateConversation").outputs.at("ConversationId");
            test.probe.Run("OpenAI_AddUserMessage", {{"ConversationId", id}, {"Message", "Hi"}});
            return std::map<std::string, std::string>{{"Conversation", id}};
        };
        return {
            {"OpenAI_ChatCompletion", "POST", "/chat/completions", conversation, chat, chatWrong, "Message"},
            {"OpenAI_ChatCompletionAsync", "POST", "/chat/completions", conversation, chat, chatWrong, "Message"},
            {"OpenAI_Completion",
             "POST",
             "/completions",
             fixed({{"Prompt", "Say"}}),
             {{"choices", {{{"text", "said"}, {"finish_reason", "stop"}}}}},
             {{"choices", {{{"text", 5}}}}},
             "Text"},
            {"OpenAI_CompletionAsync",
             "POST",
             "/completions",
             fixed({{"Prompt", "Say"}}),
             {{"choices", {{{"text", "said"}, {"finish_reason", "stop"}}}}},
             {{"choices", {{{"text", 5}}}}},
             "Text"},
            {"OpenAI_GenerateImage", "POST", "/images/generations", fixed({{"Prompt", "fox"}}), image, imageWrong,
             "ImageUrl"},
            {"OpenAI_GenerateImageAsync", "POST", "/images/generations", fixed({{"Prompt", "fox"}}), image, imageWrong,
             "ImageUrl"},
            {"OpenAI_CreateImageEdit", "POST", "/images/edits", withFile("ImagePath", {{"Prompt", "hat"}}), image,
             imageWrong, "ImageUrl"},
            {"OpenAI_CreateImageVariation", "POST", "/images/variations", withFile("ImagePath", {}), image, imageWrong,
             "ImageUrl"},
            {"OpenAI_CreateTranscription", "POST", "/audio/transcriptions", withFile("AudioPath", {}), text, textWrong,
             "Text"},
            {"OpenAI_CreateTranslation", "POST", "/audio/translations", withFile("AudioPath", {}), text, textWrong,
             "Text"},
            {"OpenAI_UploadFile", "POST", "/files", withFile("FilePath", {}), file, fileWrong, "FileName"},
            {"OpenAI_ListFiles", "GET", "/files", fixed({}), {{"data", {file}}}, nullptr, "Files"},
            {"OpenAI_RetrieveFile", "GET", "/files/file-1", fixed({{"FileId", "file-1"}}), file, fileWrong, "FileName"},
            {"OpenAI_DeleteFile",
             "DELETE",
             "/files/file-1",
             fixed({{"FileId", "file-1"}}),
             {{"id", "file-1"}, {"deleted", true}},
             {{"deleted", "yes"}},
             "Response"},
            {"OpenAI_CreateSpeech", "POST", "/audio/speech", fixed({{"Input", "Hello"}}), "RIFF-audio-bytes", nullptr,
             "AudioData", false},
            {"OpenAI_DownloadFile", "GET", "/files/file-1/content",
             fixed({{"FileId", "file-1"}, {"SavePath", "out.bin"}}), "file bytes", nullptr, "SavedPath", false},
        };
    }
};

TEST_P(OpenAIRequestFailures, ReportsFailuresOnItsOutputsAndKeepsTheRest)
{
    const std::vector<RequestNode> nodes = Nodes();
    ASSERT_EQ(nodes.size(), kNodeCount);
    {
        const RequestNode& node = nodes.at(GetParam());
        SCOPED_TRACE(node.type);
        const auto run = [&](const FakeOpenAIServer::Reply& reply) {
            server.Route(node.method, node.path, reply);
            return Run(node.type, node.inputs(*this));
        };
        // A success first: its outputs must survive every failure below.
        const FakeOpenAIServer::Reply good =
            node.jsonReply ? FakeOpenAIServer::Json(node.goodReply.dump())
                           : FakeOpenAIServer::Binary(node.goodReply.get<std::string>(), "application/octet-stream");
        NodeProbeResult result = run(good);
        ASSERT_TRUE(result.returned) << result.outputs["ErrorMessage"];
        EXPECT_EQ(result.outputs.count(node.keptOutput), 1u);

        struct Failure
        {
            const char* what;
            std::function<void()> arrange;
            FakeOpenAIServer::Reply reply;
            std::string prefix;
        };
        std::vector<Failure> failures = {
            {"429", [] {}, FakeOpenAIServer::ApiError(429, "slow down"), "Rate limited: "},
            {"401", [] {}, FakeOpenAIServer::ApiError(401, "bad key"), "OpenAI error: "},
            {"refused connection",
             [&] { setenv(kOpenAIApiRootVariable, FakeOpenAIServer::ClosedPortRoot().c_str(), 1); },
             FakeOpenAIServer::Json("{}"), "OpenAI error: "},
            {"no key", [&] { probe.state.Remove("openai_api_key"); }, FakeOpenAIServer::Json("{}"),
             "API key not set. Use Set OpenAI API Key node first."},
        };
        if (!node.wrongFieldReply.is_null())
            failures.push_back(
                {"wrong field type", [] {}, FakeOpenAIServer::Json(node.wrongFieldReply.dump()), "Error: "});
        if (node.jsonReply)
            failures.push_back({"one byte over the cap", [] {},
                                FakeOpenAIServer::Json(WithPadding(node.goodReply, kMaxResponseText + 1).dump()),
                                "Response size exceeds maximum allowed (10MB)"});
        for (const Failure& failure : failures)
        {
            SCOPED_TRACE(failure.what);
            const std::map<std::string, std::string> inputs = node.inputs(*this);
            failure.arrange();
            server.Route(node.method, node.path, failure.reply);
            const size_t before = server.RequestCount();
            result = probe.Run(node.type, inputs);
            EXPECT_FALSE(result.returned);
            EXPECT_EQ(result.outputs["ErrorMessage"].rfind(failure.prefix, 0), 0u) << result.outputs["ErrorMessage"];
            for (const char* flag : {"Success", "Deleted"})
            {
                if (result.outputs.count(flag))
                {
                    EXPECT_EQ(result.outputs[flag], "false");
                }
            }
            EXPECT_EQ(result.outputs.count(node.keptOutput), 0u) << "only the failure outputs are written";
            EXPECT_EQ(result.choice.pin, "Failed");
            for (const std::string& line : result.log)
                EXPECT_EQ(line.rfind("Async ", 0), 0u) << "only a background variant logs, and only its request";
            if (std::string(failure.what) == "no key")
            {
                EXPECT_EQ(server.RequestCount(), before) << "nothing is sent without a key";
            }
            setenv(kOpenAIApiRootVariable, server.Root().c_str(), 1);
            probe.state.SetString("openai_api_key", kKey);
        }

        // Exactly the cap passes.
        if (node.jsonReply)
        {
            result = run(FakeOpenAIServer::Json(WithPadding(node.goodReply, kMaxResponseText).dump()));
            EXPECT_TRUE(result.returned) << result.outputs["ErrorMessage"];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRequestNode, OpenAIRequestFailures,
                         ::testing::Range<size_t>(0, OpenAIRequestFailures::kNodeCount));
