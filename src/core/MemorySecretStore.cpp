/*
 * Keeps name-to-value pairs in a map that each operation reads or changes under one mutex, so
 * threads cannot interleave inside it.
 */
#include "core/MemorySecretStore.h"

std::optional<std::string> MemorySecretStore::Get(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Values.find(name);
    if (it == m_Values.end())
        return std::nullopt;
    return it->second;
}

bool MemorySecretStore::Set(const std::string& name, const std::string& value, std::string*)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Values[name] = value;
    return true;
}

bool MemorySecretStore::Erase(const std::string& name, std::string*)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Erasing an absent name changes nothing and still counts as success.
    m_Values.erase(name);
    return true;
}
