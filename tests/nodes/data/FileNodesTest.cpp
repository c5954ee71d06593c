/*
 * Runs the nodes that take a file or folder name and checks which paths they accept and what they
 * answer. The tests build a flow directory, often with symbolic links in it, through FileProbe,
 * run nodes by type name and compare outputs, errors and log lines. The first tests cover the path
 * rules that the nodes share: refusals outside the flow directory, odd but ordinary names, and the
 * engine's own files. The later ones cover existence checks, folder listings and checksums, the
 * last compared with the system's sha256sum.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/nodes/FileProbe.h"
#include "support/nodes/NodeProbe.h"

namespace fs = std::filesystem;

namespace
{
// Turns a JSON array of names into a set, because a directory is read in no fixed order. A set
// also hides duplicates, so the listing test checks the logged count as well.
std::set<std::string> NamesOf(const std::string& list)
{
    const nlohmann::json names = nlohmann::json::parse(list);
    return names.get<std::set<std::string>>();
}
}

// Every file node resolves its path through the one sandbox: the same refusals for each.
TEST(FileNodesTest, EveryFileNodeRefusesPathsOutsideItsDirectory)
{
    FileProbe f;
    f.dir.WriteFile("outside/secret.txt", "secret");
    // The three links lie inside the flow directory but lead out of it: one to a folder, one to an
    // existing file and one to a file that does not exist. A check on the text of the path alone
    // would let all of them through.
    fs::create_symlink(f.dir / "outside", f.FlowDir() / "out");
    fs::create_symlink(f.dir / "outside" / "secret.txt", f.FlowDir() / "secret-link.txt");
    // With no target to resolve, this link could pass for a new file, and a save through it would
    // then create not-yet.txt outside.
    fs::create_symlink(f.dir / "outside" / "not-yet.txt", f.FlowDir() / "dangling.txt");

    struct Node
    {
        const char* type;
        const char* pin;
        // The complete set of outputs after a failure. It is compared as a whole map, so an extra
        // or missing output fails the test too.
        std::map<std::string, std::string> failureOutputs;
    };
    const Node nodes[] = {
        {"FileExists", "Filename", {{"Exists", "false"}}},
        {"GetFilesInFolder", "Folder", {{"Success", "false"}, {"Files", "[]"}}},
        {"GetFoldersInFolder", "Folder", {{"Success", "false"}, {"Folders", "[]"}}},
        {"GetFileChecksum", "Filename", {{"Success", "false"}, {"Checksum", ""}}},
        {"LoadCsvFile", "Filename", {{"Success", "false"}, {"Data", ""}}},
        {"LoadTextFile", "Filename", {{"Success", "false"}, {"Content", ""}}},
        {"LoadJsonFile", "Filename", {{"Success", "false"}, {"Data", ""}}},
        {"LoadYamlFile", "Filename", {{"Success", "false"}, {"Data", ""}}},
        {"LoadIniFile", "Filename", {{"Success", "false"}, {"Data", ""}}},
        {"SaveToTextFile", "Filename", {{"Success", "false"}, {"Path", ""}}},
        {"SaveToJsonFile", "Filename", {{"Success", "false"}, {"Path", ""}}},
    };
    struct Case
    {
        std::string path;
        std::string error;
    };
    // "." names the flow directory itself and is refused like a path that leaves it. In
    // "out/new/deeper.txt" the last two parts do not exist, so the refusal has to come from
    // resolving the part that does, the link "out".
    const Case cases[] = {
        {"", "is required"},
        {"../outside", "Directory traversal (..) is not allowed"},
        {"/etc", "Absolute paths are not allowed"},
        {".", "Path escapes allowed directory"},
        {"out", "Path escapes allowed directory"},
        {"out/secret.txt", "Path escapes allowed directory"},
        {"secret-link.txt", "Path escapes allowed directory"},
        {"dangling.txt", "Path escapes allowed directory"},
        {"out/new/deeper.txt", "Path escapes allowed directory"},
    };
    for (const Node& node : nodes)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(node.type) + " " + c.path);
            const NodeProbeResult r = f.probe.Run(node.type, {{node.pin, c.path}});
            EXPECT_FALSE(r.returned);
            // The message for an empty path contains the pin name, which varies by node, so it is
            // put together here and not taken from the table alone.
            const std::string expected = c.path.empty() ? std::string(node.type) + ": " + node.pin + " is required"
                                                        : std::string(node.type) + ": " + c.error;
            EXPECT_EQ(r.error, expected);
            EXPECT_EQ(r.outputs, node.failureOutputs);
            ASSERT_FALSE(r.levels.empty());
            EXPECT_EQ(r.levels.front(), LogLevelError);
        }
    }
    // Nothing was written outside, not even a directory.
    EXPECT_EQ(ReadFileText(f.dir / "outside" / "secret.txt"), "secret");
    // These two paths are what a save through dangling.txt, or making the parent folders for
    // out/new/deeper.txt, would have left behind.
    EXPECT_FALSE(fs::exists(f.dir / "outside" / "not-yet.txt"));
    EXPECT_FALSE(fs::exists(f.dir / "outside" / "new"));

    // Without a directory of its own a flow cannot reach files, except in the cache.
    f.probe.flow.directory.clear();
    // This part stays last in the test, as the probe's flow has no directory from here on.
    EXPECT_EQ(f.probe.Run("FileExists", {{"Filename", "x"}}).error,
              "FileExists: The flow has no directory yet: save the flow first or set UseCache");
    // The run succeeds whether or not x exists in the cache: a missing file is an answer of
    // FileExists, not a failure.
    EXPECT_TRUE(f.probe.Run("FileExists", {{"Filename", "x"}, {"UseCache", "1"}}).returned);
}

TEST(FileNodesTest, NamesWithDotsAndColonsAreOrdinaryNamesOfTheFlow)
{
    FileProbe f;
    // Two dots are refused as a path component of their own, not as part of a longer name, so
    // "v1..2.txt" and "dir..x" pass. A colon has no special meaning in a Linux path, which makes
    // "C:x.txt" a relative name. A plain search for ".." or ":" would break these.
    for (const std::string name : {"v1..2.txt", "notes...txt", "a:b.txt", "C:x.txt", "dir..x/inner.txt"})
    {
        SCOPED_TRACE(name);
        const NodeProbeResult saved = f.probe.Run("SaveToTextFile", {{"Filename", name}, {"Content", "kept"}});
        EXPECT_TRUE(saved.returned) << saved.error;
        EXPECT_EQ(ReadFileText(f.FlowDir() / name), "kept");
        const NodeProbeResult loaded = f.probe.Run("LoadTextFile", {{"Filename", name}});
        EXPECT_TRUE(loaded.returned) << loaded.error;
        EXPECT_EQ(loaded.outputs.at("Content"), "kept");
    }
}

TEST(FileNodesTest, SaveNodesNeverWriteTheFilesTheEngineKeeps)
{
    FileProbe f;
    f.InFlow("flow.json", "{}");
    // A link from the flow directory to itself gives flow.json a second path, "here/flow.json".
    // The refusal must therefore look at the resolved path and not at the name as typed.
    fs::create_directory_symlink(f.FlowDir(), f.FlowDir() / "here");
    for (const char* type : {"SaveToTextFile", "SaveToJsonFile"})
    {
        for (const char* name : {"flow.json", "here/flow.json", "records/r1/state.json", "records"})
        {
            SCOPED_TRACE(std::string(type) + " " + name);
            // The text node takes its value from Content and the JSON node from Data, so both are
            // set and neither run can fail for lack of a value.
            const NodeProbeResult r = f.probe.Run(type, {{"Filename", name}, {"Content", "{}"}, {"Data", "[1]"}});
            EXPECT_FALSE(r.returned);
            EXPECT_EQ(r.error, std::string(type) + ": The flow's flow.json and records are kept by the flow engine");
        }
    }
    EXPECT_EQ(ReadFileText(f.FlowDir() / "flow.json"), "{}");
    EXPECT_FALSE(fs::exists(f.FlowDir() / "records")) << "refused before any directory is made for it";
    // The rule covers the exact name: a longer one that starts with flow.json is an ordinary file.
    EXPECT_TRUE(f.probe.Run("SaveToTextFile", {{"Filename", "flow.json.bak"}, {"Content", "x"}}).returned);
}

TEST(FileNodesTest, FileExistsAnswersForRegularFilesOnly)
{
    FileProbe f;
    f.dir.WriteFile("flows/probe/a.txt", "a");
    f.dir.WriteFile("flows/probe/sub/b.txt", "b");
    f.dir.WriteFile("cache/c.txt", "c");
    // The relative target is resolved from the folder of the link, so it stays within the flow
    // directory and may be followed.
    fs::create_symlink("a.txt", f.FlowDir() / "link.txt");
    struct Case
    {
        std::map<std::string, std::string> properties;
        std::string exists;
    };
    // A folder and a missing name both answer "false". c.txt exists in the cache alone, so it
    // shows which directory was searched: "True" finds it, while "yes" is not an accepted spelling
    // and leaves the search in the flow directory.
    const Case cases[] = {
        {{{"Filename", "a.txt"}}, "true"},
        {{{"Filename", "sub/b.txt"}}, "true"},
        {{{"Filename", "link.txt"}}, "true"},
        {{{"Filename", "sub"}}, "false"},
        {{{"Filename", "none.txt"}}, "false"},
        {{{"Filename", "c.txt"}}, "false"},
        {{{"Filename", "c.txt"}, {"UseCache", "True"}}, "true"},
        {{{"Filename", "c.txt"}, {"UseCache", "yes"}}, "false"},
    };
    for (const Case& c : cases)
    {
        const NodeProbeResult r = f.probe.Run("FileExists", c.properties);
        EXPECT_TRUE(r.returned) << r.error;
        EXPECT_EQ(r.outputs.at("Exists"), c.exists) << c.properties.at("Filename");
        EXPECT_TRUE(r.Logged(" = " + c.exists));
    }
}

TEST(FileNodesTest, ListingsKeepOneKindOfEntry)
{
    FileProbe f;
    f.dir.WriteFile("flows/probe/dir/a.txt", "a");
    f.dir.WriteFile("flows/probe/dir/b.csv", "b");
    f.dir.WriteFile("flows/probe/dir/sub/inner.txt", "i");
    fs::create_directories(f.FlowDir() / "empty");
    // Links are sorted by what they point to: file-link counts as a file, dir-link as a folder,
    // and broken-link appears in neither list. inner.txt must not appear either, as a listing does
    // not go down into subfolders.
    fs::create_symlink("a.txt", f.FlowDir() / "dir" / "file-link");
    fs::create_symlink("sub", f.FlowDir() / "dir" / "dir-link");
    fs::create_symlink("gone", f.FlowDir() / "dir" / "broken-link");

    NodeProbeResult files = f.probe.Run("GetFilesInFolder", {{"Folder", "dir"}});
    ASSERT_TRUE(files.returned) << files.error;
    EXPECT_EQ(files.outputs.at("Success"), "true");
    EXPECT_EQ(NamesOf(files.outputs.at("Files")), (std::set<std::string>{"a.txt", "b.csv", "file-link"}));
    EXPECT_TRUE(files.Logged("GetFilesInFolder: Found 3 files in "));

    NodeProbeResult folders = f.probe.Run("GetFoldersInFolder", {{"Folder", "dir"}});
    ASSERT_TRUE(folders.returned) << folders.error;
    EXPECT_EQ(NamesOf(folders.outputs.at("Folders")), (std::set<std::string>{"sub", "dir-link"}));
    EXPECT_TRUE(folders.Logged("GetFoldersInFolder: Found 2 folders in "));

    NodeProbeResult empty = f.probe.Run("GetFilesInFolder", {{"Folder", "empty"}});
    EXPECT_EQ(empty.outputs.at("Files"), "[]");
    EXPECT_TRUE(empty.Logged("Found 0 files"));

    // An existing file and a missing path give the same error, and the output is then an empty
    // JSON array and not empty text.
    for (const char* folder : {"dir/a.txt", "nothing"})
    {
        NodeProbeResult r = f.probe.Run("GetFoldersInFolder", {{"Folder", folder}});
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error,
                  "GetFoldersInFolder: Path does not exist or is not a directory: " + (f.FlowDir() / folder).string());
        EXPECT_EQ(r.outputs.at("Folders"), "[]");
    }
}

TEST(FileNodesTest, ANameThatIsNotUtf8IsListedWithReplacementAndAWarning)
{
    FileProbe f;
    // Linux file names are plain bytes, so a lone E9 is allowed in one although it is not UTF-8.
    // JSON text cannot carry it, hence the replacement character in the expected name.
    f.dir.WriteFile("flows/probe/dir/caf\xE9.txt", "x");
    f.dir.WriteFile("flows/probe/dir/ok.txt", "y");
    const NodeProbeResult r = f.probe.Run("GetFilesInFolder", {{"Folder", "dir"}});
    ASSERT_TRUE(r.returned) << r.error;
    EXPECT_EQ(NamesOf(r.outputs.at("Files")), (std::set<std::string>{"caf\xEF\xBF\xBD.txt", "ok.txt"}));
    ASSERT_TRUE(r.Logged("GetFilesInFolder: Name is not valid UTF-8, listed with replacement characters: "));
    // The listing still succeeds; the warning is the sign that a listed name differs from the one
    // on disk and cannot be used to open the file.
    EXPECT_NE(std::find(r.levels.begin(), r.levels.end(), LogLevelWarn), r.levels.end());
}

TEST(FileNodesTest, ChecksumMatchesSha256sum)
{
    FileProbe f;
    std::string binary;
    // As 7 and 256 share no factor, i * 7 % 256 runs through all 256 byte values before it repeats
    // (0, 7, 14, ...), so NUL and bytes above 127 are covered.
    for (int i = 0; i < 200000; ++i)
        binary.push_back(static_cast<char>(i * 7 % 256));
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""}, {"abc", "abc"}, {"crlf", "line\r\nline\r\n"}, {"binary", binary}};
    for (const auto& [name, content] : files)
    {
        const fs::path path = f.dir.WriteFile(std::string("flows/probe/") + name, content);
        const ProcessResult sum = RunProcess({"/usr/bin/sha256sum", path.string()});
        ASSERT_EQ(sum.exitCode, 0);
        // sha256sum prints 64 lowercase hex digits, two for each of the 32 digest bytes, and then
        // the file name. The node writes uppercase, so the digits are converted before comparing.
        std::string expected = sum.out.substr(0, 64);
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        const NodeProbeResult r = f.probe.Run("GetFileChecksum", {{"Filename", name}});
        EXPECT_TRUE(r.returned) << r.error;
        EXPECT_EQ(r.outputs.at("Checksum"), expected) << name;
        EXPECT_EQ(r.outputs.at("Success"), "true");
        EXPECT_FALSE(r.Logged(expected)) << "the checksum itself is not logged";
    }
    // The published digest of "abc" is a check that does not depend on the installed tool.
    EXPECT_EQ(f.probe.Run("GetFileChecksum", {{"Filename", "abc"}}).outputs.at("Checksum"),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");

    f.dir.WriteFile("cache/abc", "other");
    const NodeProbeResult cached = f.probe.Run("GetFileChecksum", {{"Filename", "abc"}, {"UseCache", "1"}});
    // The cache has a file of the same name with other content, so an equal digest would mean that
    // UseCache was ignored.
    EXPECT_NE(cached.outputs.at("Checksum"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");

    fs::create_directories(f.FlowDir() / "folder");
    for (const char* name : {"folder", "missing"})
    {
        const NodeProbeResult r = f.probe.Run("GetFileChecksum", {{"Filename", name}});
        EXPECT_FALSE(r.returned);
        EXPECT_EQ(r.error, "GetFileChecksum: File does not exist: " + (f.FlowDir() / name).string());
        EXPECT_EQ(r.outputs, (std::map<std::string, std::string>{{"Success", "false"}, {"Checksum", ""}}));
    }
}
