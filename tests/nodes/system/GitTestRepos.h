#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/nodes/NodeProbe.h"

// Real repositories in a temporary directory, made and read back with the git command line; the
// nodes under test run through a probe.
class GitRepos
{
public:
    TempDir dir;
    NodeProbe probe;

    std::string Path(const std::string& relative) const { return (dir.Path() / relative).string(); }
    std::string Url(const std::string& relative) const { return "file://" + Path(relative); }

    // Runs git in the directory (relative to the temporary directory) with a fixed identity and
    // the file protocol allowed for submodules; returns standard output without its last line feed.
    std::string Git(const std::string& where, const std::vector<std::string>& args, int expectedExit = 0) const
    {
        std::vector<std::string> argv = {"/usr/bin/env", "git",
                                         "-C",           Path(where),
                                         "-c",           "user.name=Tester",
                                         "-c",           "user.email=tester@example.com",
                                         "-c",           "protocol.file.allow=always",
                                         "-c",           "init.defaultBranch=main"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = RunProcess(argv);
        EXPECT_EQ(r.exitCode, expectedExit) << "git " << args.front() << ": " << r.err;
        std::string out = r.out;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // A repository with one commit of `file` on branch main.
    void MakeRepository(const std::string& name, const std::string& file = "README",
                        const std::string& text = "hello\n")
    {
        std::filesystem::create_directories(dir.Path() / name);
        Git(name, {"init", "-q"});
        dir.WriteFile(name + "/" + file, text);
        Commit(name, "first");
    }

    void Commit(const std::string& name, const std::string& message)
    {
        Git(name, {"add", "-A"});
        Git(name, {"commit", "-q", "--allow-empty", "-m", message});
    }

    // A bare repository "remote.git" whose main holds one commit of README.
    void MakeRemote()
    {
        MakeRepository("seed");
        Git("", {"clone", "-q", "--bare", Path("seed"), Path("remote.git")});
    }

    NodeProbeResult Run(const std::string& type, const std::map<std::string, std::string>& properties)
    {
        return probe.Run(type, properties);
    }
};
