#pragma once

#include <filesystem>
#include <future>
#include <string>

#include "openai_client/Endpoint.h"

namespace aiclient
{
// Files stored with the API: upload, list, look up, delete, and download into a local file.
// Ids are sent as one path segment, percent-encoded.
class AICLIENT_API Files : public Endpoint
{
public:
    using Endpoint::Endpoint;

    Response create(const std::filesystem::path& file, const std::string& purpose) const&;
    Response list() const&;
    Response retrieve(const std::string& file_id) const&;
    Response remove(const std::string& file_id) const&;
    // Writes the file's content to target: true for status 200; false for another success status,
    // which leaves target as it was. The content goes to a temporary file beside target that
    // replaces it only when the whole body arrived with status 200, so a failed or refused download
    // never leaves a partial file and keeps what target held. A target that cannot be written
    // raises OpenAIException (E_FILEERROR). The download goes through the client's proxies with
    // their credentials and its connect and idle time-outs; its size is bounded by
    // SetMaxDownloadSize (none by default), not by the reply cap.
    bool download(const std::string& file_id, const std::filesystem::path& target) const&;

    std::future<Response> create_async(const std::filesystem::path& file, const std::string& purpose) const&;
    std::future<Response> list_async() const&;
    std::future<Response> retrieve_async(const std::string& file_id) const&;
    std::future<Response> remove_async(const std::string& file_id) const&;
    std::future<bool> download_async(const std::string& file_id, const std::filesystem::path& target) const&;
};
} // namespace aiclient
