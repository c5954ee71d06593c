#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include "core/SecretStore.h"

// Secrets in one JSON file that only its owner may read or write (mode 0600, in a directory the
// caller owns). Used where no Secret Service runs. A file found with wider permissions is narrowed
// before it is read. A symbolic link in the file's place is neither read nor written through (a
// save is refused with the reason), and anything else there that is no regular file is replaced.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(std::filesystem::path file);

    std::optional<std::string> Get(const std::string& name) override;
    bool Set(const std::string& name, const std::string& value, std::string* error = nullptr) override;
    bool Erase(const std::string& name, std::string* error = nullptr) override;
    std::string Describe() const override { return m_File.string(); }

    const std::filesystem::path& File() const { return m_File; }

private:
    // The entries as the file holds them now; empty when there is no file or it cannot be used.
    std::map<std::string, std::string> ReadEntries();
    bool WriteEntries(const std::map<std::string, std::string>& entries, std::string* error);

    std::filesystem::path m_File;
    std::mutex m_Mutex;
};
