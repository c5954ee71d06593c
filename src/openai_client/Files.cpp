/*
 * Sends file operations as HTTP requests under /files and turns a download into a local file.
 * Uploads go as a multipart form, and lists, lookups and deletions as requests without a body,
 * through the helpers of Endpoint; download alone sets up its own Session, because it streams the
 * body into an AtomicFileWriter. Each _async method hands its blocking twin to Async.
 */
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
    // The check's result is not used, so it can stop the upload only by throwing, which happens
    // before the form exists.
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
    // Opened before the session is set up, so a target that cannot be written fails without a
    // request being sent.
    if (!writer.Open(target, &error))
        throw exception::OpenAIException(error, exception::E_FILEERROR, kDownloadLocation);

    // A download goes the way every request goes (proxies, their credentials, the connect and
    // idle time-outs, and a whole-request bound only when the caller set one), without a content
    // type. The body goes to disk, so its cap is the download cap, not the reply cap.
    Authorization::RequestSettings settings = authorization.GetRequestSettings();
    netimpl::Session session;
    session.SetUrl(Url(root + "/files/" + EncodePathSegment(file_id) + "/content"));
    session.SetHeader(settings.headers);
    // Moving empties these two fields of the local settings; the lines below read only the others.
    session.SetProxies(std::move(settings.proxies));
    session.SetProxyAuth(std::move(settings.proxy_auth));
    session.SetTimeout(
        Timeout{settings.max_timeout, settings.connect_timeout, settings.idle_timeout, settings.cancel_flag});
    session.SetResponseLimit(ResponseLimit{settings.max_download_size});
    // The callback holds writer by reference; writer is declared before session and so outlives
    // it.
    const Response response = session.PrepareDownload([&writer](std::string_view data) {
        std::string reason;
        if (!writer.Write(data, &reason))
            throw exception::OpenAIException(reason, exception::E_FILEERROR, kDownloadLocation);
    });
    // A 204, for example, returns here without Commit, so what was written never replaces target.
    if (response.status_code != 200)
        return false;
    if (!writer.Commit(&error))
        throw exception::OpenAIException(error, exception::E_FILEERROR, kDownloadLocation);
    return true;
}

std::future<Response> Files::create_async(const std::filesystem::path& file, const std::string& purpose) const&
{
    // The task holds copies of the arguments but only a pointer to this object, so the Files
    // object must still exist when it runs.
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
