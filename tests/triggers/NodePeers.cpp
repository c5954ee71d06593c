/*
 * Looks for a file named node along PATH and runs test scripts with it through env, which sets
 * NODE_PATH for the child process alone.
 */
#include "NodePeers.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

std::string FindNodeExecutable()
{
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin");
    std::string directory;
    while (std::getline(directories, directory, ':'))
    {
        // An empty PATH entry means the current directory: "/bin::/opt" tries /bin/node, ./node
        // and /opt/node in that order. The error_code overload turns an unreadable entry into a
        // miss instead of an exception.
        const std::filesystem::path candidate = std::filesystem::path(directory.empty() ? "." : directory) / "node";
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.string();
    }
    return "";
}

ProcessResult RunNodeScript(const std::string& node, const std::string& script,
                            const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)
{
    const std::filesystem::path source(VESK_SOURCE_DIR);
    std::vector<std::string> argv = {"/usr/bin/env", "NODE_PATH=" + (source / "tests/npm/node_modules").string(), node,
                                     (source / "tests/triggers" / script).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, {}, timeout);
}
