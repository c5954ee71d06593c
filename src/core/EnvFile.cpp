/*
 * Load cuts the file into lines, each remembering whether a line feed followed, and Save joins
 * them again, so untouched lines come back unchanged. In between, Variables, Set and Remove rely
 * on ParseLine to tell which lines are assignments and of which key, so all three agree on what a
 * line means. Changes stay in memory until Save, which writes to the path given to Load; Load
 * therefore has to come first.
 */
#include "core/EnvFile.h"

#include "core/AtomicFile.h"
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
    // Stored lines keep their carriage return; it is dropped here from the copy only.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty() || line[0] == '#')
        return false;
    // The first '=' splits the line, so "A=b=c" gives the value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    key = TrimEnvBlanks(line.substr(0, equals));
    // "export KEY=VALUE", as shells write it, assigns KEY.
    const bool isExport = key.size() > 7 && key.compare(0, 6, "export") == 0 && IsEnvBlank(key[6]);
    // The key is already trimmed, so more than 7 characters means that a name follows the blank. A
    // variable called just "export" stays a key of its own.
    if (isExport)
        key = TrimEnvBlanks(key.substr(7));
    if (exported)
        *exported = isExport;
    value = TrimEnvBlanks(line.substr(equals + 1));
    // The length check keeps a lone quote as a value. Only the outer pair goes: ""a"" gives "a"
    // with its quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

size_t EnvFile::ByteOrderMarkLength(std::string_view content) { return content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

bool EnvFile::Load(const std::filesystem::path& path, std::string* error)
{
    m_Path = path;
    m_Lines.clear();
    m_ByteOrderMark.clear();
    m_CrLf = false;
    std::string content;
    bool notFound = false;
    std::string reason;
    if (!ReadRegularFile(path, kMaxFileBytes, content, &reason, &notFound))
    {
        // The state was reset above, so a missing file leaves no lines, ready for Set to add some.
        if (notFound)
            return true;
        if (error)
            *error = "Cannot read " + path.string() + ": " + reason;
        // The old lines are already gone here, so a Save after a failed Load would write empty
        // content.
        return false;
    }
    size_t start = ByteOrderMarkLength(content);
    m_ByteOrderMark = content.substr(0, start);
    while (start < content.size())
    {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
        {
            // "A=1\nB=2" ends here with B marked as having no line feed; a file ending in a line
            // feed gets no extra empty line.
            m_Lines.push_back(Line{content.substr(start), false});
            break;
        }
        m_Lines.push_back(Line{content.substr(start, end - start), true});
        start = end + 1;
    }
    // The split is at the line feed, so the carriage return of a CRLF ending is the last character
    // of the text.
    m_CrLf = !m_Lines.empty() && m_Lines.front().lineFeed && !m_Lines.front().text.empty() &&
             m_Lines.front().text.back() == '\r';
    return true;
}

std::vector<std::pair<std::string, std::string>> EnvFile::Variables() const
{
    std::vector<std::pair<std::string, std::string>> variables;
    std::string key;
    std::string value;
    for (const Line& line : m_Lines)
    {
        if (!ParseLine(line.text, key, value))
            continue;
        // A repeated key keeps its first position but takes the later value: A=1, B=2, A=3 gives
        // A=3, B=2.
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
    // The empty check comes first, so key[0] is read only when there is a character.
    if (trimmed.empty() || trimmed != key || key[0] == '#' || key.find_first_of("=\r\n") != std::string::npos)
        return fail("A key must not be empty, start with '#', hold '=', a line break or surrounding blanks.");
    if (value.find_first_of("\r\n") != std::string::npos)
        return fail("A value must not hold a line break.");
    // The reader takes one pair of quotes off whatever it finds, so quoting keeps every value as typed,
    // blanks, quotes, '#' and '=' included.
    const std::string assignment = key + "=\"" + value + "\"";
    // "export KEY" would be read as KEY: only what reads back as given is written.
    std::string readKey;
    std::string readValue;
    // For example, the key "export A" would read back as "A" and is refused before any line
    // changes.
    if (!ParseLine(assignment, readKey, readValue) || readKey != key || readValue != value)
        return fail("A key must not start with 'export' and a blank: the line would set another name.");
    std::string lineKey;
    std::string lineValue;
    // Searched from the end because the last assignment is the one that counts in Variables;
    // changing an earlier one would have no effect there.
    for (auto it = m_Lines.rbegin(); it != m_Lines.rend(); ++it)
    {
        bool exported = false;
        if (ParseLine(it->text, lineKey, lineValue, &exported) && lineKey == key)
        {
            // The whole text is replaced, so its carriage return has to be put back; the line feed
            // flag is left alone.
            const bool carriageReturn = !it->text.empty() && it->text.back() == '\r';
            it->text = (exported ? "export " : "") + assignment + (carriageReturn ? "\r" : "");
            return true;
        }
    }
    // A last line without a line end gets one, and the new line takes its place as the last.
    if (!m_Lines.empty() && !m_Lines.back().lineFeed)
    {
        Line& last = m_Lines.back();
        // In a CRLF file the old last line "A=1" becomes "A=1\r" plus its line feed; a carriage
        // return already there is not doubled. The file still ends without a line end.
        if (m_CrLf && (last.text.empty() || last.text.back() != '\r'))
            last.text += '\r';
        last.lineFeed = true;
        m_Lines.push_back(Line{assignment, false});
    }
    else
        m_Lines.push_back(Line{assignment + (m_CrLf ? "\r" : ""), true});
    return true;
}

void EnvFile::Remove(const std::string& key)
{
    std::string lineKey;
    std::string lineValue;
    // Earlier duplicates go too; leaving one would bring its old value back into effect.
    std::erase_if(m_Lines,
                  [&](const Line& line) { return ParseLine(line.text, lineKey, lineValue) && lineKey == key; });
}

bool EnvFile::Save(std::string* error) const
{
    std::string content = m_ByteOrderMark;
    for (const Line& line : m_Lines)
    {
        content += line.text;
        if (line.lineFeed)
            content += '\n';
    }
    return WriteFileAtomically(m_Path, content, error);
}
