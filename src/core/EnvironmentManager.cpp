/*
 * Fills a locked name-to-text map from .env files and expands "$NAME" and "${NAME}" references as
 * each line is read. LoadEnvironment picks the files, LoadFile turns one file into stored
 * variables, and ExpandReferences does the substitution through a lookup callback. A reference
 * therefore sees what earlier lines and earlier files stored. Methods ending in Locked expect the
 * caller to hold m_Mutex, which is not recursive, so they must not call the public accessors.
 * m_StoredBytes has to equal the summed length of the stored values, because the store's cap is
 * computed from it.
 */
#include "core/EnvironmentManager.h"

#include "core/EnvFile.h"
#include "core/LockedAccess.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/TextCase.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// ASCII only, and a digit may come first, so "$5" counts as a reference to the name "5".
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::string NormalizeEnvironmentName(const std::string& value)
{
    const std::string lower = ToLowerAscii(value);
    if (lower == "prod" || lower == "production")
        return "prod";
    if (lower == "dev" || lower == "develop" || lower == "development")
        return "dev";
    if (lower == "stage" || lower == "staging")
        return "stage";
    return "";
}

std::string EnvironmentManager::Get(const std::string& name, const std::string& defaultValue) const
{
    // The value is returned as a copy, so it stays valid after another thread changes the store.
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Variables.find(name);
    return it == m_Variables.end() ? defaultValue : it->second;
}

std::map<std::string, std::string> EnvironmentManager::GetAll() const { return ReadLocked(m_Mutex, m_Variables); }

bool EnvironmentManager::Has(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Variables.count(name) != 0;
}

void EnvironmentManager::Set(const std::string& name, const std::string& value)
{
    // No size cap applies here; only values loaded from files are limited.
    std::lock_guard<std::mutex> lock(m_Mutex);
    StoreLocked(name, value);
}

bool EnvironmentManager::Remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Must come before the erase, while the old length can still be looked up. An absent name
    // subtracts 0.
    m_StoredBytes -= StoredSizeLocked(name);
    return m_Variables.erase(name) != 0;
}

bool EnvironmentManager::LoadEnvironment(const std::string& baseDirectory, const std::string& flowDirectory)
{
    std::string environmentName;
    const char* requested = std::getenv("VESK_ENV");
    // An empty VESK_ENV counts as unset and gives no warning. An unrecognised one is reported, and
    // the empty name then leaves just ".env" to be tried.
    if (requested && *requested)
    {
        environmentName = NormalizeEnvironmentName(requested);
        if (environmentName.empty())
        {
            Logger::Instance().Log(LogLevelWarn, std::string("Invalid VESK_ENV value: '") + requested +
                                                     "'. Valid values: prod/production, dev/develop/development, "
                                                     "stage. Ignoring VESK_ENV.");
        }
    }

    {
        // The lock ends with this block because LoadFile takes the same mutex again.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Variables.clear();
        m_StoredBytes = 0;
    }

    bool loaded = LoadFirstCandidate(baseDirectory, environmentName);
    // The flow directory comes second, so its values replace those of the base directory and may
    // refer to them. The call stands left of "||" so that it runs even when the base file was
    // already loaded.
    if (!flowDirectory.empty())
        loaded = LoadFirstCandidate(flowDirectory, environmentName) || loaded;

    if (!loaded)
        Logger::Instance().Log(LogLevelDebug, "No .env file found in search paths");
    return loaded;
}

bool EnvironmentManager::LoadFirstCandidate(const std::string& directory, const std::string& environmentName)
{
    // One file per directory at most: with "prod", prod.env is tried first, and .env is used just
    // when prod.env is absent or cannot be read.
    std::vector<fs::path> candidates;
    if (!environmentName.empty())
        candidates.push_back(fs::path(directory) / (environmentName + ".env"));
    candidates.push_back(fs::path(directory) / ".env");

    for (const fs::path& candidate : candidates)
    {
        // The throwing form on purpose: an unreadable directory is an error, not an absent file.
        if (fs::exists(candidate) && LoadFile(candidate.string()))
        {
            Logger::Instance().Log(LogLevelInfo, "Loaded environment variables from: " + candidate.string());
            return true;
        }
    }
    return false;
}

bool EnvironmentManager::LoadFile(const std::string& path)
{
    // Only a plain absence is "not found"; any other error while probing (a link loop, say)
    // falls through to the open, which fails with a warning.
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec)
    {
        Logger::Instance().Log(LogLevelDebug, "Environment file not found: " + path);
        return false;
    }
    // Only a regular file is read: a FIFO would block the run and a device never ends.
    std::string content;
    std::string reason;
    // Read before the lock is taken, so disk access does not hold up threads using the store.
    if (!ReadRegularFile(path, kMaxFileBytes, content, &reason))
    {
        Logger::Instance().Log(LogLevelWarn, "Failed to open environment file: " + path + " (" + reason + ")");
        return false;
    }

    // Held for the whole file so other threads see all of its variables or none.
    std::lock_guard<std::mutex> lock(m_Mutex);
    size_t lineNumber = 0;
    size_t stored = 0;
    // A byte-order mark that an editor put before the first line is no part of its name.
    size_t start = EnvFile::ByteOrderMarkLength(content);
    while (start < content.size())
    {
        // A last line without a newline ends at the end of the text; start then moves past the
        // size and the loop stops.
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNumber;

        std::string name;
        std::string value;
        if (!EnvFile::ParseLine(line, name, value))
        {
            // Blank lines, comments and rejected lines that do contain "=" are skipped without a
            // log entry.
            if (line.find('=') == std::string::npos && !line.empty() && line[0] != '#' && line != "\r")
                Logger::Instance().Log(LogLevelDebug,
                                       "Skipping malformed line " + std::to_string(lineNumber) + " in " + path);
            continue;
        }

        // Each value, and the store as a whole, is capped: a file of a few hundred bytes whose
        // lines double the previous value would otherwise take gigabytes.
        const size_t used = m_StoredBytes - StoredSizeLocked(name);
        // The inner minimum keeps the unsigned subtraction from wrapping when Set has already
        // pushed the store past its cap; room is then 0. With 1048000 bytes used, 576 remain.
        const size_t room = std::min(kMaxValueBytes, kMaxStoreBytes - std::min(kMaxStoreBytes, used));
        bool cut = false;
        std::string expanded = ExpandLocked(value, room, cut);
        if (cut)
        {
            Logger::Instance().Log(LogLevelWarn, "Environment variable " + name + " in " + path + " line " +
                                                     std::to_string(lineNumber) + " cut to " +
                                                     std::to_string(expanded.size()) + " bytes");
        }
        // Stored after expansion, so a line may extend its own earlier value: A=x followed by
        // A=$A:y gives "x:y".
        StoreLocked(name, std::move(expanded));
        ++stored;
    }

    Logger::Instance().Log(LogLevelInfo, "Loaded " + std::to_string(stored) + " environment variables from " + path);
    // True for a file that was read, even if it held no variables.
    return true;
}

std::string EnvironmentManager::LookupLocked(const std::string& name) const
{
    // A stored variable hides a process variable of the same name, even when its value is empty.
    // An unknown name yields empty text, so its reference disappears.
    auto it = m_Variables.find(name);
    if (it != m_Variables.end())
        return it->second;
    // Without environment access a .env file must not copy process variables into the flow.
    if (!GetEnvAccess())
        return "";
    const char* process = std::getenv(name.c_str());
    return process ? process : "";
}

std::string EnvironmentManager::ExpandLocked(const std::string& value, size_t maxBytes, bool& cut) const
{
    return ExpandReferences(value, maxBytes, cut, [this](const std::string& name) { return LookupLocked(name); });
}

bool EnvironmentManager::HoldsReference(const std::string& value)
{
    bool found = false;
    bool cut = false;
    // Each reference is replaced by nothing here, so the result cannot outgrow the value and the
    // limit never ends the scan early.
    ExpandReferences(value, value.size() + 1, cut, [&found](const std::string&) {
        found = true;
        return std::string();
    });
    return found;
}

// Works in one pass from left to right and does not scan inserted text again: if B holds "$C",
// then "a$B" becomes "a$C". This also means that variables naming each other cannot loop.
std::string EnvironmentManager::ExpandReferences(const std::string& value, size_t maxBytes, bool& cut,
                                                 const std::function<std::string(const std::string&)>& lookup)
{
    std::string result;
    result.reserve(std::min(value.size(), maxBytes));
    // Once no "}" follows a "${", none follows any later one either: searching again for each
    // would make a value of many "${" quadratic.
    bool closingBraceAhead = true;
    size_t i = 0;
    auto append = [&](std::string_view text) {
        if (result.size() + text.size() > maxBytes)
        {
            // Cut on a character boundary, never inside a UTF-8 sequence.
            size_t take = maxBytes - result.size();
            // text[take] is the first byte left out; while it is a continuation byte, the cut
            // moves back. With 4 bytes of room, "abc" plus a three-byte character keeps "abc".
            while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
                --take;
            result.append(text.substr(0, take));
            cut = true;
            return false;
        }
        result.append(text);
        return true;
    };
    while (i < value.size())
    {
        const size_t dollar = value.find('$', i);
        // Copies the plain text up to the next "$", or the whole rest when there is none.
        if (!append(std::string_view(value).substr(i, dollar == std::string::npos ? std::string::npos : dollar - i)))
            break;
        if (dollar == std::string::npos)
            break;
        i = dollar;
        if (i + 1 < value.size() && value[i + 1] == '{')
        {
            size_t close = closingBraceAhead ? value.find('}', i + 2) : std::string::npos;
            if (close != std::string::npos)
            {
                if (!append(lookup(value.substr(i + 2, close - i - 2))))
                    break;
                i = close + 1;
                continue;
            }
            closingBraceAhead = false;
        }
        else
        {
            size_t end = i + 1;
            while (end < value.size() && IsNameChar(value[end]))
                ++end;
            if (end > i + 1)
            {
                if (!append(lookup(value.substr(i + 1, end - i - 1))))
                    break;
                i = end;
                continue;
            }
        }
        // A "$" that starts no reference stays as written, as in "a$-b" or an unclosed "${A"; the
        // text after it is then copied as usual.
        if (!append("$"))
            break;
        ++i;
    }
    return result;
}

size_t EnvironmentManager::StoredSizeLocked(const std::string& name) const
{
    auto it = m_Variables.find(name);
    return it == m_Variables.end() ? 0 : it->second.size();
}

void EnvironmentManager::StoreLocked(const std::string& name, std::string value)
{
    // The old length goes out before the new one is added: replacing 5 bytes with 8 raises the
    // total by 3.
    m_StoredBytes -= StoredSizeLocked(name);
    m_StoredBytes += value.size();
    m_Variables[name] = std::move(value);
}
