/*
 * Resolves and creates the cache and flows directories and finds the directory of the running
 * program. Configure sends relative paths through GetExecutableDirectory, which prefers the test
 * override, then the parent of the executable's link target, then the current directory. Configure
 * has to run before EnsureDirectories and GetFlowPath, which use the paths it stored. The override
 * is shared by the whole process and has its own mutex.
 */
#include "core/PathManager.h"

#include "core/Logger.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A function-local static is built on first use, so the mutex and the text below are ready even
// for a caller running during static initialisation.
std::mutex& OverrideMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& OverrideDirectory()
{
    static std::string directory;
    return directory;
}

std::string CurrentDirectoryOrEmpty()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

std::string JoinUnlessAbsolute(const std::string& base, const std::string& directory)
{
    if (fs::path(directory).is_absolute())
        return directory;
    // An empty base, as when the current directory cannot be read, leaves the directory relative.
    return (fs::path(base) / directory).string();
}
} // namespace

void PathManager::Configure(const std::string& cacheDir, const std::string& flowsDir)
{
    m_CacheDirectory = ResolveFromExecutableDirectory(cacheDir);
    m_FlowsDirectory = ResolveFromExecutableDirectory(flowsDir);
    Logger::Instance().Info("PathManager configured (cache=" + m_CacheDirectory + ", flows=" + m_FlowsDirectory + ")");
}

bool PathManager::EnsureDirectories()
{
    // The file-system calls below throw on failure. The first failure ends the loop, so when the
    // cache directory cannot be created the flows directory is not tried.
    try
    {
        for (const std::string* dir : {&m_CacheDirectory, &m_FlowsDirectory})
        {
            fs::path path(*dir);
            if (!fs::exists(path))
            {
                fs::create_directories(path);
                Logger::Instance().Debug("Created directory: " + *dir);
            }
        }
        Logger::Instance().Debug("Verified cache/flow directories exist");
        return true;
    }
    catch (const std::exception& e)
    {
        Logger::Instance().Error(std::string("Error creating directories: ") + e.what());
        return false;
    }
}

std::string PathManager::ResolveFromExecutableDirectory(const std::string& directory)
{
    return JoinUnlessAbsolute(GetExecutableDirectory(), directory);
}

std::string PathManager::ResolveFromWorkingDirectory(const std::string& directory)
{
    return JoinUnlessAbsolute(CurrentDirectoryOrEmpty(), directory);
}

std::string PathManager::GetFlowPath(const std::string& name) const
{
    return (fs::path(m_FlowsDirectory) / name).string();
}

std::string PathManager::ReadSymlink(const std::string& linkPath)
{
    std::vector<char> buffer(256);
    for (;;)
    {
        ssize_t n = ::readlink(linkPath.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink adds no terminating null, so the length comes from n. A target of exactly 256
        // bytes fills the first buffer and is read again with 512.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        // The buffer was filled: the target may have been cut, so try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

std::string PathManager::ParentDirectory(const std::string& path)
{
    // "/usr//bin" has its last separator at 5; the loop steps back to 4 and the result is "/usr".
    // For "/vesk" the position is 0, which gives "/".
    size_t end = path.find_last_of('/');
    if (end == std::string::npos)
        return {};
    // Drop the separators before the last component, but keep the root.
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return "/";
    return path.substr(0, end);
}

std::string PathManager::GetExecutableDirectory()
{
    {
        // The result is copied before the guard is released, so a concurrent change of the
        // override cannot tear it.
        std::lock_guard<std::mutex> lock(OverrideMutex());
        if (!OverrideDirectory().empty())
            return OverrideDirectory();
    }
    // Read once: the settings, the plugins and the flows all ask, and the program's place holds
    // for the life of the process even when its file is moved meanwhile.
    static const std::string exe = ReadSymlink("/proc/self/exe");
    if (exe.empty() || exe[0] != '/')
        return CurrentDirectoryOrEmpty();
    return ParentDirectory(exe);
}

void PathManager::SetExecutableDirectoryForTesting(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(OverrideMutex());
    // Paths that Configure has already stored do not follow a later change, so the override must
    // be set before Configure.
    OverrideDirectory() = directory;
}
