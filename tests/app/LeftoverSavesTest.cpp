/*
 * Checks the start-up sweep that deletes temporary files abandoned by interrupted saves. One test
 * plants such files in a full install and lets a headless run of the real program clear them; the
 * other calls the sweep directly on a plugins directory. Both also plant files that must survive,
 * so a sweep that deletes too much fails as surely as one that deletes too little.
 */
#include "app/LeftoverSaves.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

#include "core/UniqueFd.h"
#include "support/TempDir.h"
#include "support/VeskInstall.h"

namespace fs = std::filesystem;

namespace
{
void WriteFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
} // namespace

// A save killed between naming its temporary file and renaming it leaves the name behind; the
// program's next start clears every such name in the places it saves into, and nothing else.
TEST(LeftoverSaves, TheNextStartClearsWhatKilledSavesLeftWhereverTheProgramSaves)
{
    VeskInstall install;
    const std::string flow =
        nlohmann::json{
            {"name", "f"},
            {"nodes",
             {{{"id", 1}, {"type", "TriggerFlow"}, {"position", {{"x", 0}, {"y", 0}}}},
              {{"id", 2}, {"type", "Success"}, {"position", {{"x", 1}, {"y", 0}}}}}},
            {"links",
             {{{"id", 1}, {"fromNode", 1}, {"fromPin", "exec_out_Trigger"}, {"toNode", 2}, {"toPin", "exec_in_In"}}}}}
            .dump();
    install.WriteFlow("f", flow);
    fs::create_directories(install.FlowsDir() / "openai_sessions");
    fs::create_directories(install.Root() / "outside");
    fs::create_directories(install.FlowsDir() / "f" / "records");
    // Covers the install root, the cache, the flows directory, one flow, its records and the
    // sessions directory. One name carries an extra ending after "vesk-save", which must be
    // recognised as well.
    const fs::path leftovers[] = {
        install.Root() / ".vesk.ini.vesk-save",
        install.CacheDir() / ".secrets.json.vesk-save",
        install.FlowsDir() / ".openai_workflow_config.json.vesk-save-Ab12Cd",
        install.FlowsDir() / "f" / ".flow.json.vesk-save",
        install.FlowsDir() / "f" / "records" / ".flow.json.vesk-save",
        install.FlowsDir() / "openai_sessions" / ".tabs.json.vesk-save",
    };
    for (const fs::path& path : leftovers)
        WriteFile(path, "{");
    // The first lacks the leading dot of a temporary name; the second has the right form but lies
    // in a directory the program does not save into.
    const fs::path kept[] = {install.FlowsDir() / "f" / "notes.vesk-save", install.Root() / "outside" / ".x.vesk-save"};
    for (const fs::path& path : kept)
        WriteFile(path, "mine");
    // One a save in another process still holds.
    const fs::path held = install.FlowsDir() / "f" / ".data.json.vesk-save";
    WriteFile(held, "a live save's");
    // The lock lives as long as this descriptor, so it is still held while the child process
    // sweeps. Close-on-exec keeps the child from inheriting it.
    UniqueFd lock(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.Get(), LOCK_EX), 0);

    const ProcessResult r = install.RunHeadless({"--run-flow", "f"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const fs::path& path : leftovers)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : kept)
        EXPECT_EQ(ReadFileText(path), "mine") << path;
    EXPECT_EQ(ReadFileText(held), "a live save's");
}

TEST(LeftoverSaves, ThePluginsDirectoryAndEachPluginsAreClearedToo)
{
    TempDir dir;
    const fs::path leftovers[] = {dir / "plugins" / ".index.vesk-save",
                                  dir / "plugins" / "p" / ".settings.json.vesk-save"};
    for (const fs::path& path : leftovers)
        dir.WriteFile(fs::relative(path, dir.Path()).string(), "{");
    fs::create_directories(dir / "elsewhere");
    dir.WriteFile("elsewhere/.settings.json.vesk-save", "{");
    // Makes plugins/linked point at the outside directory, so its leftover can be reached only by
    // following the link.
    fs::create_directory_symlink(dir / "elsewhere", dir / "plugins" / "linked");
    // The result counts removed files: two real leftovers, with the one behind the link neither
    // counted nor deleted.
    EXPECT_EQ(RemoveLeftoverSavesAtStart("", RunPaths{}, (dir / "plugins").string()), 2u);
    for (const fs::path& path : leftovers)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / ".settings.json.vesk-save")) << "not through a link";
}
