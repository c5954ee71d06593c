#pragma once
#include <filesystem>
#include <string>

// A fresh directory under the system temp directory, removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::filesystem::path operator/(const std::string& name) const { return m_Path / name; }

    // Writes text to a file below the directory, creating parent directories.
    std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path m_Path;
};

std::string ReadFileText(const std::filesystem::path& path);

// How many times `what` occurs in `text`, overlapping occurrences included.
size_t CountOccurrences(const std::string& text, const std::string& what);
