/*
 * Streams the body of a URL into a file under the flow's base directory and reports the outcome on
 * the node's pins. Execute checks the inputs and the target, then shares one Sink with two libcurl
 * callbacks: WriteToFile counts and stores each chunk, StopWhenAsked ends the transfer when the
 * run is stopping. Afterwards Execute looks at the Sink as well as the curl code, because a
 * refused chunk reaches libcurl only as a general write error. Commit comes last, so a failed
 * transfer does not replace the target.
 */
#include "nodes/openai/DownloadImageNodeType.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "core/AtomicFile.h"
#include "engine/FlowExecutor.h"
#include "engine/FlowStore.h"
#include "engine/NodeExecutionContext.h"
#include "engine/PathSandbox.h"
#include "nodes/openai/OpenAIValidation.h"
#include "openai_client/netimpl/CurlLibrary.h"

namespace
{
using aiclient::netimpl::CurlLibrary;

// State of one transfer. It lives on Execute's stack, which works because easy_perform blocks
// until the callbacks are done.
struct Sink
{
    const FlowExecutor* executor = nullptr; // asked whether the run is stopping
    AtomicFileWriter file;
    uint64_t received = 0;
    uint64_t cap = 0;
    bool overCap = false;
    std::string writeError;
};

// libcurl ends the transfer with a write error when the returned count differs from the bytes it
// handed over, so 0 means refusal here.
size_t WriteToFile(char* data, size_t size, size_t count, void* user)
{
    Sink& sink = *static_cast<Sink*>(user);
    const size_t bytes = size * count;
    // Counted before the test, so the refused chunk is included: with a cap of 100, chunks of 60
    // and 50 give 110, the second is not written, and the message reports 110. Exactly 100 still
    // passes.
    sink.received += bytes;
    if (sink.received > sink.cap)
    {
        sink.overCap = true;
        return 0; // ends the transfer
    }
    if (!sink.file.Write(std::string_view(data, bytes), &sink.writeError))
        return 0;
    return bytes;
}

// Polled by libcurl about once a second at least: ends the transfer when the run is stopping.
int StopWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const Sink& sink = *static_cast<const Sink*>(user);
    // Any value but 0 makes easy_perform return CURLE_ABORTED_BY_CALLBACK; without an executor the
    // transfer is not stopped from here.
    return sink.executor && sink.executor->StopRequested() ? 1 : 0;
}

// Owns the curl handle, so that every return and exception in Execute releases it. Copying is
// deleted because two owners would clean up the same handle twice. The handle can be null, which
// the caller has to check.
struct EasyHandle
{
    explicit EasyHandle(const CurlLibrary& library) : curl(library), handle(library.easy_init()) {}
    ~EasyHandle()
    {
        if (handle)
            curl.easy_cleanup(handle);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    const CurlLibrary& curl;
    CURL* handle;
};
} // namespace

NodeDefinition DownloadImageNodeType::Definition()
{
    return {.type = "OpenAI_DownloadImage",
            .name = "Download Generated Image",
            .category = "OpenAI/Images",
            .inputs = {{"ImageUrl", "string"}, {"SavePath", "string"}},
            .outputs = {{"Success", "boolean"}, {"SavedPath", "string"}, {"ErrorMessage", "string"}},
            .executionInputs = {{"Execute", "exec"}},
            .executionOutputs = {{"Success", "exec"}, {"Failed", "exec"}},
            .color = {200, 100, 150}};
}

bool DownloadImageNodeType::Execute(const NodeExecutionContext& context)
{
    if (!HasContext(context, true))
        return Fail(context, "Invalid context");
    const std::string url = context.GetInput("ImageUrl", "");
    const std::string savePath = context.GetInput("SavePath", "");
    if (url.empty() || savePath.empty())
        return Fail(context, "ImageUrl and SavePath are required");
    try
    {
        std::string error;
        if (!ValidateUrl(url, error) || !ValidateStringLength(url, 2048, "ImageUrl", error, false))
            return Fail(context, error);
        const std::string base = FileBase(context);
        std::string resolved;
        if (!ValidateFilePath(savePath, base, resolved, error))
            return Fail(context, error);
        // A download over flow.json or a record would break the flow's next run: refused before
        // any directory is made for it, and again once the directories exist.
        if (IsEngineOwnedTarget(context, resolved))
            return Fail(context, FlowStore::kEngineOwnedFileMessage);
        // Creates the missing directories and checks the path again once they exist.
        std::string checked;
        if (!ResolveSandboxedPathForWriting(savePath, base, checked, error))
            return Fail(context, "Path escapes allowed directory (symlink or canonical path check failed)");
        if (IsEngineOwnedTarget(context, resolved))
            return Fail(context, FlowStore::kEngineOwnedFileMessage);
        // This overload throws on a filesystem error, which the catch below turns into a failure
        // of the node.
        if (std::filesystem::is_directory(resolved))
            return Fail(context, "Failed to open file for writing: " + resolved);

        const CurlLibrary& curl = CurlLibrary::Get();
        // Must come before EasyHandle, whose constructor already calls through the library's
        // function table.
        if (!curl.loaded)
            return Fail(context, "Failed to initialize curl: " + curl.error);
        EasyHandle easy(curl);
        if (!easy.handle)
            return Fail(context, "Failed to initialize curl");

        Sink sink;
        sink.cap = GetMaxSizeForKind("download");
        sink.executor = context.executor;
        // Opened before the request, so a target that cannot be written costs no transfer.
        if (!sink.file.Open(resolved, &sink.writeError))
            return Fail(context, "Failed to open file for writing: " + resolved);

        CURL* handle = easy.handle;
        curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl.easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
        curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl.easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects have a protocol list of their own in libcurl; without this line its default,
        // which also admits ftp, would apply to them.
        curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
        // Refuses early when the server announces a larger size. A body of unannounced length is
        // caught by the count in WriteToFile.
        curl.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
        // Keeps libcurl from using signals for its timeouts, which is unsuitable in a process with
        // several threads.
        curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenAsked);
        curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
        // Progress calls are off by default; without this StopWhenAsked would not run.
        curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        const CURLcode code = curl.easy_perform(handle);
        long status = 0;
        curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

        // The specific causes are tested before the general curl code, which would otherwise hide
        // them behind libcurl's own text.
        if (sink.overCap)
            return Fail(context, "Downloaded image size (" + std::to_string(sink.received) +
                                     " bytes) exceeds maximum allowed size (" + std::to_string(sink.cap) + " bytes)");
        if (code == CURLE_ABORTED_BY_CALLBACK)
            return Fail(context, "Download stopped: the run was asked to stop");
        if (!sink.writeError.empty())
            return Fail(context, "Failed to write image data to file: " + sink.writeError);
        if (code != CURLE_OK)
            return Fail(context, "Failed to download image: " + std::string(curl.easy_strerror(code)));
        // libcurl returns CURLE_OK for an answer such as 404, whose error page is by now in the
        // temporary file; this test keeps it from becoming the image.
        if (status < 200 || status > 299)
            return Fail(context, "Failed to download image: HTTP status " + std::to_string(status));
        // A success status with no body would otherwise replace the target with an empty file.
        if (sink.received == 0)
            return Fail(context, "Downloaded image data is empty");
        if (!sink.file.Commit(&sink.writeError))
            return Fail(context, "Failed to write image data to file: " + sink.writeError);
        return Succeed(context, {{"Success", "true"}, {"SavedPath", resolved}});
    }
    catch (const std::exception& e)
    {
        return Fail(context, std::string("Error: ") + e.what());
    }
}
