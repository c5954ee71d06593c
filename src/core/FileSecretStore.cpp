#include "core/FileSecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/AtomicFile.h"
#include "core/JsonFile.h"
#include "core/Logger.h"
#include "core/UniqueFd.h"

namespace fs = std::filesystem;

namespace
{
// A few keys; anything larger is not this program's file.
constexpr size_t kMaxSecretFileBytes = 1024 * 1024;

// Narrows the file to its owner. Looked at through a descriptor opened without following a link
// or waiting on a FIFO, so only a regular file of this name is ever changed.
void NarrowSecretFileMode(const fs::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st
    {
    };
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return;
    if (::fchmod(fd.Get(), 0600) == 0)
        Logger::Instance().Warn("Secret file " + file.string() +
                                " was readable by others; it is now readable only by you");
}

// The file lives where the store was told: a link there is neither read nor written through,
// and every save leaves a file only its owner can read.
AtomicWriteOptions SecretFileWrite()
{
    AtomicWriteOptions options;
    options.links = FileLinks::Refuse;
    options.mode = 0600;
    return options;
}
} // namespace

FileSecretStore::FileSecretStore(fs::path file) : m_File(std::move(file)) {}

std::map<std::string, std::string> FileSecretStore::ReadEntries()
{
    std::map<std::string, std::string> entries;
    NarrowSecretFileMode(m_File);
    nlohmann::json document;
    std::string reason;
    bool notFound = false;
    if (!ReadJsonFile(m_File, kMaxSecretFileBytes, document, &reason, &notFound, JsonFileText::Whole,
                      FileLinks::Refuse))
    {
        if (!notFound)
            Logger::Instance().Warn("Cannot read the secret file " + m_File.string() + ": " + reason);
        return entries;
    }
    if (!document.is_object())
    {
        Logger::Instance().Warn("The secret file " + m_File.string() + " is not a JSON object; it is ignored");
        return entries;
    }
    for (const auto& [name, value] : document.items())
        if (value.is_string())
            entries[name] = value.get<std::string>();
    return entries;
}

bool FileSecretStore::WriteEntries(const std::map<std::string, std::string>& entries, std::string* error)
{
    std::error_code ec;
    if (m_File.has_parent_path())
        fs::create_directories(m_File.parent_path(), ec);
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, value] : entries)
        document[name] = value;
    // The temporary file is 0600 from its creation, so the secret is never readable by others, not
    // even briefly; the name appears only with the whole content.
    return WriteFileAtomically(m_File, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), error,
                               nullptr, SecretFileWrite());
}

std::optional<std::string> FileSecretStore::Get(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto entries = ReadEntries();
    auto it = entries.find(name);
    if (it == entries.end())
        return std::nullopt;
    return it->second;
}

bool FileSecretStore::Set(const std::string& name, const std::string& value, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto entries = ReadEntries();
    entries[name] = value;
    return WriteEntries(entries, error);
}

bool FileSecretStore::Erase(const std::string& name, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto entries = ReadEntries();
    if (entries.erase(name) == 0)
        return true;
    return WriteEntries(entries, error);
}
