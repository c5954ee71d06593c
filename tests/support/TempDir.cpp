/*
 * Gives tests a directory of their own, which lasts as long as the TempDir object, and small
 * helpers for reading files and counting text.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, which
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
}

TempDir::~TempDir()
{
    // Errors go into ec instead of being thrown, since an exception leaving a destructor would end
    // the process.
    std::error_code ec;
    // Tests may leave read-only directories behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(m_Path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_Path, ec);
}

std::filesystem::path TempDir::WriteFile(const std::string& relative, const std::string& content) const
{
    std::filesystem::path p = m_Path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    // A file that could not be opened shows up here as well, because the insertion then fails.
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t CountOccurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Advancing by one character lets matches overlap: "aa" is found twice in "aaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}
