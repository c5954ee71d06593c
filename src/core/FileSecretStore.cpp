#include "core/FileSecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/UniqueFd.h"

namespace fs = std::filesystem;

namespace
{
// A few keys; anything larger is not this program's file.
constexpr size_t kMaxSecretFileBytes = 1024 * 1024;

// Narrows the file to its owner. Every later write keeps the mode the target has.
void NarrowSecretFileMode(const fs::path& file)
{
    struct stat st
    {
    };
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 077) == 0)
        return;
    if (::chmod(file.c_str(), 0600) == 0)
        Logger::Instance().Warn("Secret file " + file.string() +
                                " was readable by others; it is now readable only by you");
}
} // namespace

FileSecretStore::FileSecretStore(fs::path file) : m_File(std::move(file)) {}

std::map<std::string, std::string> FileSecretStore::ReadEntries()
{
    std::map<std::string, std::string> entries;
    NarrowSecretFileMode(m_File);
    std::string content;
    std::string reason;
    bool notFound = false;
    if (!ReadRegularFile(m_File, kMaxSecretFileBytes, content, &reason, &notFound))
    {
        if (!notFound)
            Logger::Instance().Warn("Cannot read the secret file " + m_File.string() + ": " + reason);
        return entries;
    }
    const nlohmann::json document = nlohmann::json::parse(content, nullptr, false);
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
    // The target exists with mode 0600 before the content is written: the atomic write gives its
    // temporary file the target's mode, so the secret is never readable by others, not even briefly.
    {
        UniqueFd fd(::open(m_File.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.Valid() || ::fchmod(fd.Get(), 0600) != 0)
        {
            if (error)
                *error = "cannot create " + m_File.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, value] : entries)
        document[name] = value;
    return WriteFileAtomically(m_File, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), error);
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
