#pragma once

#include "core/SecretStore.h"

// Secrets in the desktop's keyring through the Secret Service (libsecret), under this program's
// own schema with the entry's name as its one attribute.
class SecretServiceStore : public SecretStore
{
public:
    // Whether a Secret Service answers on the session bus. Without a session bus address nothing
    // is tried, so a headless machine never starts a bus of its own.
    static bool IsAvailable(std::string* reason = nullptr);

    std::optional<std::string> Get(const std::string& name) override;
    bool Set(const std::string& name, const std::string& value, std::string* error = nullptr) override;
    bool Erase(const std::string& name, std::string* error = nullptr) override;
    std::string Describe() const override { return "Secret Service"; }
};
