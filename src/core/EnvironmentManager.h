#pragma once

#include "core/EnvFile.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// Turns a VESK_ENV value into "prod", "dev" or "stage", or into the empty text when the value
// is not one of the recognised spellings (compared without regard to ASCII case).
std::string NormalizeEnvironmentName(const std::string& value);

// A thread-safe store of named text variables, filled from .env files. The flow executor owns
// one (the flow environment), the application another that only the settings dialog and plugins
// edit.
class EnvironmentManager
{
public:
    EnvironmentManager() = default;
    EnvironmentManager(const EnvironmentManager&) = delete;
    EnvironmentManager& operator=(const EnvironmentManager&) = delete;

    std::string Get(const std::string& name, const std::string& defaultValue = "") const;
    std::map<std::string, std::string> GetAll() const;
    bool Has(const std::string& name) const;
    void Set(const std::string& name, const std::string& value);
    bool Remove(const std::string& name);

    // Empties the store and loads the .env files of the base directory and then of the flow
    // directory (may be empty). True when at least one file was loaded. A file-system error
    // other than absence while probing a candidate is thrown as std::filesystem::filesystem_error.
    bool LoadEnvironment(const std::string& baseDirectory, const std::string& flowDirectory);

    // Adds the variables of one file to the store without emptying it. True when it was read.
    // Only a regular file (links followed) of at most kMaxFileBytes is read. A value is expanded
    // to at most kMaxValueBytes, and no further than the values of the store stay within kMaxStoreBytes;
    // a value cut short is logged with its file and line.
    bool LoadFile(const std::string& path);

    static constexpr size_t kMaxFileBytes = EnvFile::kMaxFileBytes;
    static constexpr size_t kMaxValueBytes = 64 * 1024;
    static constexpr size_t kMaxStoreBytes = 1024 * 1024;

    // Whether loading the value from a file would replace a part of it: "$" before a name or "${"
    // before a "}". No quoting keeps such a value as written.
    static bool HoldsReference(const std::string& value);

    // Whether references inside .env files may read the process environment. Mirrors the
    // EnvAccess setting; off by default so a flow never sees process variables unasked.
    void SetEnvAccess(bool enabled) { m_EnvAccess.store(enabled, std::memory_order_relaxed); }
    bool GetEnvAccess() const { return m_EnvAccess.load(std::memory_order_relaxed); }

private:
    // Expands references in one value to at most maxBytes; cut tells whether it was cut short.
    std::string ExpandLocked(const std::string& value, size_t maxBytes, bool& cut) const;
    static std::string ExpandReferences(const std::string& value, size_t maxBytes, bool& cut,
                                        const std::function<std::string(const std::string&)>& lookup);
    // The length of a stored value; the values together count towards the store's cap.
    size_t StoredSizeLocked(const std::string& name) const;
    void StoreLocked(const std::string& name, std::string value);
    std::string LookupLocked(const std::string& name) const;
    bool LoadFirstCandidate(const std::string& directory, const std::string& environmentName);

    mutable std::mutex m_Mutex;
    std::map<std::string, std::string> m_Variables;
    size_t m_StoredBytes = 0;
    std::atomic<bool> m_EnvAccess{false};
};
