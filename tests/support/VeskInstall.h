#pragma once

#include "support/ProcessRunner.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

// A private installation of the built `vesk` program in a temporary directory: the executable
// (hard-linked, or copied across file systems) with a vesk.ini beside it, plus empty "flows" and
// "cache" directories. The program finds its settings beside itself, so each test gets its own.
class VeskInstall
{
public:
    // iniText is written as vesk.ini unless writeIni is false.
    explicit VeskInstall(const std::string& iniText = "[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n",
                         bool writeIni = true);

    const std::filesystem::path& Root() const { return m_Dir.Path(); }
    std::filesystem::path Executable() const { return m_Dir / "vesk"; }
    std::filesystem::path FlowsDir() const { return m_Dir / "flows"; }
    std::filesystem::path CacheDir() const { return m_Dir / "cache"; }

    // Writes <flows>/<flowId>/flow.json and returns its path.
    std::filesystem::path WriteFlow(const std::string& flowId, const std::string& flowJson) const;

    // Runs the program with the arguments (argv[0] is the executable's path).
    ProcessResult Run(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory = {}) const;

    // Runs with --cache-dir and --flows-dir pointing into this installation, then the arguments.
    ProcessResult RunHeadless(const std::vector<std::string>& args,
                              const std::filesystem::path& workingDirectory = {}) const;
    // The command line RunHeadless runs (the executable first), for running it through another program.
    std::vector<std::string> HeadlessCommand(const std::vector<std::string>& args) const;

private:
    TempDir m_Dir;
};
