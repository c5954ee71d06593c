#include <functional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "support/TempDir.h"

namespace
{
using namespace aiclient::exception;
namespace fs = std::filesystem;

} // namespace

class UploadTest : public ClientFixture
{
protected:
    UploadTest()
    {
        audio = dir.WriteFile("clip.wav", std::string("RIFF\0\0\0\0WAVE", 12));
        image = dir.WriteFile("cat.png", "\x89PNG\r\n");
        mask = dir.WriteFile("mask.png", "mask");
        empty = dir.WriteFile("empty.png", "");
        for (const char* path :
             {"/audio/transcriptions", "/audio/translations", "/files", "/images/edits", "/images/variations"})
            server.Route("POST", path, FakeOpenAIServer::MultipartEcho());
    }

    // "name=value" for text fields, "name@filename" for file fields, in the order they were sent.
    std::vector<std::string> SentFields() const
    {
        std::vector<std::string> fields;
        for (const FakeOpenAIServer::FormPart& part : FakeOpenAIServer::ParseMultipart(server.LastRequest()))
            fields.push_back(part.filename ? part.name + "@" + *part.filename : part.name + "=" + part.data);
        return fields;
    }

    TempDir dir;
    fs::path audio;
    fs::path image;
    fs::path mask;
    fs::path empty;
};

TEST_F(UploadTest, FormsCarryTheirFieldsInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* requestLine;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"transcription with file and model",
         [&] { client.audio.transcribe(audio, "whisper-1"); },
         "POST /v1/audio/transcriptions HTTP/1.1",
         {"file@clip.wav", "model=whisper-1"}},
        {"transcription with every option",
         [&] { client.audio.transcribe(audio, "whisper-1", "context", "json", 0.7f, "de"); },
         "POST /v1/audio/transcriptions HTTP/1.1",
         {"file@clip.wav", "model=whisper-1", "prompt=context", "response_format=json", "temperature=0.700000",
          "language=de"}},
        {"translation",
         [&] { client.audio.translate(audio, "whisper-1", std::nullopt, "text", 0.123456789f); },
         "POST /v1/audio/translations HTTP/1.1",
         {"file@clip.wav", "model=whisper-1", "response_format=text", "temperature=0.123457"}},
        {"file upload",
         [&] { client.files.create(image, "fine-tune"); },
         "POST /v1/files HTTP/1.1",
         {"purpose=fine-tune", "file@cat.png"}},
        {"edit without a mask",
         [&] { client.images.create_edit(image, "add a hat"); },
         "POST /v1/images/edits HTTP/1.1",
         {"prompt=add a hat", "image@cat.png"}},
        {"edit with everything",
         [&] { client.images.create_edit(image, "add a hat", mask, 2, "512x512", "b64_json", "u"); },
         "POST /v1/images/edits HTTP/1.1",
         {"prompt=add a hat", "image@cat.png", "mask@mask.png", "n=2", "size=512x512", "response_format=b64_json",
          "user=u"}},
        {"variation",
         [&] { client.images.create_variation(image, 0, std::nullopt, "url"); },
         "POST /v1/images/variations HTTP/1.1",
         {"image@cat.png", "n=0", "response_format=url"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.call();
        const FakeOpenAIServer::Request request = server.LastRequest();
        EXPECT_EQ(request.requestLine, c.requestLine);
        EXPECT_EQ(request.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
        EXPECT_EQ(SentFields(), c.fields);
    }
}

TEST_F(UploadTest, FileContentGoesOutByteForByte)
{
    const aiclient::Response response = client.audio.transcribe(audio, "whisper-1");
    const std::vector<FakeOpenAIServer::FormPart> parts = FakeOpenAIServer::ParseMultipart(server.LastRequest());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].data, std::string("RIFF\0\0\0\0WAVE", 12));
    EXPECT_EQ(response.json_body.at("parts").at(0).at("size"), 12);
}

TEST_F(UploadTest, FilesThatCannotBeUploadedAreRefusedBeforeAnyRequest)
{
    const fs::path missing = dir / "missing.wav";
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* location;
    };
    const Case cases[] = {
        {"directory to transcribe", [&] { client.audio.transcribe(dir.Path(), "whisper-1"); },
         "aiclient::Audio::transcribe(...)"},
        {"empty file to translate", [&] { client.audio.translate(empty, "whisper-1"); },
         "aiclient::Audio::translate(...)"},
        {"missing file to upload", [&] { client.files.create(missing, "assistants"); }, "aiclient::Files::create(...)"},
        {"empty image to edit", [&] { client.images.create_edit(empty, "x"); }, "aiclient::Images::create_edit(...)"},
        {"empty mask", [&] { client.images.create_edit(image, "x", empty); }, "aiclient::Images::create_edit(...)"},
        {"missing image to vary", [&] { client.images.create_variation(missing); },
         "aiclient::Images::create_variation(...)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            c.call();
            ADD_FAILURE() << "accepted";
        }
        catch (const OpenAIException& error)
        {
            EXPECT_EQ(error.kind, E_FILEERROR);
            EXPECT_EQ(error.message, "File path provided is non-existent, is not a file, or is empty.");
            EXPECT_EQ(error.location, c.location);
        }
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(UploadTest, SpeechReturnsTheAudioBytesUnparsed)
{
    const std::string audioBytes("ID3\x04\x00\x00{not json}\xff\xfe", 16);
    server.Route("POST", "/audio/speech", FakeOpenAIServer::Binary(audioBytes, "audio/mpeg"));
    const aiclient::Response response = client.audio.speech("tts-1", "alloy", "Hello");
    EXPECT_EQ(response.content, audioBytes);
    EXPECT_TRUE(response.json_body.is_null());
}
