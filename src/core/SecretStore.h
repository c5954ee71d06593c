#pragma once

#include <memory>
#include <optional>
#include <string>

// A place for secrets the user types (the assistant's API key), kept out of vesk.ini and the logs.
// Entries are named; values are opaque text. Every implementation is safe to call from any thread.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The value stored under the name; nothing when there is no such entry or it cannot be read.
    virtual std::optional<std::string> Get(const std::string& name) = 0;
    // Stores the value, replacing any earlier one. False (with a reason) when it could not be kept.
    virtual bool Set(const std::string& name, const std::string& value, std::string* error = nullptr) = 0;
    // Removes the entry; true also when there was none.
    virtual bool Erase(const std::string& name, std::string* error = nullptr) = 0;
    // Where the secrets live, for log lines ("Secret Service", or the file's path).
    virtual std::string Describe() const = 0;
};

// The user's store: the desktop's Secret Service when a session bus offers one, otherwise a file
// readable only by the user under the cache directory (a warning says so in the log).
std::unique_ptr<SecretStore> OpenSecretStore(const std::string& cacheDirectory);
