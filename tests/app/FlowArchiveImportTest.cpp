/*
 * Feeds archives to the preview, the plain import and the import under a chosen name, and checks
 * the returned result, the files on disk and the log. Ordinary archives come from the exporter and
 * the zip tool; those with hostile names, clashing entries or false sizes are built with the
 * helpers of ZipTestFiles.h. Where an import must fail, the tests look at the directories as well
 * as at the errors, since a refused import may leave neither a flow nor a stray file.
 */
#include "app/FlowArchive.h"
#include "engine/Flow.h"

#include "ZipTestFiles.h"
#include "support/LogCapture.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace
{
// Matches a whole entry, for file lists, where "nodes/" must not be found in "nodes/custom.yaml".
// Contains, below, accepts a part.
bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Looks for a part of a message, so a test fixes the words that matter and not the full text. An
// empty list gives false.
bool Contains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

class FlowArchiveImport : public ::testing::Test
{
protected:
    // A flow directory with a sub-directory, packed by the system's own export.
    fs::path ExportSampleFlow()
    {
        // The extra object is there for the rename test, which compares whole documents and so
        // notices a lost field.
        m_Dir.WriteFile("source/sample/flow.json",
                        R"({"name": "sample", "version": "2.1", "nodes": [], "extra": {"k": 1}})");
        m_Dir.WriteFile("source/sample/nodes/custom.yaml", "id: Custom\n");
        m_Dir.WriteFile("source/sample/data/deep/input.csv", "a,b\n1,2\n");
        Flow flow;
        flow.name = "sample";
        flow.directory = (m_Dir / "source/sample").string();
        const fs::path archive = m_Dir / "sample.vfs";
        // EXPECT rather than ASSERT, because ASSERT can be used only in a function that returns
        // void. No flows directory is given: the flow's own directory is enough for the export.
        EXPECT_TRUE(FlowArchive().ExportFlow(&flow, "", archive.string()));
        // Drops the export's messages, so a test can expect an empty log after its own calls.
        m_Log.Clear();
        return archive;
    }

    TempDir m_Dir;
    LogCapture m_Log;
    FlowArchive m_Archive;
    // Just a path: the directory is not made here, so a test can see from its absence that a
    // preview or a refused import created nothing.
    fs::path m_Flows = m_Dir / "flows";
};

TEST_F(FlowArchiveImport, PreviewsAndImportsAnExportedFlow)
{
    const fs::path archive = ExportSampleFlow();

    // The preview reports name, version and files from the archive alone; the checks below expect
    // no directory and no log line from it.
    FlowImportResult preview = m_Archive.ReadFlowInfo(archive.string());
    EXPECT_TRUE(preview.success);
    EXPECT_EQ(preview.flowName, "sample");
    EXPECT_EQ(preview.version, "2.1");
    EXPECT_EQ(preview.files.size(), 3u);
    EXPECT_TRUE(preview.warnings.empty());
    EXPECT_FALSE(fs::exists(m_Flows));
    EXPECT_EQ(m_Log.Text(), "");

    FlowImportResult imported = m_Archive.ImportFlow(archive.string(), m_Flows.string());
    ASSERT_TRUE(imported.success) << (imported.errors.empty() ? "" : imported.errors[0]);
    EXPECT_EQ(imported.files.size(), 3u);
    for (const char* file : {"flow.json", "nodes/custom.yaml", "data/deep/input.csv"})
        EXPECT_EQ(ReadFileText(m_Flows / "sample" / file), ReadFileText(m_Dir / "source/sample" / file)) << file;
    EXPECT_EQ(
        m_Log.Count("Successfully imported flow from " + archive.string() + " to " + (m_Flows / "sample").string()),
        1u);
    // Nothing but the flow lands in the flows directory.
    EXPECT_EQ(TreeOf(m_Flows).front(), "sample/");
    // Counts the entries directly in the flows directory; one means that no working directory of
    // the import was left beside the flow.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Flows), fs::directory_iterator()), 1);
}

TEST_F(FlowArchiveImport, ImportUnderACustomNameRewritesOnlyTheName)
{
    const fs::path archive = ExportSampleFlow();
    // Name and id are separate: "My Copy" goes into flow.json, while "my-copy" becomes the
    // directory.
    FlowImportResult result = m_Archive.ImportFlowAs(archive.string(), m_Flows.string(), "My Copy", "my-copy");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.flowName, "My Copy");
    EXPECT_EQ(result.version, "2.1");
    ASSERT_FALSE(result.files.empty());
    // The rewritten flow.json is reported after the other files.
    EXPECT_EQ(result.files.back(), "flow.json");

    const std::string text = ReadFileText(m_Flows / "my-copy/flow.json");
    // The expectation is the source document with its name replaced, so a field that is lost,
    // added or changed by the rewriting fails the test.
    json expected = json::parse(ReadFileText(m_Dir / "source/sample/flow.json"));
    expected["name"] = "My Copy";
    EXPECT_EQ(json::parse(text), expected);
    EXPECT_NE(text.find("\n    \""), std::string::npos) << "indented by four spaces";
    EXPECT_EQ(m_Log.Count(" with name: My Copy"), 1u);
    // The rewritten file must also be accepted by the flow loader, not just by a JSON parser.
    ASSERT_TRUE(Flow::LoadFromFile((m_Flows / "my-copy/flow.json").string()));
}

TEST_F(FlowArchiveImport, ImportsArchivesMadeByZip)
{
    const fs::path zip = FindTool("zip");
    ASSERT_FALSE(zip.empty()) << "zip is installed by scripts/setup-deps.sh";
    const fs::path folder = m_Dir / "made-by-zip";
    m_Dir.WriteFile("made-by-zip/flow.json", R"({"name": "zipped", "version": "1.0"})");
    m_Dir.WriteFile("made-by-zip/nodes/custom.yaml", "id: Custom\n");
    fs::create_directories(folder / "empty");

    // -r stores directory entries ("nodes/", "empty/"); -D leaves them out.
    for (const char* options : {"-r", "-rD"})
    {
        SCOPED_TRACE(options);
        const fs::path archive = m_Dir / (std::string("zip") + options + ".vfs");
        // Runs inside the folder and packs ".", so the entries are relative to it and flow.json
        // lies at the root, where the import looks for it.
        ProcessResult made = RunProcess({zip.string(), "-q", options, archive.string(), "."}, folder);
        ASSERT_EQ(made.exitCode, 0) << made.err;

        FlowImportResult preview = m_Archive.ReadFlowInfo(archive.string());
        EXPECT_EQ(preview.flowName, "zipped");
        // Compares two truth values: the preview must list "nodes/" for -r and must not list it
        // for -rD.
        EXPECT_EQ(std::string(options) == "-r", Has(preview.files, "nodes/"));

        // Each round needs an id of its own, id-r and id-rD, since an import refuses a directory
        // that already exists.
        const std::string id = std::string("id") + options;
        FlowImportResult result = m_Archive.ImportFlowAs(archive.string(), m_Flows.string(), "Zipped", id);
        EXPECT_TRUE(result.success) << (result.errors.empty() ? "" : result.errors[0]);
        EXPECT_EQ(ReadFileText(m_Flows / id / "nodes/custom.yaml"), "id: Custom\n");
        EXPECT_EQ(json::parse(ReadFileText(m_Flows / id / "flow.json"))["name"], "Zipped");
        // The result of an import lists files alone, even when the archive has directory entries
        // and the preview showed them.
        EXPECT_FALSE(Has(result.files, "nodes/"));
    }
}

TEST_F(FlowArchiveImport, EntriesLeadingOutsideAreRefused)
{
    const fs::path archive = m_Dir / "unsafe.vfs";
    // Backslashes count as separators, though Linux allows them in file names: a\..\..\esc3 goes
    // one level down and two up. A drive prefix is refused for the same reason, that the archive
    // may be opened on another system.
    WriteZip(archive, {{"../esc", "x"},
                       {"/abs", "x"},
                       {"..\\esc2", "x"},
                       {"a\\..\\..\\esc3", "x"},
                       {"C:/drive", "x"},
                       {"link", "/etc/passwd", true},
                       {"ok.txt", "fine"}});
    FlowImportResult result = m_Archive.ImportFlowAs(archive.string(), m_Flows.string(), "Unsafe", "unsafe");
    EXPECT_FALSE(result.success);
    // Of the seven entries six are bad, and each gives an error of its own: the check goes on
    // after the first one, so the user sees them all.
    EXPECT_EQ(result.errors.size(), 6u);
    for (const char* name : {"../esc", "/abs", "..\\esc2", "a\\..\\..\\esc3", "C:/drive", "link"})
        EXPECT_TRUE(Contains(result.errors, name)) << name;
    // ok.txt is a proper entry, yet it is not reported as imported: one bad entry refuses the
    // whole archive.
    EXPECT_TRUE(result.files.empty());
    // Lists the whole temporary directory, so a file that got out of the flows directory would
    // show up here. The flows directory itself may remain, but empty.
    EXPECT_EQ(TreeOf(m_Dir.Path()), (std::vector<std::string>{"flows/", "unsafe.vfs"}));
    EXPECT_EQ(m_Log.Count("Import flow failed with 6 errors"), 1u);
}

// Names that differ only in ".", empty components or the separator lead to one file: such an
// archive is refused whole, so that no entry silently replaces another the preview showed.
TEST_F(FlowArchiveImport, EntriesNamingOneFileRefuseTheImport)
{
    struct Case
    {
        const char* first;
        const char* second;
    };
    // Each pair is spelled differently and leads to one path: "sub//x.txt", "sub/./x.txt" and
    // "sub\x.txt" all become sub/x.txt.
    const Case cases[] = {{"flow.json", "./flow.json"},
                          {"sub/x.txt", "sub//x.txt"},
                          {"sub/x.txt", "sub/./x.txt"},
                          {"sub\\x.txt", "sub/x.txt"}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        const fs::path archive = m_Dir / ("twice" + std::to_string(++n) + ".vfs");
        std::vector<ZipEntrySpec> entries = {{c.first, R"({"name": "first"})"}, {c.second, R"({"name": "second"})"}};
        // Pairs that are not about flow.json get one in front, so that the preview has a name to
        // read and the plain import an id.
        if (std::string(c.first) != "flow.json")
            entries.insert(entries.begin(), ZipEntrySpec("flow.json", R"({"name": "first"})"));
        WriteZip(archive, entries);
        // The preview does not refuse such an archive. It reads the entry spelled exactly
        // flow.json, so the name is "first" in all four cases.
        EXPECT_EQ(m_Archive.ReadFlowInfo(archive.string()).flowName, "first");

        // Both imports have finished before the body runs for the first time, so the checks see
        // the state after the two of them.
        for (const FlowImportResult& result : {m_Archive.ImportFlow(archive.string(), m_Flows.string()),
                                               m_Archive.ImportFlowAs(archive.string(), m_Flows.string(), "N", "n")})
        {
            EXPECT_FALSE(result.success);
            EXPECT_TRUE(Contains(result.errors, std::string("'") + c.first + "' and '" + c.second + "'"))
                << (result.errors.empty() ? "" : result.errors[0]);
            EXPECT_TRUE(result.files.empty());
        }
        // Accepts a flows directory that was never made as well as one that was made and left
        // empty.
        EXPECT_TRUE(!fs::exists(m_Flows) || fs::is_empty(m_Flows));
    }
}

// A failed import leaves no directory behind, so the same import can be tried again; a successful
// one gets the directory permissions the umask gives, like any directory the user makes.
TEST_F(FlowArchiveImport, FailedImportLeavesNothingAndSuccessfulOneFollowsTheUmask)
{
    const fs::path bad = m_Dir / "bad.vfs";
    // The bad entry comes last, after two that could be written, so files already unpacked would
    // be noticed if they stayed.
    WriteZip(bad, {{"flow.json", R"({"name": "retry"})"}, {"ok.txt", "fine"}, {"../esc", "x"}});
    const fs::path good = m_Dir / "good.vfs";
    // Has the same name as the bad archive and so the same id: a directory left by the failed
    // import would make this one fail as already existing.
    WriteZip(good, {{"flow.json", R"({"name": "retry"})"}, {"sub/ok.txt", "fine"}});

    struct Case
    {
        mode_t umask;
        unsigned mode;
    };
    // A new directory gets 0777 less the bits of the umask: 027 takes write from the group and
    // everything from others, which leaves 0750.
    const Case cases[] = {{022, 0755}, {002, 0775}, {027, 0750}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.umask);
        // The flow imported in the round before would block this one, as an existing directory is
        // never overwritten.
        fs::remove_all(m_Flows);
        // Set for the whole process, so it is put back right after the two imports and before any
        // assertion can end the test.
        const mode_t previous = ::umask(c.umask);
        const FlowImportResult failed = m_Archive.ImportFlow(bad.string(), m_Flows.string());
        const FlowImportResult retried = m_Archive.ImportFlow(good.string(), m_Flows.string());
        ::umask(previous);

        EXPECT_FALSE(failed.success);
        EXPECT_TRUE(failed.files.empty());
        EXPECT_TRUE(retried.success) << (retried.errors.empty() ? "" : retried.errors[0]);
        // The full listing also shows that no working directory of either import is left beside
        // the flow.
        EXPECT_EQ(TreeOf(m_Flows),
                  (std::vector<std::string>{"retry/", "retry/flow.json", "retry/sub/", "retry/sub/ok.txt"}));
        for (const char* directory : {"retry", "retry/sub"})
        {
            struct stat st
            {
            };
            ASSERT_EQ(::stat((m_Flows / directory).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode) << directory;
        }
    }
}

TEST_F(FlowArchiveImport, ArchiveBombsAreRefusedWithBoundedMemory)
{
    // 256 MiB of zeros deflate to a few hundred KiB; the sparse source file takes no disk.
    const fs::path zeros = m_Dir / "zeros.bin";
    {
        std::ofstream(zeros).put('\0');
    }
    fs::resize_file(zeros, 256ull << 20);
    const fs::path bomb = m_Dir / "bomb.vfs";
    WriteZip(bomb, {{"flow.json", R"({"name": "bomb"})"}, {"zeros.bin", "", false, zeros.string()}});
    // The archive already holds the compressed data, so the source is no longer needed.
    fs::remove(zeros);
    // A peak never falls, so it is read after the archive has been built; what is added from here
    // on comes from the imports.
    const long peakBefore = PeakRssKiB();

    // Recorded sizes beyond the limit: refused before anything is written.
    FlowImportResult refused = FlowArchive(16ull << 20).ImportFlow(bomb.string(), m_Flows.string());
    // The zeros alone record 256 MiB, against the limit of 16 MiB given to this archive object.
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(Contains(refused.errors, "import limit")) << (refused.errors.empty() ? "" : refused.errors[0]);
    EXPECT_FALSE(fs::exists(m_Flows / "bomb"));
    EXPECT_TRUE(!fs::exists(m_Flows) || fs::is_empty(m_Flows));

    // Sizes forged small: the entry stops at its recorded size and is not written.
    ForgeUncompressedSizes(bomb, 1000);
    // The forged sizes add up to very little and pass the check that refused the archive above, so
    // the limit has to hold while the entry is being read.
    FlowImportResult forged = m_Archive.ImportFlowAs(bomb.string(), m_Flows.string(), "Bomb", "bomb");
    EXPECT_FALSE(forged.success);
    EXPECT_TRUE(Contains(forged.errors, "Failed to read file from VFS: zeros.bin: entry holds more data"))
        << (forged.errors.empty() ? "" : forged.errors[0]);
    EXPECT_FALSE(fs::exists(m_Flows / "bomb/zeros.bin"));
    // The bound is 64 MiB, a quarter of the unpacked data: an import that held the entry whole in
    // memory would exceed it.
    EXPECT_LT(PeakRssKiB() - peakBefore, 64 * 1024);
}

TEST_F(FlowArchiveImport, FlowIdsMustBePlainDirectoryNamesAndNewDirectories)
{
    const fs::path archive = ExportSampleFlow();
    // An id has to be one plain directory name. These are the empty name, the directory itself,
    // its parent, a path through the parent, a nested path and an absolute one.
    for (const char* id : {"", ".", "..", "../x", "a/b", "/abs"})
    {
        SCOPED_TRACE(id);
        FlowImportResult result = m_Archive.ImportFlowAs(archive.string(), m_Flows.string(), "Name", id);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(Contains(result.errors, std::string("Invalid flow id '") + id + "'"));
        EXPECT_TRUE(result.files.empty());
    }
    // The id is checked before anything is created, so not even the flows directory exists after
    // six attempts.
    EXPECT_FALSE(fs::exists(m_Flows));
    // The listing starts above the flows directory, because the id "../x" would have put the flow
    // there.
    EXPECT_EQ(TreeOf(m_Dir.Path()),
              (std::vector<std::string>{"sample.vfs", "source/", "source/sample/", "source/sample/data/",
                                        "source/sample/data/deep/", "source/sample/data/deep/input.csv",
                                        "source/sample/flow.json", "source/sample/nodes/",
                                        "source/sample/nodes/custom.yaml"}));

    // The name inside an archive is checked the same way when it becomes the id.
    const fs::path evil = m_Dir / "evil.vfs";
    WriteZip(evil, {{"flow.json", R"({"name": "../evil"})"}});
    FlowImportResult named = m_Archive.ImportFlow(evil.string(), m_Flows.string());
    EXPECT_TRUE(Contains(named.errors, "Invalid flow id '../evil'"));
    // The place that the name "../evil" leads to, seen from the flows directory.
    EXPECT_FALSE(fs::exists(m_Dir / "evil"));

    // An existing flow is never overwritten, by a first or a repeated import.
    m_Dir.WriteFile("flows/taken/flow.json", "mine");
    FlowImportResult taken = m_Archive.ImportFlowAs(archive.string(), m_Flows.string(), "Name", "taken");
    EXPECT_TRUE(Contains(taken.errors, "Target directory already exists"));
    EXPECT_EQ(ReadFileText(m_Flows / "taken/flow.json"), "mine");
    EXPECT_EQ(TreeOf(m_Flows / "taken"), std::vector<std::string>{"flow.json"});
    // Takes its id from the sample's own name, so the repeated import below meets the directory
    // this one made.
    ASSERT_TRUE(m_Archive.ImportFlow(archive.string(), m_Flows.string()).success);
    FlowImportResult again = m_Archive.ImportFlow(archive.string(), m_Flows.string());
    EXPECT_FALSE(again.success);
    EXPECT_TRUE(Contains(again.errors, "Target directory already exists"));
    // The two are "taken" and "sample"; the refused imports added nothing beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Flows), fs::directory_iterator()), 2);
}

TEST_F(FlowArchiveImport, UnreadableArchivesFailQuietly)
{
    const fs::path notZip = m_Dir.WriteFile("notzip.vfs", "this is not a zip archive");
    const fs::path missing = m_Dir / "missing.vfs";
    struct Case
    {
        fs::path path;
        std::string error;
    };
    // A path that does not exist has a message of its own; a file that is no archive and a
    // directory share the one about mounting.
    const Case cases[] = {{missing, "VFS file does not exist: " + missing.string()},
                          {notZip, "Failed to mount VFS archive: " + notZip.string()},
                          {m_Dir.Path(), "Failed to mount VFS archive: " + m_Dir.Path().string()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        for (const FlowImportResult& result :
             {m_Archive.ReadFlowInfo(c.path.string()), m_Archive.ImportFlow(c.path.string(), m_Flows.string()),
              m_Archive.ImportFlowAs(c.path.string(), m_Flows.string(), "N", "n")})
        {
            EXPECT_FALSE(result.success);
            // The complete list is compared: exactly one error, with the same words from the
            // preview and from both imports.
            EXPECT_EQ(result.errors, std::vector<std::string>{c.error});
        }
    }
    // The caller learns of these failures from the result alone, whereas an import refused for its
    // entries is also logged.
    EXPECT_EQ(m_Log.Text(), "");
    EXPECT_FALSE(fs::exists(m_Flows));
}

TEST_F(FlowArchiveImport, FlowFileMissingOrMalformed)
{
    // No flow.json at the root: the archive's file name gives the id; a custom import writes a
    // minimal flow.json.
    const fs::path bare = m_Dir / "MyFlow.vfs";
    WriteZip(bare, {{"data.txt", "d"}});
    FlowImportResult preview = m_Archive.ReadFlowInfo(bare.string());
    EXPECT_TRUE(preview.success);
    EXPECT_EQ(preview.warnings, std::vector<std::string>{"flow.json not found in VFS archive"});
    // The preview leaves the name empty and does not fall back on the file name; the import below
    // does, and turns MyFlow.vfs into the id MyFlow.
    EXPECT_TRUE(preview.flowName.empty());
    EXPECT_TRUE(m_Archive.ImportFlow(bare.string(), m_Flows.string()).success);
    EXPECT_EQ(ReadFileText(m_Flows / "MyFlow/data.txt"), "d");
    ASSERT_TRUE(m_Archive.ImportFlowAs(bare.string(), m_Flows.string(), "Named", "named").success);
    EXPECT_EQ(json::parse(ReadFileText(m_Flows / "named/flow.json")), json({{"name", "Named"}, {"version", "1.0"}}));

    // A flow zipped with its folder keeps the folder, and its flow.json counts as missing.
    const fs::path folder = m_Dir / "folder.vfs";
    // The root has no flow.json here, so the id is "folder", from the archive's file name, and not
    // "inner".
    WriteZip(folder, {{"top/flow.json", R"({"name": "inner"})"}});
    FlowImportResult nested = m_Archive.ImportFlow(folder.string(), m_Flows.string());
    EXPECT_TRUE(nested.success);
    EXPECT_EQ(ReadFileText(m_Flows / "folder/top/flow.json"), R"({"name": "inner"})");

    struct Case
    {
        const char* flowJson;
        // Null when the preview must give no warning at all.
        const char* warning;
        const char* flowName;
        const char* version;
    };
    // Deeper than any walk of the document (the rename dumps it) could go on the stack.
    const std::string deep =
        R"({"name": "deep", "nodes": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The name is read before the version, and the first wrong type ends the reading. A numeric
    // name therefore leaves both empty, although the version "3" is a proper string, while a
    // numeric version leaves the name "kept". An array is valid JSON without either field, which
    // gives no warning.
    const Case cases[] = {
        {deep.c_str(), "Failed to parse flow.json: JSON nested deeper than 512 levels", "", ""},
        {R"({"name": 5, "version": "3"})", "type must be string, but is number", "", ""},
        {R"({"name": "kept", "version": 2})", "type must be string, but is number", "kept", ""},
        {R"({"name": "x", /* comment */ "version": "1"})", "Failed to parse flow.json: ", "", ""},
        {R"([1, 2])", nullptr, "", ""},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Cut to 60 characters, because the deeply nested row alone is more than 200,000
        // characters long.
        SCOPED_TRACE(std::string(c.flowJson).substr(0, 60));
        const fs::path archive = m_Dir / ("case" + std::to_string(++n) + ".vfs");
        WriteZip(archive, {{"flow.json", c.flowJson}});
        FlowImportResult info = m_Archive.ReadFlowInfo(archive.string());
        // A flow.json that cannot be used is a matter for a warning; the preview itself still
        // succeeds.
        EXPECT_TRUE(info.success);
        EXPECT_EQ(info.flowName, c.flowName);
        EXPECT_EQ(info.version, c.version);
        if (c.warning)
            EXPECT_TRUE(Contains(info.warnings, c.warning));
        else
            EXPECT_TRUE(info.warnings.empty());

        // An import under a custom name always leaves an object with that name.
        const std::string id = "case" + std::to_string(n);
        FlowImportResult result = m_Archive.ImportFlowAs(archive.string(), m_Flows.string(), "Custom", id);
        EXPECT_TRUE(result.success);
        // Holds even for the rows whose flow.json does not parse or is an array, where there is no
        // object to put the name into.
        EXPECT_EQ(json::parse(ReadFileText(m_Flows / id / "flow.json"))["name"], "Custom");
    }
}
} // namespace
