#include "core/IniTextEdit.h"

#include "core/TextCase.h"

namespace
{
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The reader's own character classes: blanks include the line-break characters, and a line ends
// at either of them.
bool IsReaderSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameName(std::string_view a, std::string_view b) { return ToLowerAscii(a) == ToLowerAscii(b); }

bool HasBlankAround(std::string_view text) { return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back())); }

// What one line of the reader can hold as a name or a value.
bool FitsOneLine(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool CanHoldSection(std::string_view name)
{
    return FitsOneLine(name) && !HasBlankAround(name) && name.find(']') == std::string_view::npos;
}

bool CanHoldKey(std::string_view key)
{
    return !key.empty() && FitsOneLine(key) && !HasBlankAround(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '#' && key.front() != '[';
}

bool CanHoldValue(std::string_view value) { return FitsOneLine(value) && !HasBlankAround(value); }
} // namespace

IniTextEdit::IniTextEdit(std::string_view text) : m_Text(text)
{
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        m_BodyStart = kUtf8Bom.size();
    // Lines added later end as the file's first line does.
    const size_t lineBreak = m_Text.find_first_of("\r\n", m_BodyStart);
    if (lineBreak != std::string::npos)
        m_LineEnd = m_Text[lineBreak] == '\n' ? "\n" : m_Text.compare(lineBreak, 2, "\r\n") == 0 ? "\r\n" : "\r";
}

// Follows the reader's scan step by step: blanks and line breaks between entries are skipped, a
// comment runs to the end of its line, a header's "[" may be followed by line breaks, and a key's
// value ends at the first line-break character.
IniTextEdit::Scan IniTextEdit::Read() const
{
    const std::string& t = m_Text;
    Scan scan;
    scan.end = t.find('\0', m_BodyStart);
    if (scan.end == std::string::npos)
        scan.end = t.size();
    const size_t n = scan.end;
    const auto breakLength = [&](size_t at) -> size_t {
        if (at >= n)
            return 0;
        return t[at] == '\r' && at + 1 < n && t[at + 1] == '\n' ? 2 : 1;
    };
    const auto lineStartOf = [&](size_t at) {
        while (at > m_BodyStart && IsBlank(t[at - 1]))
            --at;
        return at;
    };

    std::string section;
    bool namedSection = true;
    size_t p = m_BodyStart;
    while (p < n)
    {
        while (p < n && IsReaderSpace(t[p]))
            ++p;
        if (p >= n)
            break;
        if (t[p] == ';' || t[p] == '#')
        {
            while (p < n && !IsLineBreak(t[p]))
                ++p;
            continue;
        }
        if (t[p] == '[')
        {
            Entry header;
            header.header = true;
            header.lineStart = lineStartOf(p);
            ++p;
            while (p < n && IsReaderSpace(t[p]))
                ++p;
            const size_t nameBegin = p;
            while (p < n && t[p] != ']' && !IsLineBreak(t[p]))
                ++p;
            if (p >= n || t[p] != ']')
            {
                // The reader keeps a name that runs into the next line: none a caller gives.
                header.namedSection = namedSection = false;
                header.next = p;
                scan.entries.push_back(std::move(header));
                continue;
            }
            size_t nameEnd = p;
            while (nameEnd > nameBegin && IsReaderSpace(t[nameEnd - 1]))
                --nameEnd;
            while (p < n && !IsLineBreak(t[p]))
                ++p;
            header.name = t.substr(nameBegin, nameEnd - nameBegin);
            header.next = p + breakLength(p);
            section = header.name;
            namedSection = true;
            scan.entries.push_back(std::move(header));
            continue;
        }

        const size_t keyBegin = p;
        while (p < n && t[p] != '=' && !IsLineBreak(t[p]))
            ++p;
        if (p >= n || t[p] != '=')
            continue; // no "=": not an assignment
        if (p == keyBegin)
        {
            while (p < n && !IsLineBreak(t[p]))
                ++p;
            continue; // an empty key
        }
        size_t keyEnd = p;
        while (keyEnd > keyBegin && IsReaderSpace(t[keyEnd - 1]))
            --keyEnd;
        ++p;
        while (p < n && IsBlank(t[p]))
            ++p;
        Entry key;
        key.namedSection = namedSection;
        key.section = section;
        key.name = t.substr(keyBegin, keyEnd - keyBegin);
        key.lineStart = lineStartOf(keyBegin);
        key.valueBegin = p;
        while (p < n && !IsLineBreak(t[p]))
            ++p;
        key.valueEnd = p;
        while (key.valueEnd > key.valueBegin && IsReaderSpace(t[key.valueEnd - 1]))
            --key.valueEnd;
        p += breakLength(p);
        key.next = p;
        scan.entries.push_back(std::move(key));
    }
    return scan;
}

bool IniTextEdit::Matches(const Entry& entry, std::string_view section, std::string_view key)
{
    return !entry.header && entry.namedSection && SameName(entry.section, section) && SameName(entry.name, key);
}

bool IniTextEdit::Has(std::string_view section, std::string_view key) const
{
    for (const Entry& entry : Read().entries)
        if (Matches(entry, section, key))
            return true;
    return false;
}

std::vector<std::string> IniTextEdit::Sections() const
{
    std::vector<std::string> names;
    for (const Entry& entry : Read().entries)
        if (entry.header && entry.namedSection)
            names.push_back(entry.name);
    return names;
}

std::string IniTextEdit::WithLineAt(size_t offset, const std::string& line) const
{
    std::string inserted;
    if (offset > m_BodyStart && !IsLineBreak(m_Text[offset - 1]))
        inserted = m_LineEnd;
    inserted += line + m_LineEnd;
    return m_Text.substr(0, offset) + inserted + m_Text.substr(offset);
}

bool IniTextEdit::Set(std::string_view section, std::string_view key, std::string_view value)
{
    if (!CanHoldSection(section) || !CanHoldKey(key) || !CanHoldValue(value))
        return false;
    const Scan scan = Read();
    std::string text = m_Text;
    bool found = false;
    // From the end, so that the offsets of earlier entries still hold.
    for (auto it = scan.entries.rbegin(); it != scan.entries.rend(); ++it)
    {
        if (!Matches(*it, section, key))
            continue;
        std::string replacement(value);
        // "key =" with nothing after it gets a blank before the new value.
        if (it->valueBegin == it->valueEnd && !value.empty() && text[it->valueBegin - 1] == '=')
            replacement.insert(0, " ");
        text.replace(it->valueBegin, it->valueEnd - it->valueBegin, replacement);
        found = true;
    }

    if (!found)
    {
        const std::string assignment = std::string(key) + " = " + std::string(value);
        // After the last key (or the header) of the last section of the name. Keys before any
        // header form the section "": without such keys, a new one goes before the first header.
        size_t insertAt = std::string::npos;
        bool inSection = section.empty();
        if (inSection)
        {
            insertAt = scan.end;
            for (const Entry& entry : scan.entries)
                if (entry.header)
                {
                    insertAt = entry.lineStart;
                    break;
                }
        }
        for (const Entry& entry : scan.entries)
        {
            if (entry.header)
                inSection = entry.namedSection && SameName(entry.name, section);
            if (inSection)
                insertAt = entry.next;
        }
        if (insertAt != std::string::npos)
            text = WithLineAt(insertAt, assignment);
        else
        {
            // A "[" left open at the end would take the new header's line into its name: the
            // new section goes before it.
            size_t appendAt = scan.end;
            if (!scan.entries.empty() && scan.entries.back().header && !scan.entries.back().namedSection)
                appendAt = scan.entries.back().lineStart;
            std::string block;
            if (appendAt > m_BodyStart)
                block = (IsLineBreak(m_Text[appendAt - 1]) ? "" : m_LineEnd) + m_LineEnd;
            block += "[" + std::string(section) + "]" + m_LineEnd + assignment + m_LineEnd;
            text = m_Text.substr(0, appendAt) + block + m_Text.substr(appendAt);
        }
    }

    // What the reader will find, checked before the text is kept.
    IniTextEdit check(text);
    bool readBack = false;
    for (const Entry& entry : check.Read().entries)
    {
        if (!Matches(entry, section, key))
            continue;
        if (check.m_Text.compare(entry.valueBegin, entry.valueEnd - entry.valueBegin, value) != 0)
            return false;
        readBack = true;
    }
    if (!readBack)
        return false;
    m_Text = std::move(text);
    return true;
}

bool IniTextEdit::Remove(std::string_view section, std::string_view key)
{
    const Scan scan = Read();
    std::string text = m_Text;
    bool removed = false;
    for (auto it = scan.entries.rbegin(); it != scan.entries.rend(); ++it)
    {
        if (!Matches(*it, section, key))
            continue;
        text.erase(it->lineStart, it->next - it->lineStart);
        removed = true;
    }
    if (!removed || IniTextEdit(text).Has(section, key))
        return false;
    m_Text = std::move(text);
    return true;
}
