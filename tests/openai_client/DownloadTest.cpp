#include <string>

#include "ClientFixture.h"
#include "support/TempDir.h"

namespace
{
using namespace aiclient::exception;
namespace fs = std::filesystem;

} // namespace

class DownloadTest : public ClientFixture
{
protected:
    // Nothing but the target itself may be left in its directory.
    size_t FilesInDirectory() const
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
            ++count;
        return count;
    }

    TempDir dir;
};

TEST_F(DownloadTest, SuccessWritesTheBodyByteForByte)
{
    const std::string content("line 1\r\n\0binary\xff", 16);
    server.Route("GET", "/files/file-1/content", FakeOpenAIServer::Binary(content, "application/octet-stream"));
    const fs::path target = dir / "out.bin";
    EXPECT_TRUE(client.files.download("file-1", target));
    EXPECT_EQ(ReadFileText(target), content);
    EXPECT_EQ(FilesInDirectory(), 1u);

    const FakeOpenAIServer::Request request = server.LastRequest();
    EXPECT_EQ(request.requestLine, "GET /v1/files/file-1/content HTTP/1.1");
    EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(request.Header("OpenAI-Organization"), kOrganization);
    EXPECT_FALSE(request.HasHeader("Content-Type"));
}

TEST_F(DownloadTest, FailedOrRefusedDownloadKeepsTheExistingTarget)
{
    server.Route("GET", "/files/empty/content", FakeOpenAIServer::Json("", 204));
    server.Route("GET", "/files/gone/content", FakeOpenAIServer::ApiError(404, "No such file"));
    server.Route("GET", "/files/huge/content", FakeOpenAIServer::Generated(2 * 1024 * 1024));
    FakeOpenAIServer::Reply drop;
    drop.drop = true;
    server.Route("GET", "/files/dropped/content", drop);
    client.authorization.SetMaxResponseSize(1024 * 1024);

    const fs::path target = dir.WriteFile("kept.txt", "old content");
    EXPECT_FALSE(client.files.download("empty", target));
    EXPECT_EQ(ReadFileText(target), "old content");

    try
    {
        client.files.download("gone", target);
        ADD_FAILURE() << "a 404 was taken";
    }
    catch (const OpenAIException& error)
    {
        // The body went to the file, so the check has only the reason phrase to go on.
        EXPECT_EQ(error.kind, E_BADREQUEST);
        EXPECT_EQ(error.message, "Not Found");
    }
    EXPECT_THROW(client.files.download("huge", target), OpenAIException);
    EXPECT_THROW(client.files.download("dropped", target), OpenAIException);
    aiclient::OpenAIClient closed(FakeOpenAIServer::ClosedPortRoot());
    EXPECT_THROW(closed.files.download("any", target), OpenAIException);
    EXPECT_EQ(ReadFileText(target), "old content");
    EXPECT_EQ(FilesInDirectory(), 1u);

    // A refused download to a new name leaves no file at all.
    EXPECT_FALSE(client.files.download("empty", dir / "new.txt"));
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
}

TEST_F(DownloadTest, TargetThatCannotBeWrittenIsAFileError)
{
    try
    {
        client.files.download("file-1", dir / "no-such-dir" / "out.bin");
        ADD_FAILURE() << "accepted";
    }
    catch (const OpenAIException& error)
    {
        EXPECT_EQ(error.kind, E_FILEERROR);
        EXPECT_EQ(error.location, "aiclient::Files::download(...)");
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(DownloadTest, IdIsOneEncodedPathSegment)
{
    server.Route("GET", "/files/..%2F..%2Fmodels/content", FakeOpenAIServer::Binary("x", "text/plain"));
    EXPECT_TRUE(client.files.download("../../models", dir / "x.txt"));
    EXPECT_EQ(server.LastRequest().requestLine, "GET /v1/files/..%2F..%2Fmodels/content HTTP/1.1");
}
