#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "openai_client/Export.h"
#include "openai_client/netimpl/Components.h"

namespace aiclient
{
// What a request sends besides its own data: the API key ("Authorization"), the organization
// ("OpenAI-Organization"), proxies with their credentials, the time-out and the most bytes of a
// reply that are taken in.
//
// Every client owns one (OpenAIClient::authorization), which starts as a copy of the process-wide
// default (GetInstance) and is what that client's requests send: a key or organization set on one
// client never leaves with another client's requests. The setters lock, so a client may be set
// up from one thread while another starts its requests.
//
// Setters that take a value refuse an empty one, and the key and organization setters refuse a
// value holding a control character (a byte below 0x20, or 0x7F): it would end the header line and
// start another. Setters from a file take its first line (a trailing carriage return dropped). A
// refused setter returns false and changes nothing.
class AICLIENT_API Authorization
{
public:
    // No bound on a whole request by default: a long answer may take minutes while it keeps
    // arriving. SetMaxTimeout bounds it; 0 is no limit.
    static constexpr int32_t kDefaultMaxTimeout = 0;
    // Making the connection (TCP, proxy, TLS): 30 seconds.
    static constexpr int32_t kDefaultConnectTimeout = 30000;
    // No byte arriving: 10 minutes, since a reply that is not streamed arrives only once it is
    // complete.
    static constexpr int32_t kDefaultIdleTimeout = 600000;
    // The largest reply body a request takes in, collected or streamed: 100 MiB.
    static constexpr uint64_t kDefaultMaxResponseSize = 104857600;

    Authorization() = default;
    Authorization(const Authorization& other);
    Authorization& operator=(const Authorization&) = delete;
    ~Authorization();

    // The process-wide default, made on first use and kept until the process ends.
    static Authorization& GetInstance();

    bool SetKey(std::string_view key);
    bool SetKeyEnv(std::string_view variable);
    bool SetKeyFile(const std::filesystem::path& path);
    bool SetAzureKey(std::string_view key);
    bool SetAzureKeyEnv(std::string_view variable);
    bool SetAzureKeyFile(const std::filesystem::path& path);
    bool SetAzureKeyAD(std::string_view token);
    bool SetAzureKeyEnvAD(std::string_view variable);
    bool SetAzureKeyFileAD(const std::filesystem::path& path);
    bool SetOrganization(std::string_view organization);
    bool SetOrganizationEnv(std::string_view variable);
    bool SetOrganizationFile(const std::filesystem::path& path);

    void SetProxies(const std::initializer_list<std::pair<const std::string, std::string>>& proxies);
    void SetProxies(std::initializer_list<std::pair<const std::string, std::string>>&& proxies);
    void SetProxies(const netimpl::components::Proxies& proxies);
    void SetProxies(netimpl::components::Proxies&& proxies);
    void SetProxyAuth(const netimpl::components::ProxyAuthentication& proxy_auth);
    // The whole request, connection and body together; 0 is no limit.
    void SetMaxTimeout(int32_t milliseconds);
    // 0 leaves each to libcurl's default (300 seconds to connect; no idle limit).
    void SetConnectTimeout(int32_t milliseconds);
    void SetIdleTimeout(int32_t milliseconds);
    // 0 takes in any size.
    void SetMaxResponseSize(uint64_t bytes);
    // The largest file a download writes to disk; 0 (the default) is no limit.
    void SetMaxDownloadSize(uint64_t bytes);
    // A flag another thread sets to end this client's requests: one in flight raises
    // OpenAIException ("Request cancelled") within about a second, and later ones raise it at
    // once while the flag stays set. Each request copies the flag when it starts, as it copies
    // the time-outs; nullptr (the default) is none.
    void SetCancelFlag(std::shared_ptr<const std::atomic<bool>> flag);

    // Copies, taken under the lock.
    netimpl::components::HeaderMap GetHeaders() const;
    netimpl::components::HeaderMap GetAzureHeaders() const;
    netimpl::components::Proxies GetProxies() const;
    netimpl::components::ProxyAuthentication GetProxyAuth() const;
    int32_t GetMaxTimeout() const;
    int32_t GetConnectTimeout() const;
    int32_t GetIdleTimeout() const;
    uint64_t GetMaxResponseSize() const;
    uint64_t GetMaxDownloadSize() const;
    std::shared_ptr<const std::atomic<bool>> GetCancelFlag() const;

    // Everything a request copies, read at once so one request never mixes two settings.
    struct RequestSettings
    {
        netimpl::components::HeaderMap headers;
        netimpl::components::Proxies proxies;
        netimpl::components::ProxyAuthentication proxy_auth;
        int32_t max_timeout = kDefaultMaxTimeout;
        uint64_t max_response_size = kDefaultMaxResponseSize;
        int32_t connect_timeout = kDefaultConnectTimeout;
        int32_t idle_timeout = kDefaultIdleTimeout;
        uint64_t max_download_size = 0;
        std::shared_ptr<const std::atomic<bool>> cancel_flag;
    };
    RequestSettings GetRequestSettings() const;

private:
    enum class KeyHeader
    {
        OpenAI,
        Azure,
        AzureAD,
        Organization,
    };
    bool Store(KeyHeader kind, std::string value);
    bool StoreFromEnv(KeyHeader kind, std::string_view variable);
    bool StoreFromFile(KeyHeader kind, const std::filesystem::path& path);

    mutable std::mutex m_Mutex;
    std::string key;
    std::string organization;
    netimpl::components::HeaderMap azure_headers;
    // What requests copy; its headers are the OpenAI ones.
    RequestSettings settings;
};
} // namespace aiclient
