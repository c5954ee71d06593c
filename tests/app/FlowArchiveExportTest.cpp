/*
 * Builds flow directories in a temporary directory, exports them and inspects the archives: entry
 * names, contents, compression, dates and file modes. The system's unzip and libzip itself read or
 * rebuild the archives, so the exporter is not judged by its own code alone. Flows are made in
 * memory with just a name and a directory. Where an export must fail, the archive already at that
 * path is compared byte for byte with its earlier state, and the captured log is searched for the
 * reason.
 */
#include "app/DeflatedFiles.h"
#include "app/FlowArchive.h"
#include "engine/Flow.h"

#include "ZipTestFiles.h"
#include "support/LogCapture.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace
{
// Comparing sorted lists keeps the checks independent of the order in which an archive stores its
// entries.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A megabyte of text-like bytes that compresses, but not to nothing.
std::string MegabyteOfData()
{
    // The fixed seed gives the same data on each run, since the standard lays down the output of
    // mt19937.
    std::mt19937 random(7);
    std::string data;
    data.reserve(1 << 20);
    while (data.size() < (1u << 20))
        data += "line " + std::to_string(random() % 100000) + " of the generated file\n";
    // The last line added may run past the megabyte; this cuts the data to exactly 1,048,576
    // bytes.
    data.resize(1 << 20);
    return data;
}

// Sets the name and the directory and loads nothing, so a test can give a flow a name that differs
// from its directory or its flow.json.
std::unique_ptr<Flow> FlowIn(const fs::path& directory, const std::string& name)
{
    auto flow = std::make_unique<Flow>();
    flow->name = name;
    flow->directory = directory.string();
    return flow;
}

// A regular file this process cannot open for reading: one of mode 000 for a user without the
// right to override it, otherwise a write-only kernel setting, which not even root can read.
fs::path UnopenableFile(const TempDir& dir)
{
    const fs::path own = dir.WriteFile("locked.txt", "secret");
    fs::permissions(own, fs::perms::none);
    // The candidates are tried in order, and the first regular file refused with EACCES is taken.
    // A kernel setting that does not exist fails with another error and is passed over.
    for (const fs::path& candidate :
         {own, fs::path("/proc/sys/vm/compact_memory"), fs::path("/proc/sys/net/ipv4/route/flush")})
    {
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else if (errno == EACCES && fs::is_regular_file(candidate))
            return candidate;
    }
    // An empty path tells the caller that no candidate fits; it has to check for that before
    // making a link to the result.
    return {};
}

// Each test gets a fixture of its own, and so a new directory, log capture and archive object.
class FlowArchiveExport : public ::testing::Test
{
protected:
    // Has to stay above m_Flows, whose initialiser uses it: members are initialised in the order
    // of their declaration.
    TempDir m_Dir;
    LogCapture m_Log;
    FlowArchive m_Archive;
    fs::path m_Flows = m_Dir / "flows";
};

TEST_F(FlowArchiveExport, PacksRegularFilesWithoutRecordsAndLogs)
{
    const fs::path flowDir = m_Flows / "myflow";
    const std::string big = MegabyteOfData();
    m_Dir.WriteFile("flows/myflow/flow.json", R"({"name": "Shown Name", "version": "1.0"})");
    m_Dir.WriteFile("flows/myflow/nodes/custom.yaml", "id: Custom\n");
    m_Dir.WriteFile("flows/myflow/deep/er/big.bin", big);
    // The names records and logs are left out at any depth, here at the top and below sub, and
    // also when a plain file has such a name, as the one written below.
    m_Dir.WriteFile("flows/myflow/records/2024-01-01/state.json", "{}");
    m_Dir.WriteFile("flows/myflow/sub/logs/run.log", "log");
    m_Dir.WriteFile("flows/myflow/logs", "a file named logs");
    m_Dir.WriteFile("flows/myflow/records.txt", "kept: only the exact name is left out");
    m_Dir.WriteFile("flows/myflow/Logs/kept.txt", "kept: the comparison is case-sensitive");
    // An empty directory gets no entry; the expected list holds files alone.
    fs::create_directories(flowDir / "empty");
    // A link to a file of the flow is stored under its own name, with the file's content; one to a
    // file outside the flow is never followed.
    fs::create_symlink("records.txt", flowDir / "link.txt");
    m_Dir.WriteFile("outside.txt", "not the flow's");
    fs::create_symlink(m_Dir / "outside.txt", flowDir / "outside-link.txt");
    // A relative target counts from the link's own directory: three levels up from
    // flows/myflow/nodes is the temporary directory, so this link reaches the same outside.txt as
    // the absolute one.
    fs::create_symlink("../../../outside.txt", flowDir / "nodes/relative-link.txt");

    // The flow's directory counts, not its name (which here differs from it).
    const fs::path archive = m_Dir / "work/exports/Shown Name.vfs";
    auto flow = FlowIn(flowDir, "Shown Name");
    // Neither work nor work/exports exists yet, so the export has to make the directories as well.
    ASSERT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string())) << m_Log.Text();

    // Sorting by bytes puts capitals first, hence Logs/kept.txt at the head. The six names are
    // also the count the log line below reports.
    const std::vector<std::string> expected = {"Logs/kept.txt", "deep/er/big.bin",   "flow.json",
                                               "link.txt",      "nodes/custom.yaml", "records.txt"};
    EXPECT_EQ(Sorted(ZipEntryNames(archive)), expected);
    EXPECT_EQ(m_Log.Count("Exporting flow Shown Name to " + archive.string()), 1u);
    EXPECT_EQ(m_Log.Count("Flow export VFS created at " + archive.string() + " with 6 files"), 1u);
    for (const char* link : {"outside-link.txt", "nodes/relative-link.txt"})
        EXPECT_NE(m_Log.Text().find(std::string("Export leaves out ") + link +
                                    ": a link to a file outside the flow directory"),
                  std::string::npos)
            << m_Log.Text();

    const fs::path unzip = FindTool("unzip");
    ASSERT_FALSE(unzip.empty()) << "unzip is installed by scripts/setup-deps.sh";
    // Lists the names again with unzip, so that the result does not rest on ZipEntryNames alone.
    ProcessResult listing = RunProcess({unzip.string(), "-Z1", archive.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    std::vector<std::string> listed;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);)
        listed.push_back(line);
    EXPECT_EQ(Sorted(listed), expected);
    ProcessResult check = RunProcess({unzip.string(), "-t", archive.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
    ProcessResult content = RunProcess({unzip.string(), "-p", archive.string(), "deep/er/big.bin"});
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both megabytes on a failure.
    EXPECT_TRUE(content.out == big);

    // Every entry is deflated and dated with its file's modification time.
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(zip, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
    {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st), 0);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        if (std::string(st.name) == "deep/er/big.bin")
        {
            // The method field alone would not show that the data shrank; the generated text must
            // come down to less than half.
            EXPECT_LT(st.comp_size, st.size / 2);
            // The file clock may count from another epoch than the system clock, so the time is
            // converted before it is set against the archive's.
            const auto fileTime = fs::last_write_time(flowDir / "deep/er/big.bin");
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::file_clock::to_sys(fileTime).time_since_epoch())
                                     .count();
            // A ZIP entry's basic date field counts in steps of two seconds, so a file changed at
            // 13:00:05 may come back as 13:00:04.
            EXPECT_LE(std::abs(static_cast<long long>(st.mtime) - seconds), 2);
        }
    }
    // The archive was opened for reading, so it is closed without writing anything.
    zip_discard(zip);
}

// The flow's environment files keep its keys: an export takes them only when asked, and an import
// gives each file the mode the archive stored (a private .env stays private).
TEST_F(FlowArchiveExport, EnvironmentFilesGoInOnlyWhenAskedAndComeBackPrivate)
{
    const fs::path flowDir = m_Flows / "keys";
    m_Dir.WriteFile("flows/keys/flow.json", R"({"name": "keys"})");
    m_Dir.WriteFile("flows/keys/.env", "OPENAI_KEY=sk-kept-in-the-env-file\n");
    m_Dir.WriteFile("flows/keys/production.env", "OPENAI_KEY=sk-production\n");
    m_Dir.WriteFile("flows/keys/scripts/run.sh", "#!/bin/sh\n");
    // Only files at the top of the flow count as its environment: this one is packed in both
    // exports below.
    m_Dir.WriteFile("flows/keys/scripts/.env", "not the flow's environment\n");
    // The modes 0600 here and 0755 for the script are the ones the import has to bring back.
    fs::permissions(flowDir / ".env", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(flowDir / "scripts/run.sh", fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
    auto flow = FlowIn(flowDir, "keys");
    // Compared without sorting, so the order of the returned names counts too.
    EXPECT_EQ(FlowArchive::EnvironmentFilesOf(flow.get(), m_Flows.string()),
              (std::vector<std::string>{".env", "production.env"}));

    const fs::path without = m_Dir / "without.vfs";
    ASSERT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), without.string())) << m_Log.Text();
    EXPECT_EQ(Sorted(ZipEntryNames(without)),
              (std::vector<std::string>{"flow.json", "scripts/.env", "scripts/run.sh"}));
    EXPECT_EQ(m_Log.Count("Export leaves out .env: it holds the flow's environment"), 1u) << m_Log.Text();

    const fs::path with = m_Dir / "with.vfs";
    // The last argument asks for the environment files; the export above left it at its default,
    // which leaves them out.
    ASSERT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), with.string(), true)) << m_Log.Text();
    EXPECT_EQ(Sorted(ZipEntryNames(with)), (std::vector<std::string>{".env", "flow.json", "production.env",
                                                                     "scripts/.env", "scripts/run.sh"}));

    // The umask belongs to the whole process. It is set to a known value for the import alone and
    // put back before the first assertion that could end the test.
    const mode_t previous = ::umask(022);
    const FlowImportResult imported = m_Archive.ImportFlowAs(with.string(), m_Flows.string(), "Keys", "keys2");
    ::umask(previous);
    ASSERT_TRUE(imported.success) << (imported.errors.empty() ? "" : imported.errors[0]);
    // Under a umask of 022 these modes pass unchanged, as none of them lets group or others write.
    // That is why .env can be told from production.env: 0600 against 0644.
    const std::pair<const char*, unsigned> modes[] = {
        {".env", 0600}, {"production.env", 0644}, {"scripts/run.sh", 0755}, {"flow.json", 0644}};
    for (const auto& [name, mode] : modes)
    {
        struct stat st
        {
        };
        ASSERT_EQ(::stat((m_Flows / "keys2" / name).c_str(), &st), 0) << name;
        // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so
        // an unexpected special bit fails as well.
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    EXPECT_EQ(ReadFileText(m_Flows / "keys2" / ".env"), "OPENAI_KEY=sk-kept-in-the-env-file\n");
}

// Files compressed ahead and files left to libzip (here one above the size for compressing ahead)
// give the archive libzip itself writes for the same files: the same bytes, entry by entry.
TEST_F(FlowArchiveExport, WritesTheArchiveLibzipWritesForTheSameFiles)
{
    const fs::path flowDir = m_Flows / "same";
    m_Dir.WriteFile("flows/same/flow.json", R"({"name": "same"})");
    m_Dir.WriteFile("flows/same/data/text.txt", MegabyteOfData());
    m_Dir.WriteFile("flows/same/data/empty.txt", "");
    std::mt19937 random(3);
    // Random bytes hardly compress, which adds a third kind of content beside the text and the
    // empty file.
    std::string noise(100000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    m_Dir.WriteFile("flows/same/noise.bin", noise);
    const fs::path large = m_Dir.WriteFile("flows/same/large.bin", "");
    // One byte above the limit. Growing an empty file this way writes no data, and the added part
    // reads as zeros.
    fs::resize_file(large, DeflatedFiles::kMaxFileBytes + 1);
    fs::permissions(flowDir / "noise.bin", fs::perms::owner_read | fs::perms::owner_write);

    const fs::path exported = m_Dir / "exported.vfs";
    ASSERT_TRUE(m_Archive.ExportFlow(FlowIn(flowDir, "same").get(), m_Flows.string(), exported.string()));

    const fs::path reference = m_Dir / "reference.zip";
    int code = 0;
    zip_t* zip = zip_open(reference.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr);
    // Taken in the archive's own order and deliberately not sorted: the reference must store its
    // entries in the same order, or the byte comparison below fails.
    const std::vector<std::string> names = ZipEntryNames(exported);
    ASSERT_EQ(names.size(), 5u);
    for (const std::string& name : names)
    {
        // Offset 0 and length 0 stand for the whole file. The source only records the path here;
        // the data is read when the archive is closed.
        zip_source_t* source = zip_source_file(zip, (flowDir / name).c_str(), 0, 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_GUESS);
        ASSERT_GE(index, 0);
        // Method and level both shape the compressed bytes, so a change of level in the exporter
        // has to be made here too.
        ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6), 0);
    }
    // Closing is what reads the files and writes the archive, so the flow's files must stay
    // unchanged until here.
    ASSERT_EQ(zip_close(zip), 0);
    // Compares the complete archives, so headers, dates and attributes count along with the data.
    EXPECT_TRUE(ReadFileText(exported) == ReadFileText(reference));
}

TEST_F(FlowArchiveExport, SmallAndEmptyDirectories)
{
    struct Case
    {
        std::vector<std::string> files;
        size_t entries;
    };
    // The entry count also names the directory and the archive (flow1 and out1.vfs, flow0 and
    // out0.vfs), so two rows must not share a count.
    const Case cases[] = {{{"flow.json"}, 1}, {{}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries);
        const fs::path flowDir = m_Flows / ("flow" + std::to_string(c.entries));
        fs::create_directories(flowDir);
        for (const std::string& file : c.files)
            std::ofstream(flowDir / file) << "{}";
        const fs::path archive = m_Dir / ("out" + std::to_string(c.entries) + ".vfs");
        auto flow = FlowIn(flowDir, "any");
        ASSERT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string())) << m_Log.Text();
        EXPECT_EQ(ZipEntryNames(archive).size(), c.entries);
        // Anchored between " with " and " files", so the count is matched as a whole number and
        // not as part of a longer one.
        EXPECT_EQ(m_Log.Count(" with " + std::to_string(c.entries) + " files"), 1u);
        ProcessResult check = RunProcess({FindTool("unzip").string(), "-l", archive.string()});
        EXPECT_LE(check.exitCode, 1) << check.err; // 1: unzip's warning for an empty archive
    }
}

// The name is free text: a flow without the directory it was loaded from has none to export,
// even when a flow directory of that name exists.
TEST_F(FlowArchiveExport, FlowWithoutDirectoryIsRefused)
{
    // A directory of this name really exists, so the refusal cannot come from a failed lookup.
    m_Dir.WriteFile("flows/byname/flow.json", "{}");
    m_Dir.WriteFile("flows/byname/.env", "KEY=value");
    auto flow = std::make_unique<Flow>();
    for (const std::string name : {"byname", "../byname", "Other Name"})
    {
        flow->name = name;
        EXPECT_FALSE(m_Archive.CreateArchive(flow.get(), m_Flows.string(), (m_Dir / "a.vfs").string()));
        // The message contains the name, so each round finds its own line once without the log
        // being cleared.
        EXPECT_EQ(m_Log.Count("Export error: the flow '" + name + "' has no directory"), 1u);
        EXPECT_TRUE(FlowArchive::EnvironmentFilesOf(flow.get(), m_Flows.string()).empty());
    }
    EXPECT_FALSE(fs::exists(m_Dir / "a.vfs"));

    m_Log.Clear();
    // A null flow is refused without a log line, unlike a flow that has no directory.
    EXPECT_FALSE(m_Archive.ExportFlow(nullptr, m_Flows.string(), (m_Dir / "d.vfs").string()));
    EXPECT_EQ(m_Log.Text(), "");
}

// One sequence on one flow: each step starts from the archive and the files the step before left,
// so the steps cannot be reordered or dropped singly.
TEST_F(FlowArchiveExport, ReplacesAnEarlierArchiveOnlyWhenComplete)
{
    const fs::path flowDir = m_Flows / "f";
    m_Dir.WriteFile("flows/f/flow.json", "first");
    const fs::path archive = m_Dir / "exports/f.vfs";
    auto flow = FlowIn(flowDir, "f");
    ASSERT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string()));

    m_Dir.WriteFile("flows/f/flow.json", "second");
    ASSERT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string()));
    EXPECT_EQ(RunProcess({FindTool("unzip").string(), "-p", archive.string(), "flow.json"}).out, "second");
    // The state that the failed export below must leave untouched.
    const std::string before = ReadFileText(archive);

    // A file too large for an archive without Zip64 fails the export (a sparse file: no disk used).
    {
        std::ofstream(flowDir / "huge.bin").put('x');
    }
    // 5 GiB is past the 4 GiB that a 32-bit size field can hold. The shift needs the ull suffix,
    // since 5 << 30 does not fit an int.
    fs::resize_file(flowDir / "huge.bin", 5ull << 30);
    m_Log.Clear();
    EXPECT_FALSE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string()));
    EXPECT_EQ(m_Log.Count("Failed to add file to zip: " + (flowDir / "huge.bin").string()), 1u) << m_Log.Text();
    EXPECT_TRUE(ReadFileText(archive) == before);
    // The archive must be alone in its directory: a failed export may not leave a partial file
    // beside it.
    EXPECT_EQ(TreeOf(m_Dir / "exports"), std::vector<std::string>{"f.vfs"});

    // Links out of the flow are never followed: not to a file this user cannot open, not to one
    // whose read fails while the archive is written. Both exports succeed without them.
    const fs::path locked = UnopenableFile(m_Dir);
    ASSERT_FALSE(locked.empty()) << "no file on this system that this user cannot open";
    // Has to go first, or the next export would fail on this file again and say nothing about the
    // links.
    fs::remove(flowDir / "huge.bin");
    fs::create_symlink(locked, flowDir / "locked.txt");
    fs::create_symlink("/proc/self/mem", flowDir / "unreadable");
    m_Log.Clear();
    EXPECT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string())) << m_Log.Text();
    EXPECT_EQ(m_Log.Count("[error]"), 0u) << m_Log.Text();
    EXPECT_EQ(ZipEntryNames(archive), std::vector<std::string>{"flow.json"});
    // The name locked.txt is used again below for a real file; with the link still there, that
    // write would go to the link's target.
    fs::remove(flowDir / "locked.txt");
    fs::remove(flowDir / "unreadable");

    // A file of the flow that cannot be opened is named, and nothing is written (a user who may
    // override permissions has no such file).
    ASSERT_TRUE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string()));
    // Taken anew, because the archive has been written again since the first copy of its bytes.
    const std::string exported = ReadFileText(archive);
    const fs::path own = m_Dir.WriteFile("flows/f/locked.txt", "secret");
    fs::permissions(own, fs::perms::none);
    const int fd = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
    // Opening succeeds for a user who may override permissions, such as root. The rest cannot be
    // tried then, and the test ends as passed.
    if (fd >= 0)
    {
        ::close(fd);
        return;
    }
    m_Log.Clear();
    EXPECT_FALSE(m_Archive.ExportFlow(flow.get(), m_Flows.string(), archive.string()));
    EXPECT_EQ(m_Log.Count("Failed to add file to zip: " + own.string()), 1u) << m_Log.Text();
    // One error in all: the failure is logged where it happens and not a second time further up.
    EXPECT_EQ(m_Log.Count("[error]"), 1u) << m_Log.Text();
    EXPECT_TRUE(ReadFileText(archive) == exported);
    EXPECT_EQ(TreeOf(m_Dir / "exports"), std::vector<std::string>{"f.vfs"});
}
} // namespace
