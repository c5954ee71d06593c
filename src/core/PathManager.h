#pragma once

#include <string>

#include "core/RunPaths.h"

// The two working directories of the system (the cache directory, which holds the logs, and the
// flows directory, one sub-directory per flow) and the directory of the running executable.
// No lock: configured on the UI or headless runner's thread before any run starts, then only read.
class PathManager
{
public:
    PathManager() = default;

    // Absolute paths once configured; empty before. Every holder reads them directly.
    std::string m_CacheDirectory;
    std::string m_FlowsDirectory;

    // Stores both directories; a relative one is joined to the executable's directory, where
    // vesk.ini lies, so the settings mean the same wherever the program is started from. Nothing
    // is checked or normalised.
    void Configure(const std::string& cacheDir, const std::string& flowsDir);

    // Creates each of the two directories when nothing exists at its path; false (with an
    // error line) when a file-system operation fails. Never throws.
    bool EnsureDirectories();

    // The flows directory joined with the name; an absolute name yields itself.
    std::string GetFlowPath(const std::string& name) const;

    // The directories every run of the application works with; each trigger takes them from here
    // when it starts a run.
    RunPaths GetRunPaths() const { return {m_FlowsDirectory, m_CacheDirectory}; }

    // A relative directory joined to the executable's directory (for settings) or to the current
    // working directory (for paths given on the command line); an absolute one as it is. Not
    // normalised.
    static std::string ResolveFromExecutableDirectory(const std::string& directory);
    static std::string ResolveFromWorkingDirectory(const std::string& directory);

    // The directory holding the running executable (from /proc/self/exe, whatever the path's
    // length); the current working directory when that cannot be read. Thread-safe.
    static std::string GetExecutableDirectory();

    // Tests point the executable directory elsewhere; an empty text restores the real one.
    static void SetExecutableDirectoryForTesting(const std::string& directory);

    // Helpers exposed for tests.
    // The target of a symbolic link, read with a growing buffer (no length cap); empty on failure.
    static std::string ReadSymlink(const std::string& linkPath);
    // The path without its last component and the separators before it; the root stays.
    static std::string ParentDirectory(const std::string& path);
};
