#include "openai_client/Files.h"

#include "core/AtomicFile.h"
#include "openai_client/OpenAIException.h"
#include "openai_client/netimpl/Request.h"
#include "openai_client/netimpl/Session.h"

namespace aiclient
{
using namespace netimpl::components;

namespace
{
constexpr const char* kDownloadLocation = "aiclient::Files::download(...)";
}

Response Files::create(const std::filesystem::path& file, const std::string& purpose) const&
{
    CheckUploadFile(file, "aiclient::Files::create(...)");
    Multipart form;
    form.push_back(TextPart("purpose", purpose));
    form.push_back(FilePart("file", file.string()));
    return SendForm("/files", std::move(form));
}

Response Files::list() const& { return SendWithoutBody(netimpl::HttpGet, "/files"); }

Response Files::retrieve(const std::string& file_id) const&
{
    return SendWithoutBody(netimpl::HttpGet, "/files/" + EncodePathSegment(file_id));
}

Response Files::remove(const std::string& file_id) const&
{
    return SendWithoutBody(netimpl::HttpDelete, "/files/" + EncodePathSegment(file_id));
}

bool Files::download(const std::string& file_id, const std::filesystem::path& target) const&
{
    AtomicFileWriter writer;
    std::string error;
    if (!writer.Open(target, &error))
        throw exception::OpenAIException(error, exception::E_FILEERROR, kDownloadLocation);

    // Only the credentials go with a download: no content type, and it runs without the time-out
    // (a large file may take longer than a request) and without the configured proxies.
    netimpl::Session session;
    session.SetUrl(Url(root + "/files/" + EncodePathSegment(file_id) + "/content"));
    session.SetHeader(authorization.GetHeaders());
    session.SetResponseLimit(ResponseLimit{authorization.GetMaxResponseSize()});
    const Response response = session.PrepareDownload([&writer](std::string_view data) {
        std::string reason;
        if (!writer.Write(data, &reason))
            throw exception::OpenAIException(reason, exception::E_FILEERROR, kDownloadLocation);
    });
    if (response.status_code != 200)
        return false;
    if (!writer.Commit(&error))
        throw exception::OpenAIException(error, exception::E_FILEERROR, kDownloadLocation);
    return true;
}

std::future<Response> Files::create_async(const std::filesystem::path& file, const std::string& purpose) const&
{
    return Async([this, file, purpose] { return create(file, purpose); });
}

std::future<Response> Files::list_async() const&
{
    return Async([this] { return list(); });
}

std::future<Response> Files::retrieve_async(const std::string& file_id) const&
{
    return Async([this, file_id] { return retrieve(file_id); });
}

std::future<Response> Files::remove_async(const std::string& file_id) const&
{
    return Async([this, file_id] { return remove(file_id); });
}

std::future<bool> Files::download_async(const std::string& file_id, const std::filesystem::path& target) const&
{
    return Async([this, file_id, target] { return download(file_id, target); });
}
} // namespace aiclient
