/*
 * Checks how environment files are chosen, parsed, expanded and stored, by loading small files
 * from temporary directories and reading back values and log lines. LoadEnvironment looks in a
 * base and a flow directory and fills the store anew; LoadFile reads one given path. References
 * are resolved while the lines are read, so a value depends on what was stored before it. VESK_ENV
 * and the logger belong to the whole process, which is why the fixture resets them around each
 * test and some tests clear the log buffer midway.
 */
#include "core/EnvironmentManager.h"
#include "core/Logger.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
// Keeps VESK_ENV and the logger as each test found them, with debug lines captured in the buffer.
class EnvironmentManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text is copied before unsetenv, since the pointer getenv returns may not survive a
        // change to the environment.
        if (const char* v = std::getenv("VESK_ENV"))
            m_SavedVeskEnv = v;
        ::unsetenv("VESK_ENV");
        Logger& log = Logger::Instance();
        log.SetConsoleOutputForTesting(false);
        log.SetLevel(LogLevelDebug);
        log.ClearBuffer();
    }
    // GoogleTest runs this after a failed assertion too, so a VESK_ENV set in a test body does not
    // reach the next test.
    void TearDown() override
    {
        if (m_SavedVeskEnv)
            ::setenv("VESK_ENV", m_SavedVeskEnv->c_str(), 1);
        else
            ::unsetenv("VESK_ENV");
        Logger::Instance().SetLevel(LogLevelInfo);
        Logger::Instance().ClearBuffer();
    }
    // Searches everything buffered since the last ClearBuffer, so a check that a line is absent
    // means something only if the buffer was cleared before the step it is about.
    static bool Logged(const std::string& text)
    {
        return Logger::Instance().GetBuffer().find(text) != std::string::npos;
    }

    // Empty when the variable was unset, which differs from set to "": the first is restored with
    // unsetenv, the second with setenv.
    std::optional<std::string> m_SavedVeskEnv;
};

TEST_F(EnvironmentManagerTest, NormalizesOnlyTheKnownSpellings)
{
    struct Case
    {
        const char* value;
        const char* expected;
    };
    // Case is ignored, but the whole text has to match: a blank on either side or a longer word
    // such as "products" gives the empty string, the answer for an unknown name.
    const Case cases[] = {
        {"prod", "prod"},   {"Production", "prod"}, {"DEV", "dev"}, {"develop", "dev"}, {"Development", "dev"},
        {"stage", "stage"}, {"STAGING", "stage"},   {"qa", ""},     {" prod", ""},      {"prod ", ""},
        {"", ""},           {"products", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeEnvironmentName(c.value), c.expected) << c.value;
}

TEST_F(EnvironmentManagerTest, VeskEnvSelectsTheEnvironmentFileBeforeThePlainOne)
{
    struct Case
    {
        const char* veskEnv; // nullptr: unset
        std::vector<const char*> files;
        const char* expectedWhich;
        bool warns;
    };
    // An empty VESK_ENV counts as unset and gives no warning. A known name whose file is missing
    // falls back to .env, also without one; only a name that cannot be normalized warns. "staging"
    // is normalized first, so the file looked for is stage.env.
    const Case cases[] = {
        {nullptr, {"prod.env", ".env"}, "plain", false},
        {"", {"prod.env", ".env"}, "plain", false},
        {"Production", {"prod.env", ".env"}, "prod.env", false},
        {"prod", {".env"}, "plain", false},
        {"DEV", {"dev.env", "prod.env", ".env"}, "dev.env", false},
        {"staging", {"stage.env"}, "stage.env", false},
        {"qa", {"prod.env", ".env"}, "plain", true},
        {" prod", {"prod.env", ".env"}, "plain", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.veskEnv ? c.veskEnv : "(unset)");
        TempDir dir;
        // Each file stores its own name in WHICH, with "plain" for .env, so the value read back
        // tells which file was used.
        for (const char* file : c.files)
            dir.WriteFile(file, std::string("WHICH=") + (std::string(file) == ".env" ? "plain" : file) + "\n");
        if (c.veskEnv)
            ::setenv("VESK_ENV", c.veskEnv, 1);
        else
            ::unsetenv("VESK_ENV");
        // The unset and the empty case build the same warning text, so lines left from one case
        // could be taken for the next.
        Logger::Instance().ClearBuffer();

        EnvironmentManager env;
        EXPECT_TRUE(env.LoadEnvironment(dir.Path().string(), ""));
        EXPECT_EQ(env.Get("WHICH"), c.expectedWhich);
        EXPECT_EQ(env.GetAll().size(), 1u);
        std::string warning = std::string("Invalid VESK_ENV value: '") + (c.veskEnv ? c.veskEnv : "") +
                              "'. Valid values: prod/production, dev/develop/development, stage. Ignoring VESK_ENV.";
        EXPECT_EQ(Logged(warning), c.warns);
    }
}

TEST_F(EnvironmentManagerTest, FlowDirectoryOverridesAndSeesTheBaseVariables)
{
    TempDir base;
    TempDir flow;
    base.WriteFile(".env", "A=1\nX=base\nONLY_BASE=yes\n");
    // The flow file is read after the base file and into the same store: X is replaced, and ${A}
    // finds the base's 1, which makes B "1x".
    flow.WriteFile(".env", "X=flow\nB=${A}x\n");
    EnvironmentManager env;
    ASSERT_TRUE(env.LoadEnvironment(base.Path().string(), flow.Path().string()));
    EXPECT_EQ(env.Get("X"), "flow");
    EXPECT_EQ(env.Get("B"), "1x");
    EXPECT_EQ(env.Get("ONLY_BASE"), "yes");
    EXPECT_TRUE(Logged("Loaded environment variables from: " + (flow.Path() / ".env").string()));
}

TEST_F(EnvironmentManagerTest, ReloadWithoutFilesEmptiesTheStore)
{
    TempDir dir;
    EnvironmentManager env;
    // Set by hand and in no file, so it can only vanish if the reload empties the store even when
    // it finds nothing to load.
    env.Set("KEPT", "no");
    EXPECT_FALSE(env.LoadEnvironment(dir.Path().string(), (dir.Path() / "missing").string()));
    EXPECT_TRUE(env.GetAll().empty());
    EXPECT_TRUE(Logged("No .env file found in search paths"));
}

TEST_F(EnvironmentManagerTest, UnreadableCandidateIsPassedOver)
{
    TempDir dir;
    fs::create_directory(dir / "prod.env"); // exists, but cannot be read as a file
    dir.WriteFile(".env", "WHICH=plain\n");
    ::setenv("VESK_ENV", "prod", 1);
    EnvironmentManager env;
    // The result is still true, because one candidate that cannot be read does not end the search;
    // .env is tried next.
    EXPECT_TRUE(env.LoadEnvironment(dir.Path().string(), ""));
    EXPECT_EQ(env.Get("WHICH"), "plain");
    EXPECT_TRUE(Logged("Failed to open environment file: " + (dir.Path() / "prod.env").string()));
}

// A candidate whose existence cannot be decided (here a symbolic link loop) is an error, not a
// missing file: the reload raises it after emptying the store, and a direct load warns.
TEST_F(EnvironmentManagerTest, ProbeErrorsAreNotTakenForMissingFiles)
{
    TempDir dir;
    fs::create_symlink(dir / ".env", dir / ".env");
    EnvironmentManager env;
    env.Set("KEPT", "no");
    EXPECT_THROW(env.LoadEnvironment(dir.Path().string(), ""), fs::filesystem_error);
    EXPECT_TRUE(env.GetAll().empty());

    // The reload above may have logged the same path, so the buffer is cleared to leave only what
    // LoadFile writes.
    Logger::Instance().ClearBuffer();
    std::string path = (dir / ".env").string();
    EXPECT_FALSE(env.LoadFile(path));
    EXPECT_TRUE(Logged("Failed to open environment file: " + path));
    EXPECT_FALSE(Logged("Environment file not found: " + path));
}

TEST_F(EnvironmentManagerTest, ParsesLinesAndExpandsReferences)
{
    TempDir dir;
    fs::path file = dir.WriteFile("vars.env",
                                  "A=1\n"                   // 1
                                  "B=${A}2\n"               // 2
                                  "A_2=under\n"             // 3
                                  "C=$A_2\n"                // 4
                                  "LONE=$\n"                // 5
                                  "OPEN=${A\n"              // 6
                                  "no equals sign here\n"   // 7
                                  "SQ='${A}'\n"             // 8
                                  "DQ=\"a b\"\n"            // 9
                                  "ONEQ=\"\n"               // 10
                                  "  #hash = h \n"          // 11
                                  "# comment=1\n"           // 12
                                  "\n"                      // 13
                                  "export E=1\r\n"          // 14
                                  "PATHLIKE=$A/bin\n"       // 15
                                  "DOT=$A.B\n"              // 16
                                  "UNKNOWN=[$NOPE_XYZ_1]\n" // 17
                                  "DOLLAR=$$\n"             // 18
                                  "ONCE=${LONE}A\n"         // 19
                                  "MIXED='x\"\n"            // 20
                                  "A=2\n"                   // 21
                                  "EMPTY=\n");              // 22
    EnvironmentManager env;
    ASSERT_TRUE(env.LoadFile(file.string()));

    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"A", "2"},     {"A_2", "under"},  {"B", "12"},      {"C", "under"}, {"LONE", "$"},     {"OPEN", "${A"},
        {"SQ", "1"},    {"DQ", "a b"},     {"ONEQ", "\""},   {"#hash", "h"}, {"E", "1"},        {"PATHLIKE", "1/bin"},
        {"DOT", "1.B"}, {"UNKNOWN", "[]"}, {"DOLLAR", "$$"}, {"ONCE", "$A"}, {"MIXED", "'x\""}, {"EMPTY", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(env.Get(c.name, "<absent>"), c.value) << c.name;
    // Of the 22 lines, 7, 12 and 13 assign nothing, which leaves the 19 the log reports. A is
    // assigned twice, so the store holds 18 names.
    EXPECT_EQ(env.GetAll().size(), std::size(cases));
    EXPECT_FALSE(env.Has("# comment"));
    EXPECT_TRUE(Logged("Skipping malformed line 7 in " + file.string()));
    EXPECT_TRUE(Logged("Loaded 19 environment variables from " + file.string()));
}

TEST_F(EnvironmentManagerTest, ProcessVariablesReachTheFileOnlyWithEnvAccess)
{
    ::setenv("VESK_TEST_PROCESS_ONLY", "from-process", 1);
    ::setenv("VESK_TEST_SHADOWED", "from-process", 1);
    TempDir dir;
    fs::path file = dir.WriteFile(".env", "VESK_TEST_SHADOWED=from-file\n"
                                          "BRACED=${VESK_TEST_PROCESS_ONLY}\n"
                                          "BARE=$VESK_TEST_PROCESS_ONLY/x\n"
                                          "SHADOW=$VESK_TEST_SHADOWED\n");
    struct Case
    {
        bool envAccess;
        const char* braced;
        const char* bare;
    };
    // Without access a process variable expands to nothing, as an unknown name does. SHADOW gives
    // the file's value in both cases, since the store is asked before the process.
    const Case cases[] = {{false, "", "/x"}, {true, "from-process", "from-process/x"}};
    for (const Case& c : cases)
    {
        EnvironmentManager env;
        // Has to come before the load, because references are resolved while the file is read and
        // not when Get is called.
        env.SetEnvAccess(c.envAccess);
        ASSERT_TRUE(env.LoadEnvironment(dir.Path().string(), ""));
        EXPECT_EQ(env.Get("BRACED"), c.braced) << c.envAccess;
        EXPECT_EQ(env.Get("BARE"), c.bare) << c.envAccess;
        EXPECT_EQ(env.Get("SHADOW"), "from-file") << c.envAccess;
    }
    ::unsetenv("VESK_TEST_PROCESS_ONLY");
    ::unsetenv("VESK_TEST_SHADOWED");
}

TEST_F(EnvironmentManagerTest, StoreOperations)
{
    EnvironmentManager env;
    EXPECT_EQ(env.Get("missing", "fallback"), "fallback");
    env.Set("b", "2");
    // Names differ by case, so this adds a second entry, while setting "a" twice below keeps one
    // entry with the later value.
    env.Set("B", "upper");
    env.Set("a", "1");
    env.Set("a", "one");
    EXPECT_TRUE(env.Has("B"));
    EXPECT_FALSE(env.Has("A"));
    EXPECT_FALSE(env.Remove("absent"));
    EXPECT_TRUE(env.Remove("b"));
    EXPECT_FALSE(env.Has("b"));
    std::map<std::string, std::string> expected = {{"B", "upper"}, {"a", "one"}};
    EXPECT_EQ(env.GetAll(), expected);
    EXPECT_FALSE(env.LoadFile((fs::temp_directory_path() / "vesk-no-such-file.env").string()));
}

TEST_F(EnvironmentManagerTest, ReadersSeeAWholeFileOrNoneOfItUnderConcurrentUse)
{
    constexpr int kFileVariables = 40;
    TempDir dir;
    std::string content;
    // F0 refers to itself before it exists, so it becomes "0", and F7 becomes "07". If a reload
    // could see the values of the one before, F0 would grow to "00" and F7 to "007".
    for (int i = 0; i < kFileVariables; ++i)
        content += "F" + std::to_string(i) + "=${F0}" + std::to_string(i) + "\n";
    dir.WriteFile(".env", content);
    Logger::Instance().SetLevel(LogLevelWarn);

    EnvironmentManager env;
    std::atomic<bool> stop{false};
    std::atomic<int> partialViews{0};
    std::vector<std::thread> threads;
    // The reloading thread sets the pace: after 200 loads it raises the flag that ends the other
    // loops.
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i)
            env.LoadEnvironment(dir.Path().string(), "");
        stop = true;
    });
    for (int t = 0; t < 2; ++t)
    {
        // The loop variable t is captured by value, as it changes while the threads run; the
        // shared objects are captured by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; !stop; ++i)
            {
                // The W prefix keeps these names out of the F count below, and t keeps the two
                // writers from removing each other's entries.
                std::string name = "W" + std::to_string(t) + "_" + std::to_string(i % 10);
                env.Set(name, "v");
                env.Has(name);
                env.Get(name, "");
                env.Remove(name);
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop)
        {
            int seen = 0;
            for (const auto& [name, value] : env.GetAll())
                seen += name[0] == 'F';
            // Zero is allowed, since a reader may look before the first load has finished. Any
            // number between 0 and 40 means a half-filled store was visible.
            if (seen != 0 && seen != kFileVariables)
                ++partialViews;
        }
    });
    // The threads use locals of this test by reference, so they must end before the counter is
    // read and those locals go away.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(partialViews.load(), 0);
    EXPECT_EQ(env.Get("F7"), "07");
}

TEST_F(EnvironmentManagerTest, ExpansionIsCappedPerValueAndForTheWholeStore)
{
    TempDir dir;
    // Each line doubles the value: unbounded, 22 lines hold 2 MiB and 34 lines 16 GiB.
    std::string doubling = "A=x\n";
    for (int i = 0; i < 21; ++i)
        doubling += "A=$A$A\n";
    fs::path doublingFile = dir.WriteFile("doubling.env", doubling);
    // Many full-size values: the store as a whole stops growing at its cap.
    std::string many = "S=" + std::string(EnvironmentManager::kMaxValueBytes, 's') + "\n";
    for (int i = 0; i < 20; ++i)
        many += "V" + std::to_string(i) + "=$S\n";
    fs::path manyFile = dir.WriteFile("many.env", many);
    // A "${" that is never closed stays text, however many of them follow.
    std::string braces;
    for (int i = 0; i < 200000; ++i)
        braces += "${";
    // AFTER copies B after B was cut, and the "${" pairs it brings in are not read as references
    // again, so both end up equal.
    fs::path bracesFile = dir.WriteFile("braces.env", "B=" + braces + "\nAFTER=${B}\n");

    EnvironmentManager env;
    ASSERT_TRUE(env.LoadFile(doublingFile.string()));
    EXPECT_EQ(env.Get("A"), std::string(EnvironmentManager::kMaxValueBytes, 'x'));
    EXPECT_FALSE(Logged("line 17 cut"));
    EXPECT_TRUE(Logged("Environment variable A in " + doublingFile.string() + " line 18 cut to 65536 bytes"));

    EnvironmentManager store;
    ASSERT_TRUE(store.LoadFile(manyFile.string()));
    size_t total = 0;
    for (const auto& [name, value] : store.GetAll())
        total += value.size();
    EXPECT_LE(total, EnvironmentManager::kMaxStoreBytes);
    // Together with the check above, this puts the total less than one full value below the cap:
    // growth stops at the limit and not well before it.
    EXPECT_GT(total, EnvironmentManager::kMaxStoreBytes - EnvironmentManager::kMaxValueBytes);
    EXPECT_EQ(store.Get("V0"), store.Get("S"));
    // By the last line there is no room left, so the value is empty, while V0, read early, is
    // complete.
    EXPECT_EQ(store.Get("V19"), "");

    EnvironmentManager open;
    ASSERT_TRUE(open.LoadFile(bracesFile.string()));
    EXPECT_EQ(open.Get("B"), braces.substr(0, EnvironmentManager::kMaxValueBytes));
    EXPECT_EQ(open.Get("AFTER"), open.Get("B"));
}

TEST_F(EnvironmentManagerTest, CutValuesKeepWholeCharacters)
{
    TempDir dir;
    // "é" is two bytes; a value of them cut at an odd length would end in half a character.
    std::string value;
    while (value.size() < EnvironmentManager::kMaxValueBytes + 10)
        value += "\xC3\xA9";
    // The one-byte "a" puts every two-byte character at an odd offset. The cap of 65536 would fall
    // inside one, so the cut moves back to 65535: the "a" and 32767 whole characters.
    fs::path file = dir.WriteFile(".env", "X=a" + value + "\n");
    EnvironmentManager env;
    ASSERT_TRUE(env.LoadFile(file.string()));
    const std::string stored = env.Get("X");
    EXPECT_EQ(stored.size(), EnvironmentManager::kMaxValueBytes - 1);
    EXPECT_EQ(stored, ("a" + value).substr(0, EnvironmentManager::kMaxValueBytes - 1));
}

TEST_F(EnvironmentManagerTest, FilesThatAreNoRegularFilesOrTooLargeAreNotRead)
{
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero has no end,
    // so a plain open and read to the end would hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo.env").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero.env");
    // With "X=" and the line break the file is three bytes over the limit.
    dir.WriteFile("big.env", "X=" + std::string(EnvironmentManager::kMaxFileBytes, 'x') + "\n");
    for (const char* name : {"fifo.env", "zero.env", "big.env"})
    {
        SCOPED_TRACE(name);
        EnvironmentManager env;
        const std::string path = (dir / name).string();
        EXPECT_FALSE(env.LoadFile(path));
        // The open bracket after the path shows that a reason follows; its wording is not checked.
        EXPECT_TRUE(Logged("Failed to open environment file: " + path + " ("));
        EXPECT_TRUE(env.GetAll().empty());
    }
}
} // namespace
