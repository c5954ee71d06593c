#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "openai_client/Export.h"

// The pieces one request is assembled from: what the endpoints hand to the transport.
namespace aiclient::netimpl::components
{
template <class Derived>
class StringHolder
{
public:
    StringHolder() = default;
    explicit StringHolder(std::string text) : m_Text(std::move(text)) {}
    virtual ~StringHolder() = default;

    const std::string& str() const { return m_Text; }
    std::string& str() { return m_Text; }

private:
    std::string m_Text;
};

class Url : public StringHolder<Url>
{
public:
    using StringHolder<Url>::StringHolder;
};

class Body : public StringHolder<Body>
{
public:
    using StringHolder<Body>::StringHolder;
};

// Orders header names byte by byte after lower-casing ASCII letters, so names that differ only in
// case are one entry.
struct AICLIENT_API CaseInsensitiveCompare
{
    bool operator()(const std::string& a, const std::string& b) const noexcept;
};

using HeaderMap = std::map<std::string, std::string, CaseInsensitiveCompare>;

// Proxy URL per URL scheme ("http", "https"), or under "socket5_hostname" for a SOCKS5 proxy that
// resolves host names itself and serves every scheme.
using Proxies = std::map<std::string, std::string>;

// A user name and password; both are overwritten with zero bytes before their memory is released.
class AICLIENT_API EncodedAuthentication
{
public:
    EncodedAuthentication() = default;
    EncodedAuthentication(std::string username, std::string password);
    EncodedAuthentication(const EncodedAuthentication&) = default;
    EncodedAuthentication& operator=(const EncodedAuthentication& other);
    virtual ~EncodedAuthentication();

    std::string username;
    std::string password;
};

using ProxyAuthentication = std::map<std::string, EncodedAuthentication>;

// The caller's receiver of a response body, chunk by chunk; returning false stops the transfer.
struct WriteCallback
{
    int64_t userdata = 0;
    std::function<bool(std::string data, int64_t userdata)> callback;
};

// How long a transfer may take: milliseconds bounds the whole request (0: no bound); connect
// bounds making the connection, idle the time without a byte arriving (0: libcurl's defaults).
// cancel, when set, ends the transfer soon after another thread sets it.
struct Timeout
{
    int64_t milliseconds = 0;
    int64_t connect_milliseconds = 0;
    int64_t idle_milliseconds = 0;
    std::shared_ptr<const std::atomic<bool>> cancel{};
};

// The most bytes of a body the transport collects (or writes to a download) before it gives up.
struct ResponseLimit
{
    uint64_t bytes = 0;
};

struct File
{
    std::string path;
    // When empty, the last component of path is announced as the file name.
    std::string file_name;
};

// One form field: a file list (is_file), a buffer announced under the file name value (is_buffer),
// or else the text value.
struct Part
{
    std::string name;
    std::string value;
    std::string content_type;
    const char* buffer = nullptr;
    int32_t buffer_length = 0;
    bool is_file = false;
    bool is_buffer = false;
    std::vector<File> file_list;
};

using Multipart = std::vector<Part>;

// Overwrites the text's bytes with zeros before its memory is let go.
void Wipe(std::string& text);

// The text form fields and one file field the endpoints build.
Part TextPart(std::string name, std::string value);
Part FilePart(std::string name, std::string path);
} // namespace aiclient::netimpl::components
