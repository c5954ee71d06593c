#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// One .env file as text, for editing: its variables can be changed, added and removed while every
// other line (comments, blank lines, lines that are no assignment) stays byte for byte, and the
// file is written whole or not at all.
class EnvFile
{
public:
    // Splits an assignment line "[export ]KEY=VALUE" into its key and value, blanks around both
    // trimmed and one pair of matching quotes around the value removed. False for a comment, a
    // blank line or a line without "=".
    static bool ParseLine(std::string line, std::string& key, std::string& value, bool* exported = nullptr);

    // Reads the file; an absent file is an empty one. False with a reason when it cannot be read.
    bool Load(const std::filesystem::path& path, std::string* error = nullptr);
    // The variables in file order; a key assigned twice appears once, with its last value.
    std::vector<std::pair<std::string, std::string>> Variables() const;
    // Changes the key's last assignment in place (keeping its "export"), or appends one. False,
    // changing nothing, for a key or value that one line cannot hold.
    bool Set(const std::string& key, const std::string& value, std::string* error = nullptr);
    // Removes every assignment of the key.
    void Remove(const std::string& key);
    // Writes the text to the path it was loaded from, atomically.
    bool Save(std::string* error = nullptr) const;
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
    std::vector<std::string> m_Lines;
    // The file's last line ended with a newline (or the file was empty).
    bool m_FinalNewline = true;
};
