#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "OpenAITestSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST_F(OpenAINodeTest, UploadsGoAsMultipartAndIdsAsOneEncodedSegment)
{
    dir.WriteFile("flows/probe/data/train.jsonl", "{\"a\":1}\n");
    server.Route("POST", "/files", FakeOpenAIServer::MultipartEcho());
    NodeProbeResult result = Run("OpenAI_UploadFile", {{"FilePath", "data/train.jsonl"}, {"Purpose", "assistants"}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    const std::vector<FakeOpenAIServer::FormPart> parts = FakeOpenAIServer::ParseMultipart(server.LastRequest());
    ASSERT_EQ(parts.size(), 2u);
    for (const FakeOpenAIServer::FormPart& part : parts)
    {
        if (part.name == "purpose")
        {
            EXPECT_EQ(part.data, "assistants");
        }
        else
        {
            EXPECT_EQ(part.name, "file");
            EXPECT_EQ(part.filename.value_or(""), "train.jsonl");
            EXPECT_EQ(part.data, "{\"a\":1}\n");
        }
    }
    EXPECT_EQ(Run("OpenAI_UploadFile", {{"FilePath", "../outside.txt"}}).outputs.at("ErrorMessage"),
              "Directory traversal (..) is not allowed");

    server.Route("GET", "/files/file a%2Fb", FakeOpenAIServer::Json(R"({"id":"x"})"));
    result = Run("OpenAI_RetrieveFile", {{"FileId", "file a/b"}});
    EXPECT_EQ(server.LastRequest().target, "/v1/files/file%20a%2Fb");
}

TEST_F(OpenAINodeTest, SpeechIsKeptAsAFileAndSavedInsideTheFlow)
{
    const std::string audio = std::string("ID3\x03\x00\xff\xfe", 7) + std::string(3000, '\x80');
    server.Route("POST", "/audio/speech", FakeOpenAIServer::Binary(audio, "audio/mpeg"));
    NodeProbeResult result = Run("OpenAI_CreateSpeech", {{"Input", "Hello\tthere\n\x01"}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    const json body = json::parse(server.LastRequest().body);
    EXPECT_EQ(body["model"], "tts-1");
    EXPECT_EQ(body["voice"], "alloy");
    EXPECT_EQ(body["input"], "Hello\tthere\n");
    EXPECT_EQ(result.outputs.at("Response"), "null");
    EXPECT_EQ(result.outputs.at("AudioSize"), std::to_string(audio.size()));
    const std::string name = result.outputs.at("AudioData");
    EXPECT_EQ(name.find(audio.substr(0, 3)), std::string::npos) << "the node's text names the audio, never holds it";

    result = Run("OpenAI_SaveSpeechToFile", {{"AudioData", name}, {"FilePath", "speech/hello.mp3"}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    const fs::path saved = dir / "flows" / "probe" / "speech" / "hello.mp3";
    EXPECT_EQ(result.outputs.at("SavedPath"), saved.string());
    EXPECT_EQ(ReadFileText(saved), audio);

    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string error;
    };
    dir.WriteFile("secret.txt", "not speech");
    const Case cases[] = {
        {{{"AudioData", name}}, "AudioData and FilePath are required"},
        {{{"AudioData", name}, {"FilePath", "/tmp/x.mp3"}}, "Absolute paths are not allowed"},
        {{{"AudioData", name}, {"FilePath", "../x.mp3"}}, "Directory traversal (..) is not allowed"},
        {{{"AudioData", "../../secret.txt"}, {"FilePath", "x.mp3"}},
         "AudioData does not name speech made by Create Speech: ../../secret.txt"},
    };
    for (const Case& c : cases)
    {
        result = Run("OpenAI_SaveSpeechToFile", c.properties);
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.outputs.at("ErrorMessage"), c.error);
        EXPECT_EQ(result.outputs.at("Success"), "false");
    }
    EXPECT_EQ(ReadFileText(saved), audio);
}

TEST_F(OpenAINodeTest, ImageDownloadsReplaceTheTargetOnlyWhenWholeAndGood)
{
    const std::string image(70000, 'i');
    server.Route("GET", "/img.png", FakeOpenAIServer::Binary(image, "image/png"));
    FakeOpenAIServer::Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", server.Root() + "/img.png"}};
    server.Route("GET", "/moved", moved);
    FakeOpenAIServer::Reply toFile = moved;
    toFile.headers = {{"Location", "file:///etc/passwd"}};
    server.Route("GET", "/to-file", toFile);
    server.Route("GET", "/missing", FakeOpenAIServer::ApiError(404, "gone"));
    server.Route("GET", "/huge", FakeOpenAIServer::Generated(104857601, "image/png"));

    const fs::path target = dir / "flows" / "probe" / "out" / "image.png";
    NodeProbeResult result =
        Run("OpenAI_DownloadImage", {{"ImageUrl", server.Root() + "/moved"}, {"SavePath", "out/image.png"}});
    ASSERT_TRUE(result.returned) << result.outputs.at("ErrorMessage");
    EXPECT_EQ(result.outputs.at("SavedPath"), target.string());
    EXPECT_EQ(ReadFileText(target), image);

    struct Case
    {
        std::string url;
        std::string prefix;
    };
    const Case cases[] = {
        {server.Root() + "/missing", "Failed to download image: HTTP status 404"},
        {server.Root() + "/to-file", "Failed to download image: "},
        {server.Root() + "/huge", "Downloaded image size ("},
        {FakeOpenAIServer::ClosedPortRoot() + "/img.png", "Failed to download image: "},
        {"ftp://example.com/x.png", "URL must use http:// or https:// scheme"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        result = Run("OpenAI_DownloadImage", {{"ImageUrl", c.url}, {"SavePath", "out/image.png"}});
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.outputs.at("ErrorMessage").rfind(c.prefix, 0), 0u) << result.outputs.at("ErrorMessage");
        EXPECT_EQ(result.outputs.at("Success"), "false");
        EXPECT_EQ(ReadFileText(target), image) << "a failed download keeps what was there";
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no partial file is left beside the target";
}

// A reply or file larger than the node's cap is refused while it arrives: the client stops
// reading soon after the cap (the server makes far more than it could send), the node names its
// cap, and a download's target keeps what it held.
TEST_F(OpenAINodeTest, RepliesAndDownloadsStopAtTheNodesCapWhileTheyArrive)
{
    constexpr uint64_t kMiB = 1024 * 1024;
    struct Case
    {
        std::string type;
        std::string method;
        std::string path;
        std::string contentType;
        std::map<std::string, std::string> inputs;
        uint64_t cap;
        std::string error;
    };
    const Case cases[] = {
        {"OpenAI_ListFiles", "GET", "/files", "application/json", {}, 10 * kMiB,
         "Response size exceeds maximum allowed (10MB)"},
        {"OpenAI_CreateSpeech", "POST", "/audio/speech", "audio/mpeg", {{"Input", "Hello"}}, 25 * kMiB,
         "Audio data size (more than 26214400 bytes) exceeds maximum allowed size (26214400 bytes)"},
        {"OpenAI_DownloadFile", "GET", "/files/file-1/content", "application/octet-stream",
         {{"FileId", "file-1"}, {"SavePath", "out/file.bin"}}, 100 * kMiB,
         "Downloaded file size (more than 104857600 bytes) exceeds maximum allowed size (104857600 bytes)"},
    };
    const fs::path kept = dir.WriteFile("flows/probe/out/file.bin", "what was there");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto made = std::make_shared<std::atomic<uint64_t>>(0);
        FakeOpenAIServer::Reply reply;
        reply.headers = {{"Content-Type", c.contentType}};
        const uint64_t body = c.cap + 64 * kMiB;
        reply.generate = [made, body](std::string& piece) {
            piece.assign(64 * 1024, '0');
            return (*made += piece.size()) < body;
        };
        server.Route(c.method, c.path, reply);
        const NodeProbeResult result = Run(c.type, c.inputs);
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.outputs.at("ErrorMessage"), c.error);
        // Past the cap, only what the sockets' buffers held in between was made.
        EXPECT_LT(made->load(), c.cap + 32 * kMiB);
    }
    EXPECT_EQ(ReadFileText(kept), "what was there");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kept.parent_path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no partial file is left beside the target";
}


// flow.json and the records belong to the engine: a node that wrote them would break the flow's
// next run, so no download or speech lands there, by name or through a link.
TEST_F(OpenAINodeTest, NoNodeWritesTheFilesTheEngineKeepsForItsFlow)
{
    const std::string flowText = R"({"name": "probe", "nodes": [], "links": []})";
    const fs::path flowFile = dir.WriteFile("flows/probe/flow.json", flowText);
    const fs::path record = dir.WriteFile("flows/probe/records/r1/state.json", "{}");
    fs::create_symlink("flow.json", dir / "flows" / "probe" / "alias.png");
    server.Route("GET", "/img.png", FakeOpenAIServer::Binary("PNG bytes", "image/png"));
    server.Route("GET", "/files/file-1/content", FakeOpenAIServer::Binary("file bytes", "application/octet-stream"));
    server.Route("POST", "/audio/speech", FakeOpenAIServer::Binary("speech bytes", "audio/mpeg"));
    const NodeProbeResult speech = Run("OpenAI_CreateSpeech", {{"Input", "Hello"}});
    ASSERT_TRUE(speech.returned) << speech.outputs.at("ErrorMessage");

    struct Writer
    {
        std::string type;
        std::string pathPin;
        std::map<std::string, std::string> inputs;
    };
    const Writer writers[] = {
        {"OpenAI_DownloadImage", "SavePath", {{"ImageUrl", server.Root() + "/img.png"}}},
        {"OpenAI_DownloadFile", "SavePath", {{"FileId", "file-1"}}},
        {"OpenAI_SaveSpeechToFile", "FilePath", {{"AudioData", speech.outputs.at("AudioData")}}},
    };
    for (const Writer& writer : writers)
    {
        for (const char* target : {"flow.json", "./flow.json", "sub/../flow.json", "alias.png",
                                   "records/r1/state.json", "records/new.bin", "records"})
        {
            SCOPED_TRACE(writer.type + " " + target);
            std::map<std::string, std::string> inputs = writer.inputs;
            inputs[writer.pathPin] = target;
            const NodeProbeResult result = Run(writer.type, inputs);
            EXPECT_FALSE(result.returned);
            if (std::string(target) != "sub/../flow.json") // refused earlier, for its ".."
            {
                EXPECT_EQ(result.outputs.at("ErrorMessage"),
                          "The flow's flow.json and records are kept by the flow engine");
            }
            EXPECT_EQ(result.outputs.at("Success"), "false");
        }
        EXPECT_EQ(ReadFileText(flowFile), flowText);
        EXPECT_TRUE(fs::is_symlink(dir / "flows" / "probe" / "alias.png"));
        EXPECT_EQ(ReadFileText(record), "{}");
        EXPECT_FALSE(fs::exists(dir / "flows" / "probe" / "records" / "new.bin"));
    }
    // Beside them, the same nodes write as before.
    EXPECT_TRUE(Run("OpenAI_DownloadImage", {{"ImageUrl", server.Root() + "/img.png"}, {"SavePath", "flow.png"}})
                    .returned);
    EXPECT_EQ(ReadFileText(dir / "flows" / "probe" / "flow.png"), "PNG bytes");
}
