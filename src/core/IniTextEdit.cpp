#include "core/IniTextEdit.h"

#include "core/TextCase.h"

namespace
{
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr const char* kBlanks = " \t";

std::string TrimmedBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return std::string(text.substr(first, last - first + 1));
}

bool SameName(std::string_view a, std::string_view b) { return ToLowerAscii(a) == ToLowerAscii(b); }
} // namespace

IniTextEdit::IniTextEdit(std::string_view text)
{
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
    {
        m_Bom = std::string(kUtf8Bom);
        text.remove_prefix(kUtf8Bom.size());
    }
    bool endSeen = false;
    while (!text.empty())
    {
        const size_t newline = text.find('\n');
        Line line;
        if (newline == std::string_view::npos)
        {
            line.text = std::string(text);
            text = {};
        }
        else
        {
            size_t length = newline;
            line.end = "\n";
            if (length > 0 && text[length - 1] == '\r')
            {
                --length;
                line.end = "\r\n";
            }
            line.text = std::string(text.substr(0, length));
            text.remove_prefix(newline + 1);
            // Lines added later end as the file's first line does.
            if (!endSeen)
            {
                m_LineEnd = line.end;
                endSeen = true;
            }
        }
        m_Lines.push_back(std::move(line));
    }
}

bool IniTextEdit::SectionOf(const std::string& line, std::string& name)
{
    const size_t open = line.find_first_not_of(kBlanks);
    if (open == std::string::npos || line[open] != '[')
        return false;
    const size_t close = line.find(']', open + 1);
    if (close == std::string::npos)
        return false;
    name = TrimmedBlanks(std::string_view(line).substr(open + 1, close - open - 1));
    return true;
}

bool IniTextEdit::KeyOf(const std::string& line, std::string& key, size_t& valueStart)
{
    const size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == ';' || line[first] == '#' || line[first] == '[')
        return false;
    const size_t equals = line.find('=', first);
    if (equals == std::string::npos)
        return false;
    key = TrimmedBlanks(std::string_view(line).substr(first, equals - first));
    if (key.empty())
        return false;
    valueStart = line.find_first_not_of(kBlanks, equals + 1);
    if (valueStart == std::string::npos)
        valueStart = line.size();
    return true;
}

bool IniTextEdit::Has(std::string_view section, std::string_view key) const
{
    bool inSection = false;
    for (const Line& line : m_Lines)
    {
        std::string name;
        size_t valueStart = 0;
        if (SectionOf(line.text, name))
            inSection = SameName(name, section);
        else if (inSection && KeyOf(line.text, name, valueStart) && SameName(name, key))
            return true;
    }
    return false;
}

bool IniTextEdit::Set(std::string_view section, std::string_view key, std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    bool inSection = false;
    bool found = false;
    // Where a missing key goes: after the last key (or the header) of the last section of the name.
    size_t insertAt = std::string::npos;
    for (size_t i = 0; i < m_Lines.size(); ++i)
    {
        std::string& text = m_Lines[i].text;
        std::string name;
        size_t valueStart = 0;
        if (SectionOf(text, name))
        {
            inSection = SameName(name, section);
            if (inSection)
                insertAt = i + 1;
        }
        else if (inSection && KeyOf(text, name, valueStart))
        {
            insertAt = i + 1;
            if (!SameName(name, key))
                continue;
            // "key =" with nothing after it gets a blank before the new value.
            std::string prefix = text.substr(0, valueStart);
            if (valueStart == text.size() && !prefix.empty() && prefix.back() == '=')
                prefix += ' ';
            text = prefix + std::string(value);
            found = true;
        }
    }
    if (found)
        return true;

    const std::string assignment = std::string(key) + " = " + std::string(value);
    if (insertAt != std::string::npos)
    {
        // The line before may be a last line without an end.
        if (m_Lines[insertAt - 1].end.empty())
            m_Lines[insertAt - 1].end = m_LineEnd;
        m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{assignment, m_LineEnd});
        return true;
    }
    if (!m_Lines.empty())
    {
        if (m_Lines.back().end.empty())
            m_Lines.back().end = m_LineEnd;
        m_Lines.push_back(Line{"", m_LineEnd});
    }
    m_Lines.push_back(Line{"[" + std::string(section) + "]", m_LineEnd});
    m_Lines.push_back(Line{assignment, m_LineEnd});
    return true;
}

bool IniTextEdit::Remove(std::string_view section, std::string_view key)
{
    bool inSection = false;
    bool removed = false;
    for (size_t i = 0; i < m_Lines.size();)
    {
        std::string name;
        size_t valueStart = 0;
        if (SectionOf(m_Lines[i].text, name))
            inSection = SameName(name, section);
        else if (inSection && KeyOf(m_Lines[i].text, name, valueStart) && SameName(name, key))
        {
            m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
            continue;
        }
        ++i;
    }
    return removed;
}

std::string IniTextEdit::Text() const
{
    std::string text = m_Bom;
    for (const Line& line : m_Lines)
        text += line.text + line.end;
    return text;
}
