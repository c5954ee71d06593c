#pragma once

#include <string>
#include <string_view>
#include <vector>

// Changes the values of some keys of an INI text and leaves every other byte as it was: other
// sections and keys, comments, blank lines, spacing, line ends and a byte-order mark. Names are
// matched as the settings reader matches them (without regard to ASCII case, surrounding blanks
// ignored). A key that is missing is added after the last key of its section, and a section that
// is missing is added at the end, in the " = " form of a new file.
class IniTextEdit
{
public:
    explicit IniTextEdit(std::string_view text);

    // Sets every assignment of the key in every section of that name. False (nothing changed) for
    // a value that one line cannot hold: a line break in it.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every assignment of the key in every section of that name (its whole line); true
    // when there was one.
    bool Remove(std::string_view section, std::string_view key);
    // Whether the text assigns the key in a section of that name.
    bool Has(std::string_view section, std::string_view key) const;

    std::string Text() const;

private:
    struct Line
    {
        std::string text; // without its line end
        std::string end;  // "\n", "\r\n" or "" for a last line without one
    };

    // The section a line opens (its name), or false for any other line.
    static bool SectionOf(const std::string& line, std::string& name);
    // The key a line assigns and where its value starts, or false for any other line.
    static bool KeyOf(const std::string& line, std::string& key, size_t& valueStart);

    std::vector<Line> m_Lines;
    std::string m_Bom;
    std::string m_LineEnd = "\n";
};
