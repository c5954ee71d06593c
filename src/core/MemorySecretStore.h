#pragma once

#include <map>
#include <mutex>

#include "core/SecretStore.h"

// Secrets held in memory only: for tests, and for a program that must not keep them.
class MemorySecretStore : public SecretStore
{
public:
    std::optional<std::string> Get(const std::string& name) override;
    bool Set(const std::string& name, const std::string& value, std::string* error = nullptr) override;
    bool Erase(const std::string& name, std::string* error = nullptr) override;
    std::string Describe() const override { return "memory"; }

private:
    std::mutex m_Mutex;
    std::map<std::string, std::string> m_Values;
};
