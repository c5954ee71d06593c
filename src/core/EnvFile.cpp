#include "core/EnvFile.h"

#include "core/AtomicFile.h"
#include "core/EnvironmentManager.h"
#include "core/RegularFile.h"

#include <algorithm>

namespace
{
bool IsEnvBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimEnvBlanks(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsEnvBlank(text[begin]))
        ++begin;
    while (end > begin && IsEnvBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
} // namespace

bool EnvFile::ParseLine(std::string line, std::string& key, std::string& value, bool* exported)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty() || line[0] == '#')
        return false;
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    key = TrimEnvBlanks(line.substr(0, equals));
    // "export KEY=VALUE", as shells write it, assigns KEY.
    const bool isExport = key.size() > 7 && key.compare(0, 6, "export") == 0 && IsEnvBlank(key[6]);
    if (isExport)
        key = TrimEnvBlanks(key.substr(7));
    if (exported)
        *exported = isExport;
    value = TrimEnvBlanks(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

bool EnvFile::Load(const std::filesystem::path& path, std::string* error)
{
    m_Path = path;
    m_Lines.clear();
    m_FinalNewline = true;
    std::string content;
    bool notFound = false;
    std::string reason;
    if (!ReadRegularFile(path, EnvironmentManager::kMaxFileBytes, content, &reason, &notFound))
    {
        if (notFound)
            return true;
        if (error)
            *error = "Cannot read " + path.string() + ": " + reason;
        return false;
    }
    size_t start = 0;
    while (start < content.size())
    {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
        {
            m_Lines.push_back(content.substr(start));
            m_FinalNewline = false;
            break;
        }
        m_Lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> EnvFile::Variables() const
{
    std::vector<std::pair<std::string, std::string>> variables;
    std::string key;
    std::string value;
    for (const std::string& line : m_Lines)
    {
        if (!ParseLine(line, key, value))
            continue;
        auto it = std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v.first == key; });
        if (it != variables.end())
            it->second = value;
        else
            variables.emplace_back(key, value);
    }
    return variables;
}

bool EnvFile::Set(const std::string& key, const std::string& value, std::string* error)
{
    const std::string trimmed = TrimEnvBlanks(key);
    const auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (trimmed.empty() || trimmed != key || key[0] == '#' || key.find_first_of("=\r\n") != std::string::npos)
        return fail("A key must not be empty, start with '#', hold '=', a line break or surrounding blanks.");
    if (value.find_first_of("\r\n") != std::string::npos)
        return fail("A value must not hold a line break.");
    // The reader takes one pair of quotes off whatever it finds, so quoting keeps every value as typed,
    // blanks, quotes, '#' and '=' included.
    const std::string assignment = key + "=\"" + value + "\"";
    std::string lineKey;
    std::string lineValue;
    for (auto it = m_Lines.rbegin(); it != m_Lines.rend(); ++it)
    {
        bool exported = false;
        if (ParseLine(*it, lineKey, lineValue, &exported) && lineKey == key)
        {
            *it = (exported ? "export " : "") + assignment;
            return true;
        }
    }
    m_Lines.push_back(assignment);
    return true;
}

void EnvFile::Remove(const std::string& key)
{
    std::string lineKey;
    std::string lineValue;
    std::erase_if(m_Lines,
                  [&](const std::string& line) { return ParseLine(line, lineKey, lineValue) && lineKey == key; });
}

bool EnvFile::Save(std::string* error) const
{
    std::string content;
    for (size_t i = 0; i < m_Lines.size(); ++i)
    {
        content += m_Lines[i];
        if (i + 1 < m_Lines.size() || m_FinalNewline)
            content += '\n';
    }
    return WriteFileAtomically(m_Path, content, error);
}
