/*
 * Lays out a runnable copy of the program in a temporary directory and starts it there. Both run
 * methods go through RunProcess and use Root() as the working directory when the caller names
 * none.
 */
#include "support/VeskInstall.h"

#include <system_error>

namespace fs = std::filesystem;

VeskInstall::VeskInstall(const std::string& iniText, bool writeIni)
{
    fs::path built = TestBinaryDirectory() / "vesk";
    std::error_code ec;
    // A hard link avoids copying the file but works only within one file system. Its failure is
    // not fatal; only a failing copy throws.
    fs::create_hard_link(built, Executable(), ec);
    if (ec)
        fs::copy_file(built, Executable(), fs::copy_options::overwrite_existing);
    if (writeIni)
        m_Dir.WriteFile("vesk.ini", iniText);
    fs::create_directories(FlowsDir());
    fs::create_directories(CacheDir());
}

fs::path VeskInstall::WriteFlow(const std::string& flowId, const std::string& flowJson) const
{
    return m_Dir.WriteFile("flows/" + flowId + "/flow.json", flowJson);
}

ProcessResult VeskInstall::Run(const std::vector<std::string>& args, const fs::path& workingDirectory) const
{
    std::vector<std::string> argv{Executable().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, workingDirectory.empty() ? Root() : workingDirectory);
}

ProcessResult VeskInstall::RunHeadless(const std::vector<std::string>& args, const fs::path& workingDirectory) const
{
    return RunProcess(HeadlessCommand(args), workingDirectory.empty() ? Root() : workingDirectory);
}

std::vector<std::string> VeskInstall::HeadlessCommand(const std::vector<std::string>& args) const
{
    // The caller's arguments come after both directory options, so a single argument gives a
    // command line of six entries.
    std::vector<std::string> argv{Executable().string(), "--cache-dir", CacheDir().string(), "--flows-dir",
                                  FlowsDir().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
