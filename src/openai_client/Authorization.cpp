/*
 * Holds the keys, organization and transfer settings that requests are sent with, guarded by one
 * mutex. The key and organization setters, whether given a value, an environment variable or a
 * file, all end in Store, which checks the text and rebuilds the matching header. OpenAI headers
 * live inside the settings that GetRequestSettings copies in one go, whereas Azure headers are
 * kept apart and have their own getter. The remaining setters and getters each move a single field
 * under the lock.
 */
#include "openai_client/Authorization.h"

#include <algorithm>
#include <cstdlib>

#include "core/LockedAccess.h"
#include "core/RegularFile.h"
#include "openai_client/FileCheck.h"

namespace aiclient
{
using netimpl::components::Wipe;

namespace
{
// A key file holds one line; anything larger is not a key file.
constexpr size_t kMaxKeyFileBytes = 1024 * 1024;

// The cast matters where char is signed: a byte such as 0xC3 would be negative there, count as
// below 0x20 and get UTF-8 text refused.
bool HasControlCharacter(std::string_view value)
{
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool ReadFirstLine(const std::filesystem::path& path, std::string& line)
{
    std::string content;
    if (!IsNonEmptyRegularFile(path) || !ReadRegularFile(path, kMaxKeyFileBytes, content))
        return false;
    // Without a newline, find gives npos and substr takes the whole content. For "abc\r\ndef" this
    // leaves "abc\r", and the step below trims it to "abc".
    line = content.substr(0, content.find('\n'));
    // The same line a text-mode read gives on systems whose files end lines with "\r\n".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
} // namespace

// Members are assigned in the body, not in an initializer list, so that the other object's lock is
// held for all of them. The mutex is not copied: the new object starts with its own, and later
// changes to either one do not reach the other.
Authorization::Authorization(const Authorization& other)
{
    std::lock_guard<std::mutex> lock(other.m_Mutex);
    key = other.key;
    organization = other.organization;
    azure_headers = other.azure_headers;
    settings = other.settings;
}

// The body runs before the members are destroyed, so the strings are still intact when they are
// passed to Wipe.
Authorization::~Authorization()
{
    Wipe(key);
    for (auto& [name, value] : settings.headers)
        Wipe(value);
    for (auto& [name, value] : azure_headers)
        Wipe(value);
}

Authorization& Authorization::GetInstance()
{
    // A local static is initialized once even if several threads arrive together.
    static Authorization instance;
    return instance;
}

// Takes the value as its own copy, so it can be wiped on both ways out without touching the
// caller's string. The check comes before the lock and before any change, which is why a refused
// value leaves the old key and header in place.
bool Authorization::Store(KeyHeader kind, std::string value)
{
    // A line break would end the header and start one of the sender's choosing.
    if (HasControlCharacter(value))
    {
        Wipe(value);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    switch (kind)
    {
    case KeyHeader::OpenAI:
        key = value;
        // Erased first because emplace does not overwrite an existing entry; without this the old
        // key would still be sent.
        settings.headers.erase("Authorization");
        settings.headers.emplace("Authorization", "Bearer " + value);
        break;
    case KeyHeader::Azure:
        key = value;
        // A plain Azure key and an Azure AD token use different header names, so erasing one name
        // would not be enough: clearing the map ensures that only the kind set last remains. The
        // OpenAI header in settings is left as it was.
        azure_headers.clear();
        azure_headers.emplace("api-key", value);
        break;
    case KeyHeader::AzureAD:
        key = value;
        azure_headers.clear();
        azure_headers.emplace("Authorization", "Bearer " + value);
        break;
    case KeyHeader::Organization:
        organization = value;
        settings.headers.erase("OpenAI-Organization");
        settings.headers.emplace("OpenAI-Organization", value);
        break;
    }
    Wipe(value);
    return true;
}

// Returns false for an empty name, an unset variable or a value that Store refuses. The name is
// copied to a std::string because getenv needs a terminating null, which a string_view does not
// promise.
bool Authorization::StoreFromEnv(KeyHeader kind, std::string_view variable)
{
    if (variable.empty())
        return false;
    // A variable that is set but empty is taken as it is.
    const char* value = std::getenv(std::string(variable).c_str());
    return value != nullptr && Store(kind, value);
}

bool Authorization::StoreFromFile(KeyHeader kind, const std::filesystem::path& path)
{
    std::string line;
    // The file is read before Store takes the lock, so a slow disk does not hold up requests
    // copying their settings.
    return ReadFirstLine(path, line) && Store(kind, std::move(line));
}

bool Authorization::SetKey(std::string_view value)
{
    return !value.empty() && Store(KeyHeader::OpenAI, std::string(value));
}

bool Authorization::SetKeyEnv(std::string_view variable) { return StoreFromEnv(KeyHeader::OpenAI, variable); }

bool Authorization::SetKeyFile(const std::filesystem::path& path) { return StoreFromFile(KeyHeader::OpenAI, path); }

bool Authorization::SetAzureKey(std::string_view value)
{
    return !value.empty() && Store(KeyHeader::Azure, std::string(value));
}

bool Authorization::SetAzureKeyEnv(std::string_view variable) { return StoreFromEnv(KeyHeader::Azure, variable); }

bool Authorization::SetAzureKeyFile(const std::filesystem::path& path) { return StoreFromFile(KeyHeader::Azure, path); }

bool Authorization::SetAzureKeyAD(std::string_view token)
{
    return !token.empty() && Store(KeyHeader::AzureAD, std::string(token));
}

bool Authorization::SetAzureKeyEnvAD(std::string_view variable) { return StoreFromEnv(KeyHeader::AzureAD, variable); }

bool Authorization::SetAzureKeyFileAD(const std::filesystem::path& path)
{
    return StoreFromFile(KeyHeader::AzureAD, path);
}

bool Authorization::SetOrganization(std::string_view value)
{
    return !value.empty() && Store(KeyHeader::Organization, std::string(value));
}

bool Authorization::SetOrganizationEnv(std::string_view variable)
{
    return StoreFromEnv(KeyHeader::Organization, variable);
}

bool Authorization::SetOrganizationFile(const std::filesystem::path& path)
{
    return StoreFromFile(KeyHeader::Organization, path);
}

void Authorization::SetProxies(const std::initializer_list<std::pair<const std::string, std::string>>& list)
{
    // Builds a temporary Proxies, which selects the rvalue overload, the one place that writes the
    // field.
    SetProxies(netimpl::components::Proxies(list));
}

void Authorization::SetProxies(std::initializer_list<std::pair<const std::string, std::string>>&& list)
{
    SetProxies(netimpl::components::Proxies(list));
}

void Authorization::SetProxies(const netimpl::components::Proxies& value)
{
    // The explicit copy is what selects the rvalue overload; passing the value as it is would call
    // this same function without end.
    SetProxies(netimpl::components::Proxies(value));
}

void Authorization::SetProxies(netimpl::components::Proxies&& value)
{
    WriteLocked(m_Mutex, settings.proxies, std::move(value));
}

void Authorization::SetProxyAuth(const netimpl::components::ProxyAuthentication& value)
{
    WriteLocked(m_Mutex, settings.proxy_auth, value);
}

void Authorization::SetMaxTimeout(int32_t milliseconds) { WriteLocked(m_Mutex, settings.max_timeout, milliseconds); }

void Authorization::SetConnectTimeout(int32_t milliseconds)
{
    WriteLocked(m_Mutex, settings.connect_timeout, milliseconds);
}

void Authorization::SetIdleTimeout(int32_t milliseconds) { WriteLocked(m_Mutex, settings.idle_timeout, milliseconds); }

void Authorization::SetMaxResponseSize(uint64_t bytes) { WriteLocked(m_Mutex, settings.max_response_size, bytes); }

void Authorization::SetMaxDownloadSize(uint64_t bytes) { WriteLocked(m_Mutex, settings.max_download_size, bytes); }

void Authorization::SetCancelFlag(std::shared_ptr<const std::atomic<bool>> flag)
{
    WriteLocked(m_Mutex, settings.cancel_flag, std::move(flag));
}

std::shared_ptr<const std::atomic<bool>> Authorization::GetCancelFlag() const
{
    // The returned pointer shares ownership, so the flag stays valid for its holder even if
    // another is set meanwhile.
    return ReadLocked(m_Mutex, settings.cancel_flag);
}

netimpl::components::HeaderMap Authorization::GetHeaders() const { return ReadLocked(m_Mutex, settings.headers); }

netimpl::components::HeaderMap Authorization::GetAzureHeaders() const { return ReadLocked(m_Mutex, azure_headers); }

netimpl::components::Proxies Authorization::GetProxies() const { return ReadLocked(m_Mutex, settings.proxies); }

netimpl::components::ProxyAuthentication Authorization::GetProxyAuth() const
{
    return ReadLocked(m_Mutex, settings.proxy_auth);
}

int32_t Authorization::GetMaxTimeout() const { return ReadLocked(m_Mutex, settings.max_timeout); }

int32_t Authorization::GetConnectTimeout() const { return ReadLocked(m_Mutex, settings.connect_timeout); }

int32_t Authorization::GetIdleTimeout() const { return ReadLocked(m_Mutex, settings.idle_timeout); }

uint64_t Authorization::GetMaxResponseSize() const { return ReadLocked(m_Mutex, settings.max_response_size); }

uint64_t Authorization::GetMaxDownloadSize() const { return ReadLocked(m_Mutex, settings.max_download_size); }

Authorization::RequestSettings Authorization::GetRequestSettings() const
{
    // One lock spans the whole copy, and it is released only after the returned object has been
    // built. Calling the single getters in turn would let a setter slip in between them.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return settings;
}
} // namespace aiclient
