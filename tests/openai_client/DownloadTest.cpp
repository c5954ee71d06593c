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
    client.authorization.SetMaxDownloadSize(1024 * 1024);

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
        // An error's body is kept for the check, not written to the file.
        EXPECT_EQ(error.kind, E_APIERROR);
        EXPECT_EQ(error.message, "No such file");
        EXPECT_EQ(error.status_code, 404);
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

TEST_F(DownloadTest, DownloadGoesThroughTheClientsProxyWithItsCredentials)
{
    server.Route("GET", "/files/file-1/content", FakeOpenAIServer::Binary("via proxy", "text/plain"));
    // Only the proxy reaches this root.
    aiclient::OpenAIClient proxied("http://api.example.invalid/v1");
    proxied.authorization.SetKey(kKey);
    proxied.authorization.SetProxies({{"http", "http://127.0.0.1:" + std::to_string(server.Port())}});
    proxied.authorization.SetProxyAuth({{"http", {"ann", "pa55word-long"}}});
    const fs::path target = dir / "out.txt";
    EXPECT_TRUE(proxied.files.download("file-1", target));
    EXPECT_EQ(ReadFileText(target), "via proxy");
    const FakeOpenAIServer::Request request = server.LastRequest();
    EXPECT_EQ(request.requestLine, "GET http://api.example.invalid/v1/files/file-1/content HTTP/1.1");
    EXPECT_EQ(request.Header("Proxy-Authorization"), "Basic YW5uOnBhNTV3b3JkLWxvbmc=");
}

TEST_F(DownloadTest, SilentServerEndsTheDownloadAtTheIdleTimeOut)
{
    FakeOpenAIServer::Reply stall;
    stall.stall = true;
    server.Route("GET", "/files/file-1/content", stall);
    client.authorization.SetIdleTimeout(1000);
    const fs::path target = dir.WriteFile("kept.txt", "old content");
    try
    {
        client.files.download("file-1", target);
        ADD_FAILURE() << "the download returned";
    }
    catch (const OpenAIException& error)
    {
        EXPECT_EQ(error.kind, E_CURLERROR);
        EXPECT_EQ(error.message.rfind("Timeout was reached", 0), 0u) << error.message;
    }
    EXPECT_EQ(ReadFileText(target), "old content");
}

TEST_F(DownloadTest, DownloadIsBoundedByTheDiskCapNotTheReplyCap)
{
    // Each generated reply can be sent once.
    server.Route("GET", "/files/big/content", FakeOpenAIServer::Generated(256 * 1024));
    server.Route("GET", "/files/big-2/content", FakeOpenAIServer::Generated(256 * 1024));
    client.authorization.SetMaxResponseSize(64 * 1024);
    const fs::path target = dir / "big.bin";
    EXPECT_TRUE(client.files.download("big", target));
    EXPECT_EQ(fs::file_size(target), 256u * 1024u);

    client.authorization.SetMaxDownloadSize(128 * 1024);
    const fs::path capped = dir.WriteFile("capped.bin", "old");
    EXPECT_THROW(client.files.download("big-2", capped), OpenAIException);
    EXPECT_EQ(ReadFileText(capped), "old");
}
