#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One .env file as text, for editing: its variables can be changed, added and removed while every
// other line (comments, blank lines, lines that are no assignment) stays byte for byte, and the
// file is written whole or not at all. Lines are found as the loader finds them (ended by a line
// feed, a carriage return before it dropped, a UTF-8 byte-order mark no part of the first line);
// a changed line keeps its line end, and added lines end as the file's first line does.
class EnvFile
{
public:
    // The largest .env file read, by the editor and by the environment of a run alike.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;

    // Splits an assignment line "[export ]KEY=VALUE" into its key and value, blanks around both
    // trimmed and one pair of matching quotes around the value removed. False for a comment, a
    // blank line or a line without "=".
    static bool ParseLine(std::string line, std::string& key, std::string& value, bool* exported = nullptr);
    // The length of a UTF-8 byte-order mark at the start of a file's content (3 or 0).
    static size_t ByteOrderMarkLength(std::string_view content);

    // Reads the file; an absent file is an empty one. False with a reason when it cannot be read.
    bool Load(const std::filesystem::path& path, std::string* error = nullptr);
    // The variables in file order; a key assigned twice appears once, with its last value.
    std::vector<std::pair<std::string, std::string>> Variables() const;
    // Changes the key's last assignment in place (keeping its "export"), or appends one. False,
    // changing nothing, for a key or value that the loader would not read back as given.
    bool Set(const std::string& key, const std::string& value, std::string* error = nullptr);
    // Removes every assignment of the key.
    void Remove(const std::string& key);
    // Writes the text to the path it was loaded from, atomically.
    bool Save(std::string* error = nullptr) const;
    const std::filesystem::path& Path() const { return m_Path; }

private:
    struct Line
    {
        std::string text; // as the loader reads it: without its line feed, with a carriage return before it
        bool lineFeed = true;
    };

    std::filesystem::path m_Path;
    std::string m_ByteOrderMark;
    std::vector<Line> m_Lines;
    // The first line ends with a carriage return and a line feed: so do added lines.
    bool m_CrLf = false;
};
