#pragma once

#include <string>
#include <string_view>
#include <vector>

// Changes the values of some keys of an INI text and leaves every other byte as it was: other
// sections and keys, comments, blank lines, spacing, line ends and a byte-order mark.
//
// Lines, sections and keys are found exactly as the settings reader (SimpleIni, as the program
// configures it) finds them, so that an edit means what the reader will read: a line ends at a
// line feed, a carriage return or both; a header may continue on the next line after its "[";
// a "[" that no "]" closes on its line starts a section no name can match; the text ends at a NUL
// byte. Names are matched without regard to ASCII case. A key that is missing is added after the
// last key of its section (keys before any header form the section ""), and a section that is
// missing is added at the end, in the " = " form of a new file, with the line end of the file's
// first line.
class IniTextEdit
{
public:
    explicit IniTextEdit(std::string_view text);

    // Sets every assignment of the key in every section of that name. False, with nothing changed,
    // for what the reader would not read back as given: a name or value holding a line break or a
    // NUL byte, a value with blanks around it, a key holding "=" or starting like a comment or a
    // header, a section name holding "]", or a text where the new line would not be read.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every assignment of the key in every section of that name (the whole line); true
    // when there was one.
    bool Remove(std::string_view section, std::string_view key);
    // Whether the text assigns the key in a section of that name.
    bool Has(std::string_view section, std::string_view key) const;
    // The names of the headers, in text order, repeats included.
    std::vector<std::string> Sections() const;

    const std::string& Text() const { return m_Text; }

private:
    struct Entry
    {
        bool header = false;
        // For a key, its section: false after a "[" without "]", whose name no caller can give.
        bool namedSection = true;
        std::string section;
        std::string name;      // the header's section name, or the key
        size_t lineStart = 0;  // where the entry's line starts
        size_t valueBegin = 0; // a key's value, blanks around it excluded
        size_t valueEnd = 0;
        size_t next = 0; // after the entry's line and its line break
    };
    struct Scan
    {
        std::vector<Entry> entries;
        size_t end = 0; // where the reader stops: the end of the text or a NUL byte
    };

    Scan Read() const;
    static bool Matches(const Entry& entry, std::string_view section, std::string_view key);
    // The text with a line inserted at an offset, a line break first when the offset ends no line.
    std::string WithLineAt(size_t offset, const std::string& line) const;

    std::string m_Text;
    size_t m_BodyStart = 0; // after a byte-order mark
    std::string m_LineEnd = "\n";
};
