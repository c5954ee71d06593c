#include "engine/PathSandbox.h"

#include "engine/NodeValues.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

const char kEscapes[] = "Path escapes allowed directory";

// Resolves every symbolic link of a path that may not exist yet. weakly_canonical stops at the
// first missing component; when that component is a dangling link, the link's target is put in
// its place and the walk starts again, so a link to a not-yet-created file outside is seen.
bool ResolveLinks(const fs::path& path, fs::path& resolved)
{
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops)
    {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(current, ec);
        if (ec)
            return false;
        fs::path prefix;
        fs::path replacement;
        bool dangling = false;
        for (auto it = canonical.begin(); it != canonical.end(); ++it)
        {
            fs::path next = prefix / *it;
            fs::file_status status = fs::symlink_status(next, ec);
            if (ec && status.type() != fs::file_type::not_found)
                return false;
            if (status.type() == fs::file_type::not_found)
                break;
            if (fs::is_symlink(status))
            {
                fs::path target = fs::read_symlink(next, ec);
                if (ec)
                    return false;
                replacement = target.is_absolute() ? target : prefix / target;
                for (++it; it != canonical.end(); ++it)
                    replacement /= *it;
                dangling = true;
                break;
            }
            prefix = next;
        }
        if (!dangling)
        {
            resolved = canonical;
            return true;
        }
        current = replacement;
    }
    return false; // a loop of links
}

// True when path lies strictly below base, compared element by element.
bool IsStrictlyInside(const fs::path& path, const fs::path& base)
{
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p)
    {
        if (b->empty() && std::next(b) == base.end())
            break; // the empty element of a trailing separator
        if (p == path.end() || *p != *b)
            return false;
    }
    for (; p != path.end(); ++p)
    {
        if (!p->empty())
            return true;
    }
    return false;
}

bool CheckContainment(const fs::path& fullPath, const fs::path& base)
{
    fs::path lexical = fullPath.lexically_relative(base);
    if (lexical.empty())
        return false;
    for (const fs::path& element : lexical)
    {
        if (element == "..")
            return false;
    }
    std::error_code ec;
    fs::path canonicalBase = fs::canonical(base, ec);
    if (ec)
        return false;
    fs::path target;
    if (!ResolveLinks(fullPath, target))
        return false;
    return IsStrictlyInside(target, canonicalBase);
}

} // namespace

bool ResolveSandboxedPath(const std::string& relativePath, const std::string& baseDirectory, std::string& resolvedPath,
                          std::string& error)
{
    if (relativePath.empty())
    {
        error = "Path cannot be empty";
        return false;
    }
    // Names are POSIX names: "v1..2.txt" and "a:b.txt" are plain names of this directory.
    if (relativePath[0] == '/')
    {
        error = "Absolute paths are not allowed";
        return false;
    }
    const fs::path normal = fs::path(relativePath).lexically_normal();
    for (const fs::path& element : normal)
    {
        if (element == "..")
        {
            error = "Directory traversal (..) is not allowed";
            return false;
        }
    }
    fs::path base(baseDirectory);
    fs::path fullPath = base / normal;
    std::error_code ec;
    fs::create_directories(base, ec); // a failure shows up as a refusal below
    if (baseDirectory.empty() || !CheckContainment(fullPath, base))
    {
        error = kEscapes;
        return false;
    }
    resolvedPath = fullPath.string();
    return true;
}

bool ResolveSandboxedPathForWriting(const std::string& relativePath, const std::string& baseDirectory,
                                    std::string& resolvedPath, std::string& error)
{
    std::string candidate;
    if (!ResolveSandboxedPath(relativePath, baseDirectory, candidate, error))
        return false;
    std::error_code ec;
    fs::path parent = fs::path(candidate).parent_path();
    fs::create_directories(parent, ec);
    if (ec)
    {
        error = "Failed to create directory " + parent.string() + ": " + ec.message();
        return false;
    }
    // A link may have appeared between the check and the creation.
    if (!CheckContainment(candidate, baseDirectory))
    {
        error = kEscapes;
        return false;
    }
    resolvedPath = candidate;
    return true;
}

std::string SandboxBaseDirectory(const std::string& useCacheProperty, const std::string& cacheDirectory,
                                 const std::string& flowDirectory)
{
    bool useCache = IsExactTrue(useCacheProperty);
    return useCache ? cacheDirectory : flowDirectory;
}
