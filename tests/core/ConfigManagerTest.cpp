/*
 * Checks how settings are read from an INI file into fields and written back without disturbing
 * what else the file holds. The fixture points the executable's directory at a temporary one, so a
 * relative name such as vesk.ini resolves there, and it empties the shared logger's buffer, in
 * which many tests look for exact lines. A table of small files covers how single values are read.
 * The other tests cover path lookup, file system errors, in-place saving, command line overrides
 * and reads from several threads. The executable directory, logger and working directory belong to
 * the whole process, so each test has to set them up anew.
 */
#include "core/ConfigManager.h"
#include "core/Logger.h"
#include "core/PathManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The UTF-8 byte-order mark, three bytes long, which is why the save tests compare the first three
// bytes of the file.
const std::string kBom = "\xEF\xBB\xBF";

// Every test gets its own "executable directory", so "vesk.ini" lands in a fresh temp dir.
class ConfigManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PathManager::SetExecutableDirectoryForTesting(m_ExeDir.Path().string());
        Logger& log = Logger::Instance();
        // The logger is shared by all tests in the process, so whatever an earlier one left must
        // go. The buffer is cleared last, which keeps anything logged during these steps out of
        // the searches a test makes.
        log.Shutdown();
        log.SetConsoleOutputForTesting(false);
        log.SetLevel(LogLevelDebug);
        log.ClearBuffer();
        // One test moves into a temporary directory. Without the way back in TearDown, later tests
        // could stand in a directory that no longer exists, where even asking for the current path
        // fails.
        m_OldCwd = fs::current_path();
    }
    void TearDown() override
    {
        fs::current_path(m_OldCwd);
        PathManager::SetExecutableDirectoryForTesting("");
        Logger::Instance().SetLevel(LogLevelInfo);
        Logger::Instance().ClearBuffer();
    }
    // The full path that the bare name "vesk.ini" must resolve to; the expected log lines are
    // built from it.
    std::string Ini() const { return (m_ExeDir / "vesk.ini").string(); }
    std::string Plugins() const { return (m_ExeDir / "plugins").string(); }
    void WriteIni(const std::string& text) const { m_ExeDir.WriteFile("vesk.ini", text); }
    static std::string LogText() { return Logger::Instance().GetBuffer(); }

    // A member, so the directory exists before SetUp runs and until after TearDown, and gtest's
    // new fixture object for each test brings a new directory.
    TempDir m_ExeDir;
    fs::path m_OldCwd;
};

// The plugins directory is a parameter because its default depends on where the executable is; the
// other defaults checked here are fixed.
void ExpectDefaults(const ConfigManager& c, const std::string& plugins)
{
    EXPECT_EQ(c.m_CacheDirectory, "cache");
    EXPECT_EQ(c.m_FlowsDirectory, "flows");
    EXPECT_EQ(c.m_Language, "en_US");
    EXPECT_EQ(c.m_LogLevel, 2);
    EXPECT_EQ(c.m_FlowLogMode, 1);
    EXPECT_FALSE(c.m_EnvAccess.load());
    EXPECT_FALSE(c.m_DisableDirectorySandboxing.load());
    EXPECT_FALSE(c.m_MinimizeToTaskbar);
    EXPECT_FALSE(c.m_MinimizeOnClose);
    EXPECT_FALSE(c.m_DoNotAskOnClose);
    EXPECT_FALSE(c.m_MCPServerEnabled);
    EXPECT_EQ(c.m_MCPPort, 42000);
    EXPECT_EQ(c.m_PluginsDirectory, plugins);
}

TEST_F(ConfigManagerTest, DefaultsPutPluginsBesideTheExecutable)
{
    ConfigManager c;
    ExpectDefaults(c, Plugins());
    // No path is known until a Load or a Save resolves one.
    EXPECT_EQ(c.m_ConfigFilePath, "");
}

// The table of values read from vesk.ini.
struct ValueCase
{
    const char* name; // the case's name in the test list
    const char* file; // the whole file
    // 0 is error, 1 warn, 2 info and 3 debug.
    int32_t logLevel;
    // 1 keeps a log for each flow, 0 turns these logs off.
    int32_t m_FlowLogMode;
    bool m_EnvAccess;
    bool sandboxingDisabled;
    bool enableServer;
    int32_t port;
    // The message alone, without its level tag. With nullptr the row demands that the log holds no
    // warning at all, so an unexpected one fails it.
    const char* warning; // a warning line expected in the log, or nullptr for none
};

// Deriving from the fixture gives each row its own directory and an emptied log, since gtest
// builds a new object for every parameter.
class ConfigValueTable : public ConfigManagerTest, public ::testing::WithParamInterface<ValueCase>
{
};

// Prints the file text on one line, for the test list and failure reports.
void PrintTo(const ValueCase& v, std::ostream* os)
{
    std::string text;
    for (const char* p = v.file; *p; ++p)
    {
        // Goes through unsigned char because a byte such as 0xEF is negative where char is signed,
        // and the shift would then index outside the digits. As 239 it prints as \xef: its upper
        // four bits, 14, pick e and its lower four, 15, pick f.
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '\n')
            text += "\\n";
        else if (ch < 0x20 || ch >= 0x7f)
            text += "\\x" + std::string(1, "0123456789abcdef"[ch >> 4]) + "0123456789abcdef"[ch & 15];
        else
            text += static_cast<char>(ch);
    }
    *os << '"' << text << '"';
}

TEST_P(ConfigValueTable, ReadsAsSpecified)
{
    const ValueCase& v = GetParam();
    WriteIni(v.file);
    ConfigManager c;
    // Load must succeed for every row, bad values included: a value that cannot be used falls back
    // to a default and does not fail the whole file.
    ASSERT_TRUE(c.Load("vesk.ini"));
    EXPECT_EQ(c.m_LogLevel, v.logLevel);
    EXPECT_EQ(c.m_FlowLogMode, v.m_FlowLogMode);
    EXPECT_EQ(c.m_EnvAccess.load(), v.m_EnvAccess);
    EXPECT_EQ(c.m_DisableDirectorySandboxing.load(), v.sandboxingDisabled);
    EXPECT_EQ(c.m_MCPServerEnabled, v.enableServer);
    EXPECT_EQ(c.m_MCPPort, v.port);
    std::string log = LogText();
    // The searched text runs from the level tag to the line end, so a count of one means that the
    // warning appeared once and with exactly these words.
    if (v.warning)
        EXPECT_EQ(CountOccurrences(log, std::string("][warn] ") + v.warning + "\n"), 1u) << log;
    else
        EXPECT_EQ(log.find("][warn] "), std::string::npos) << log;
}

// A row names only the keys it is about and expects defaults elsewhere: level 2, mode 1, flags
// off, port 42000. An unknown LogLevel word keeps the default without a warning. The port is read
// as a leading integer, so 8080x gives 8080 but x8080 fails to parse. A number that parses but
// lies outside 1 to 65535 is called invalid, while 2147483648, one more than a signed 32-bit
// integer holds, is reported as a parse failure.
INSTANTIATE_TEST_SUITE_P(
    Values, ConfigValueTable,
    ::testing::Values(
        // Names in any case.
        ValueCase{"LowerCaseNames", "[logging]\nloglevel = debug\n", 3, 1, false, false, false, 42000, nullptr},
        ValueCase{"UpperCaseNames", "[LOGGING]\nLOGLEVEL=warn\nflowlogmode=disabled\n", 1, 0, false, false, false,
                  42000, nullptr},
        ValueCase{"MixedCaseNames", "[sEcUrItY]\nenvaccess = true\ndisabledirectorysandboxing = YES\n", 2, 1, true,
                  true, false, 42000, nullptr},
        // LogLevel words are exact and case-sensitive.
        ValueCase{"LogLevelError", "[Logging]\nLogLevel = error\n", 0, 1, false, false, false, 42000, nullptr},
        ValueCase{"LogLevelWarn", "[Logging]\nLogLevel = warn\n", 1, 1, false, false, false, 42000, nullptr},
        ValueCase{"LogLevelInfo", "[Logging]\nLogLevel = info\n", 2, 1, false, false, false, 42000, nullptr},
        ValueCase{"LogLevelDebug", "[Logging]\nLogLevel = debug\n", 3, 1, false, false, false, 42000, nullptr},
        ValueCase{"LogLevelUpperCaseDebug", "[Logging]\nLogLevel = DEBUG\n", 2, 1, false, false, false, 42000, nullptr},
        ValueCase{"LogLevelCapitalisedDebug", "[Logging]\nLogLevel = Debug\n", 2, 1, false, false, false, 42000,
                  nullptr},
        ValueCase{"LogLevelCapitalisedError", "[Logging]\nLogLevel = Error\n", 2, 1, false, false, false, 42000,
                  nullptr},
        ValueCase{"LogLevelWarning", "[Logging]\nLogLevel = warning\n", 2, 1, false, false, false, 42000, nullptr},
        ValueCase{"LogLevelNumber", "[Logging]\nLogLevel = 3\n", 2, 1, false, false, false, 42000, nullptr},
        ValueCase{"LogLevelEmpty", "[Logging]\nLogLevel =\n", 2, 1, false, false, false, 42000, nullptr},
        // FlowLogMode: only "disabled" turns per-flow logs off.
        ValueCase{"FlowLogModeNone", "[Logging]\nFlowLogMode = none\n", 2, 1, false, false, false, 42000, nullptr},
        ValueCase{"FlowLogModeCapitalisedDisabled", "[Logging]\nFlowLogMode = Disabled\n", 2, 1, false, false, false,
                  42000, nullptr},
        ValueCase{"FlowLogModePerFlow", "[Logging]\nFlowLogMode = per-flow\n", 2, 1, false, false, false, 42000,
                  nullptr},
        // Boolean rule.
        ValueCase{"EnvAccessYes", "[Security]\nEnvAccess = YES\n", 2, 1, true, false, false, 42000, nullptr},
        ValueCase{"EnvAccessOne", "[Security]\nEnvAccess = 1\n", 2, 1, true, false, false, 42000, nullptr},
        ValueCase{"EnvAccessTrue", "[Security]\nEnvAccess = TRUE\n", 2, 1, true, false, false, 42000, nullptr},
        ValueCase{"EnvAccessOn", "[Security]\nEnvAccess = on\n", 2, 1, false, false, false, 42000, nullptr},
        ValueCase{"EnvAccessTwo", "[Security]\nEnvAccess = 2\n", 2, 1, false, false, false, 42000, nullptr},
        ValueCase{"EnableServerYes", "[MCP]\nEnableServer = Yes\n", 2, 1, false, false, true, 42000, nullptr},
        // Port rule.
        ValueCase{"Port8080", "[MCP]\nPort = 8080\n", 2, 1, false, false, false, 8080, nullptr},
        ValueCase{"Port1", "[MCP]\nPort = 1\n", 2, 1, false, false, false, 1, nullptr},
        ValueCase{"Port65535", "[MCP]\nPort = 65535\n", 2, 1, false, false, false, 65535, nullptr},
        ValueCase{"PortFollowedByALetter", "[MCP]\nPort = 8080x\n", 2, 1, false, false, false, 8080, nullptr},
        ValueCase{"PortFollowedByLetters", "[MCP]\nPort = 8080abc\n", 2, 1, false, false, false, 8080, nullptr},
        ValueCase{"PortWithAPlusSign", "[MCP]\nPort = +9000\n", 2, 1, false, false, false, 9000, nullptr},
        ValueCase{"Port0", "[MCP]\nPort = 0\n", 2, 1, false, false, false, 42000,
                  "Invalid MCP port 0, using default 42000"},
        ValueCase{"Port70000", "[MCP]\nPort = 70000\n", 2, 1, false, false, false, 42000,
                  "Invalid MCP port 70000, using default 42000"},
        ValueCase{"Port65536", "[MCP]\nPort = 65536\n", 2, 1, false, false, false, 42000,
                  "Invalid MCP port 65536, using default 42000"},
        ValueCase{"PortNegative", "[MCP]\nPort = -80\n", 2, 1, false, false, false, 42000,
                  "Invalid MCP port -80, using default 42000"},
        ValueCase{"PortLetters", "[MCP]\nPort = abc\n", 2, 1, false, false, false, 42000,
                  "Failed to parse MCP port abc, using default 42000"},
        ValueCase{"PortAfterALetter", "[MCP]\nPort = x8080\n", 2, 1, false, false, false, 42000,
                  "Failed to parse MCP port x8080, using default 42000"},
        ValueCase{"PortEmpty", "[MCP]\nPort =\n", 2, 1, false, false, false, 42000,
                  "Failed to parse MCP port , using default 42000"},
        ValueCase{"PortBeyond32Bits", "[MCP]\nPort = 2147483648\n", 2, 1, false, false, false, 42000,
                  "Failed to parse MCP port 2147483648, using default 42000"},
        ValueCase{"PortBeyond64Bits", "[MCP]\nPort = 99999999999999999999\n", 2, 1, false, false, false, 42000,
                  "Failed to parse MCP port 99999999999999999999, using default 42000"},
        // A file with a byte-order mark reads its first section.
        ValueCase{"ByteOrderMark", "\xEF\xBB\xBF[Logging]\nLogLevel = error\n", 0, 1, false, false, false, 42000,
                  nullptr},
        // An empty file is a valid empty document.
        ValueCase{"EmptyFile", "", 2, 1, false, false, false, 42000, nullptr}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigManagerTest, LowerCaseLoggingSectionLeavesEverythingElseAtDefaults)
{
    WriteIni("[logging]\nloglevel = debug\n");
    ConfigManager c;
    ASSERT_TRUE(c.Load("vesk.ini"));
    // Puts the default back so that the common check can be used for all the other fields.
    c.m_LogLevel = 2; // the one value the file set
    ExpectDefaults(c, Plugins());
}

TEST_F(ConfigManagerTest, MissingKeysKeepTextsAndWordsButResetFlagsPortAndPlugins)
{
    // The file is valid but has none of the manager's own sections, so every field checked below
    // shows what a missing key does to a value already there.
    WriteIni("[Other]\nKey = value\n");
    ConfigManager c;
    // Each field starts away from its default; otherwise a value that was kept could not be told
    // from one that was reset.
    c.m_CacheDirectory = "my-cache";
    c.m_FlowsDirectory = "my-flows";
    c.m_Language = "de_DE";
    c.m_LogLevel = 0;
    c.m_FlowLogMode = 0;
    c.m_EnvAccess = true;
    c.m_DisableDirectorySandboxing = true;
    c.m_MinimizeToTaskbar = true;
    c.m_MCPServerEnabled = true;
    c.m_MCPPort = 1234;
    c.m_PluginsDirectory = "plugins";
    ASSERT_TRUE(c.Load("vesk.ini"));
    EXPECT_EQ(c.m_CacheDirectory, "my-cache");
    EXPECT_EQ(c.m_FlowsDirectory, "my-flows");
    EXPECT_EQ(c.m_Language, "de_DE");
    EXPECT_EQ(c.m_LogLevel, 0);
    EXPECT_EQ(c.m_FlowLogMode, 0);
    // Missing flags count as false whatever the field held before, so removing EnvAccess from the
    // file turns it off at the next Load. The texts, the log level and the flow log mode above
    // keep their old values instead.
    EXPECT_FALSE(c.m_EnvAccess.load());
    EXPECT_FALSE(c.m_DisableDirectorySandboxing.load());
    EXPECT_FALSE(c.m_MinimizeToTaskbar);
    EXPECT_FALSE(c.m_MCPServerEnabled);
    EXPECT_EQ(c.m_MCPPort, 42000);
    // The executable's directory joined with "plugins", not "plugins".
    EXPECT_EQ(c.m_PluginsDirectory, Plugins());
}

TEST_F(ConfigManagerTest, ValuesAreStoredWithoutChecks)
{
    WriteIni("[Paths]\nCacheDirectory =\nFlowsDirectory = /does/not/exist\nPluginsDirectory = rel/plugins\n"
             "[Localization]\nLanguage = xx_YY\n");
    ConfigManager c;
    ASSERT_TRUE(c.Load("vesk.ini"));
    // An empty value is stored as empty. That differs from a missing key, which would have left
    // the field alone.
    EXPECT_EQ(c.m_CacheDirectory, "");
    EXPECT_EQ(c.m_FlowsDirectory, "/does/not/exist");
    // Only the default plugins directory is joined with the executable's; a relative path from the
    // file stays relative.
    EXPECT_EQ(c.m_PluginsDirectory, "rel/plugins");
    EXPECT_EQ(c.m_Language, "xx_YY");
}

TEST_F(ConfigManagerTest, ScriptMemoryLimitIsReadSavedOnlyOnceSetAndFallsBackWhenBad)
{
    struct Case
    {
        const char* value;
        int64_t megabytes;
    };
    // 1 and 1048576 are the ends of the accepted range, and their neighbours 0 and 1048577 fall
    // back to 1024. Unlike the port, the number must fill the whole value: 12x is not read as 12.
    const Case cases[] = {{"64", 64},   {"1", 1},      {"1048576", 1048576}, {"0", 1024},
                          {"-5", 1024}, {"12x", 1024}, {"", 1024},           {"1048577", 1024}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        WriteIni(std::string("[Scripting]\nMemoryLimitMB = ") + c.value + "\n");
        ConfigManager config;
        ASSERT_TRUE(config.Load("vesk.ini"));
        EXPECT_EQ(config.m_ScriptMemoryLimitMB.load(), c.megabytes);
    }

    // A file that never named it does not get the key; once set, it is kept.
    ConfigManager fresh;
    ASSERT_TRUE(fresh.Save("other.ini"));
    EXPECT_EQ(ReadFileText(m_ExeDir / "other.ini").find("MemoryLimitMB"), std::string::npos);
    // Assigning the field is enough to have the key written by the next Save, although the file
    // saved before lacked it.
    fresh.m_ScriptMemoryLimitMB = 300;
    ASSERT_TRUE(fresh.Save("other.ini"));
    // A new object, so the 300 can only have come from the file.
    ConfigManager reloaded;
    ASSERT_TRUE(reloaded.Load("other.ini"));
    EXPECT_EQ(reloaded.m_ScriptMemoryLimitMB.load(), 300);
}

TEST_F(ConfigManagerTest, LoadLogsTheSummaryLine)
{
    // Every value in the summary except disable_sandboxing differs from its default, so a line
    // built from defaults would not match. The flags are given as true, 1 and yes, and all three
    // are logged as true.
    WriteIni("[Paths]\nCacheDirectory = c\nFlowsDirectory = f\n[Localization]\nLanguage = fr_FR\n"
             "[Security]\nEnvAccess = true\n[Application]\nMinimizeToTaskbar = 1\n[MCP]\nEnableServer = yes\n"
             "Port = 4321\n");
    ConfigManager c;
    ASSERT_TRUE(c.Load("vesk.ini"));
    EXPECT_EQ(c.m_ConfigFilePath, Ini());
    EXPECT_NE(LogText().find("][info] Config loaded from " + Ini() +
                             " (cache=c, flows=f, lang=fr_FR, env_access=true, disable_sandboxing=false, "
                             "minimize_to_taskbar=true, mcp_server=true, mcp_port=4321)\n"),
              std::string::npos)
        << LogText();
}

TEST_F(ConfigManagerTest, MissingFileWarnsAndKeepsTheFields)
{
    ConfigManager c;
    c.m_Language = "it_IT";
    EXPECT_FALSE(c.Load("vesk.ini"));
    EXPECT_EQ(c.m_Language, "it_IT");
    // The resolved path is recorded even though there was nothing to load.
    EXPECT_EQ(c.m_ConfigFilePath, Ini());
    EXPECT_NE(LogText().find("][warn] Config file not found: " + Ini() + " - using defaults\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, UnreadableFileIsAnErrorAndKeepsTheFields)
{
    fs::create_directories(m_ExeDir / "vesk.ini"); // exists, but cannot be read as a file
    ConfigManager c;
    c.m_MCPPort = 555;
    EXPECT_FALSE(c.Load("vesk.ini"));
    EXPECT_EQ(c.m_MCPPort, 555);
    // Something that exists but cannot be read is logged as an error, not with the warning for a
    // missing file. Both cases return false and leave the fields as they were.
    EXPECT_NE(LogText().find("][error] Failed to load config file: " + Ini() + "\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, AbsolutePathsAreUsedUnchanged)
{
    TempDir other;
    other.WriteFile("custom.ini", "[Localization]\nLanguage = ja_JP\n");
    std::string path = (other / "custom.ini").string();
    EXPECT_TRUE(ConfigManager::ConfigFileExists(path));
    // The bare name is looked up beside the executable, where no such file exists, and not in the
    // directory of the absolute path.
    EXPECT_FALSE(ConfigManager::ConfigFileExists("custom.ini"));
    ConfigManager c;
    ASSERT_TRUE(c.Load(path));
    EXPECT_EQ(c.m_Language, "ja_JP");
    EXPECT_EQ(c.m_ConfigFilePath, path);
}

TEST_F(ConfigManagerTest, ConfigFileExistsLooksBesideTheExecutableWhateverTheWorkingDirectory)
{
    TempDir work;
    work.WriteFile("vesk.ini", "[Paths]\n");
    // The working directory now holds a vesk.ini that the lookup has to ignore. The name is found
    // only after a file appears beside the executable, and an empty one is enough.
    fs::current_path(work.Path());
    EXPECT_FALSE(ConfigManager::ConfigFileExists("vesk.ini"));
    WriteIni("");
    EXPECT_TRUE(ConfigManager::ConfigFileExists("vesk.ini"));
}

TEST_F(ConfigManagerTest, FileSystemErrorsOtherThanAbsenceAreRaised)
{
    // A link that points to itself fails with ELOOP when followed, so the path is neither present
    // nor absent. Unlike a permission error, this also happens when the tests run as root.
    fs::create_symlink("loop", m_ExeDir / "loop");
    EXPECT_THROW(ConfigManager::ConfigFileExists("loop"), fs::filesystem_error);
    // Load must not pass the error off as a missing file and fall back to the defaults.
    ConfigManager c;
    EXPECT_THROW(c.Load("loop"), fs::filesystem_error);
    EXPECT_EQ(LogText().find("Config file not found"), std::string::npos) << LogText();
    // Save has to raise the error before it writes anything; a replacement would have turned the
    // link into a regular file, which the next check would notice.
    EXPECT_THROW(c.Save("loop"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_symlink(m_ExeDir / "loop"));
    // A missing parent or a file in the way is plain absence.
    EXPECT_FALSE(ConfigManager::ConfigFileExists("missing/vesk.ini"));
    // Using a regular file as a directory gives ENOTDIR rather than ENOENT. Both have to count as
    // absence, so the lookup and Load return false here instead of throwing.
    m_ExeDir.WriteFile("file", "x");
    EXPECT_FALSE(ConfigManager::ConfigFileExists("file/vesk.ini"));
    EXPECT_FALSE(c.Load("file/vesk.ini"));
}

TEST_F(ConfigManagerTest, SaveWritesTheLogLevelByName)
{
    // Levels outside 0 to 3 are written as info, so -1 and 7 both produce a file that loads as
    // level 2.
    const std::pair<int32_t, const char*> cases[] = {{0, "error"}, {1, "warn"},  {2, "info"},
                                                     {3, "debug"}, {-1, "info"}, {7, "info"}};
    for (const auto& [level, name] : cases)
    {
        SCOPED_TRACE(level);
        ConfigManager c;
        c.m_LogLevel = level;
        ASSERT_TRUE(c.Save("vesk.ini"));
        // The line breaks on both sides tie the key to the start of a line and the name to its
        // end, so a longer key or value cannot match.
        EXPECT_NE(ReadFileText(Ini()).find(std::string("\nLogLevel = ") + name + "\n"), std::string::npos);
    }
}

TEST_F(ConfigManagerTest, SaveWritesEveryKeyInOrderWithTheBom)
{
    ConfigManager c;
    // A fixed path, because the default contains the temporary directory, whose name the literal
    // lines below could not include.
    c.m_PluginsDirectory = "/opt/plugins";
    ASSERT_TRUE(c.Save("vesk.ini"));
    EXPECT_EQ(c.m_ConfigFilePath, Ini());
    std::string text = ReadFileText(Ini());
    ASSERT_EQ(text.compare(0, 3, kBom), 0);
    const std::vector<std::string> lines = {"[Paths]",
                                            "CacheDirectory = cache",
                                            "FlowsDirectory = flows",
                                            "PluginsDirectory = /opt/plugins",
                                            "[Localization]",
                                            "Language = en_US",
                                            "[Logging]",
                                            "LogLevel = info",
                                            "FlowLogMode = per-flow",
                                            "[Security]",
                                            "EnvAccess = false",
                                            "DisableDirectorySandboxing = false",
                                            "[Application]",
                                            "MinimizeToTaskbar = false",
                                            "MinimizeOnClose = false",
                                            "DoNotAskOnClose = false",
                                            "[MCP]",
                                            "EnableServer = false",
                                            "Port = 42000"};
    // Each search starts behind the line found before it, so the loop proves order as well as
    // presence. Other text, such as blank lines, may stand between the lines.
    size_t pos = 0;
    for (const std::string& line : lines)
    {
        size_t found = text.find(line + "\n", pos);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        pos = found + line.size();
    }
    // Together with the comparison at the start, a count of one shows that the mark is not
    // repeated further down.
    EXPECT_EQ(CountOccurrences(text, kBom), 1u);
    EXPECT_NE(LogText().find("][info] Config saved to " + Ini() + "\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, SaveThenLoadRoundTripsEveryField)
{
    ConfigManager a;
    // Every field is set to something other than its default, so a key that Save or Load forgot
    // would show up as a default in the second object.
    a.m_CacheDirectory = "/var/cache/vesk";
    a.m_FlowsDirectory = "my flows";
    a.m_Language = "pt_BR";
    a.m_LogLevel = 3;
    a.m_FlowLogMode = 0;
    a.m_EnvAccess = true;
    a.m_DisableDirectorySandboxing = true;
    a.m_MinimizeToTaskbar = true;
    a.m_MinimizeOnClose = true;
    a.m_DoNotAskOnClose = true;
    a.m_MCPServerEnabled = true;
    a.m_MCPPort = 43210;
    a.m_PluginsDirectory = "/srv/plugins";
    ASSERT_TRUE(a.Save("vesk.ini"));

    ConfigManager b;
    ASSERT_TRUE(b.Load("vesk.ini"));
    EXPECT_EQ(b.m_CacheDirectory, a.m_CacheDirectory);
    EXPECT_EQ(b.m_FlowsDirectory, a.m_FlowsDirectory);
    EXPECT_EQ(b.m_Language, a.m_Language);
    EXPECT_EQ(b.m_LogLevel, 3);
    EXPECT_EQ(b.m_FlowLogMode, 0);
    EXPECT_TRUE(b.m_EnvAccess.load());
    EXPECT_TRUE(b.m_DisableDirectorySandboxing.load());
    EXPECT_TRUE(b.m_MinimizeToTaskbar);
    EXPECT_TRUE(b.m_MinimizeOnClose);
    EXPECT_TRUE(b.m_DoNotAskOnClose);
    EXPECT_TRUE(b.m_MCPServerEnabled);
    EXPECT_EQ(b.m_MCPPort, 43210);
    EXPECT_EQ(b.m_PluginsDirectory, "/srv/plugins");
    // A second save of the same values changes nothing.
    std::string first = ReadFileText(Ini());
    // This save goes over an existing file, where values are replaced in place, and must still
    // give the same bytes as the first one, which created the file.
    ASSERT_TRUE(b.Save("vesk.ini"));
    EXPECT_EQ(ReadFileText(Ini()), first);
}

TEST_F(ConfigManagerTest, SaveKeepsSectionsAndKeysOwnedByOthers)
{
    // Held in one variable because the same text must be found in the saved file and must be
    // absent from the log.
    const std::string secret = "sk-test-0123456789abcdef";
    // The file mixes a section the manager does not own, its own section spelled in lower case
    // with an extra key, and another foreign section at the end. A comment stands before the first
    // section, where a rewrite by sections could easily lose it.
    WriteIni(kBom +
             "; settings of the VESK editor\n"
             "[OpenAI]\n"
             "Enabled = true\n"
             "UseEnvVar = false\n"
             "ApiKeyEnv = OPENAI_API_KEY\n"
             "ApiKey = " +
             secret +
             "\n"
             "Model = gpt-4o\n"
             "\n"
             "[paths]\n"
             "cachedirectory = old-cache\n"
             "Custom = keep me\n"
             "\n"
             "[Plugins.Extra]\n"
             "Token = \"quoted value\"\n");
    ConfigManager c;
    ASSERT_TRUE(c.Load("vesk.ini"));
    EXPECT_EQ(c.m_CacheDirectory, "old-cache");
    c.m_CacheDirectory = "new-cache";
    ASSERT_TRUE(c.Save("vesk.ini"));

    std::string text = ReadFileText(Ini());
    EXPECT_EQ(text.compare(0, 3, kBom), 0);
    EXPECT_EQ(CountOccurrences(text, kBom), 1u);
    // The assistant's section is kept with every key and value, and stays first.
    EXPECT_NE(text.find("[OpenAI]\nEnabled = true\nUseEnvVar = false\nApiKeyEnv = OPENAI_API_KEY\nApiKey = " + secret +
                        "\nModel = gpt-4o\n"),
              std::string::npos)
        << text;
    // The section keeps its spelling from the file: names are matched in any case but not
    // rewritten.
    EXPECT_LT(text.find("[OpenAI]"), text.find("[paths]"));
    EXPECT_NE(text.find("; settings of the VESK editor"), std::string::npos);
    // An existing key gets its new value in place; unknown keys stay; no duplicate section.
    EXPECT_NE(text.find("[paths]\ncachedirectory = new-cache\nCustom = keep me\n"), std::string::npos) << text;
    // Both spellings are counted, since a case-sensitive match would have added a second section
    // beside the first.
    EXPECT_EQ(CountOccurrences(text, "[Paths]") + CountOccurrences(text, "[paths]"), 1u);
    EXPECT_EQ(text.find("old-cache"), std::string::npos);
    // Quotes are not interpreted.
    EXPECT_NE(text.find("Token = \"quoted value\""), std::string::npos);
    // Sections the file lacked are added after those it had, so [Localization] follows even the
    // last foreign one.
    EXPECT_LT(text.find("[Plugins.Extra]"), text.find("[Localization]"));

    // The key in the file never reaches the log.
    EXPECT_EQ(LogText().find(secret), std::string::npos);
}

TEST_F(ConfigManagerTest, SaveChangesOnlyItsOwnValuesAndKeepsEveryOtherByte)
{
    // What other parts and the user wrote: comments everywhere, no blanks around "=", CRLF line
    // ends, a section owned by the assistant, a repeated section, and no line end at the end.
    const std::string foreign = "[OpenAI]\r\n"
                                "ApiKeyEnv=OPENAI_API_KEY\r\n"
                                ";  the model the chat uses\r\n"
                                "Model   =\tgpt-4o  \r\n"
                                "\r\n";
    // Each line tests one rule of rewriting: a key in lower case without blanks around its sign, a
    // value with a semicolon in it, a section without one of its keys, a repeated section with an
    // empty value, and a last line without a line end.
    const std::string before = "# written by hand\r\n"
                               "[Localization]\r\n"
                               "language=en_US ; not a comment to the reader\r\n"
                               "\r\n" +
                               foreign +
                               "[MCP]\r\n"
                               "Port=42000\r\n"
                               "; trailing comment of MCP\r\n"
                               "[localization]\r\n"
                               "Language =\r\n"
                               "[Extra]\r\n"
                               "Key = last line";
    WriteIni(before);
    ConfigManager c;
    ASSERT_TRUE(c.Load("vesk.ini"));
    // Only these two values change. Everything else the file already held has to come back byte
    // for byte, apart from the line end added after the last line.
    c.m_Language = "it_IT";
    c.m_MCPPort = 8080;
    ASSERT_TRUE(c.Save("vesk.ini"));

    const std::string text = ReadFileText(Ini());
    EXPECT_NE(text.compare(0, 3, kBom), 0) << "no byte-order mark is added to a file that had none";
    // rfind with position 0 can match only at the start, so this is a prefix test. The text after
    // the semicolon belonged to the value and goes with it. The missing EnableServer is placed
    // after the section's last key and before its trailing comment, with blanks around its sign,
    // while Port keeps its own spacing. Both Localization sections receive the new language.
    EXPECT_EQ(text.rfind("# written by hand\r\n[Localization]\r\nlanguage=it_IT\r\n\r\n" + foreign +
                             "[MCP]\r\nPort=8080\r\nEnableServer = false\r\n; trailing comment of MCP\r\n"
                             "[localization]\r\nLanguage = it_IT\r\n[Extra]\r\nKey = last line\r\n",
                         0),
              0u)
        << text;
    // The sections it lacked follow, with the file's line ends.
    EXPECT_NE(text.find("\r\n\r\n[Security]\r\nEnvAccess = false\r\n"), std::string::npos) << text;
    // Equal counts mean that no bare newline was written among the CRLF line ends, in the added
    // sections either.
    EXPECT_EQ(CountOccurrences(text, "\n"), CountOccurrences(text, "\r\n"));

    ConfigManager back;
    ASSERT_TRUE(back.Load("vesk.ini"));
    // Both sections were updated, so this holds whichever of the two the reader takes.
    EXPECT_EQ(back.m_Language, "it_IT");
    EXPECT_EQ(back.m_MCPPort, 8080);
    // Saving the same values again changes nothing.
    ASSERT_TRUE(back.Save("vesk.ini"));
    EXPECT_EQ(ReadFileText(Ini()), text);
}

TEST_F(ConfigManagerTest, ACommandLineOverrideIsNotSavedUntilTheUserChoosesAValue)
{
    WriteIni("[Logging]\nLogLevel = warn\nFlowLogMode = per-flow\n");
    ConfigManager c;
    ASSERT_TRUE(c.Load("vesk.ini"));
    // An override changes the field for this run only. Save has to go on writing the value from
    // the file, so the override must be kept apart from a plain assignment to the field.
    c.OverrideLogLevel(3);
    c.OverrideFlowLogMode(0);
    EXPECT_EQ(c.m_LogLevel, 3);
    EXPECT_EQ(c.m_FlowLogMode, 0);
    c.m_Language = "it_IT";
    ASSERT_TRUE(c.Save("vesk.ini"));
    // The save itself took place, for the changed language; the two overridden settings still show
    // what the file said before.
    EXPECT_NE(ReadFileText(Ini()).find("LogLevel = warn\nFlowLogMode = per-flow\n"), std::string::npos);

    // Setting the level this way ends the override for that one setting: level 0 is now written as
    // error, while FlowLogMode is still overridden and keeps per-flow in the file.
    c.SetLogLevel(0);
    ASSERT_TRUE(c.Save("vesk.ini"));
    EXPECT_NE(ReadFileText(Ini()).find("LogLevel = error\nFlowLogMode = per-flow\n"), std::string::npos);
    EXPECT_EQ(c.m_FlowLogMode, 0) << "the run keeps its override";
}

TEST_F(ConfigManagerTest, AFileThatCannotBeReadIsNotReplaced)
{
    // Larger than settings are ever read: keeping it is better than losing what it holds.
    const std::string big = "[Huge]\nKey = " + std::string(5 * 1024 * 1024, 'x') + "\n";
    WriteIni(big);
    ConfigManager c;
    EXPECT_FALSE(c.Save("vesk.ini"));
    // The size is enough to tell the two outcomes apart, since a file of settings alone would be
    // far shorter than 5 MiB, and a failure does not print the whole text.
    EXPECT_EQ(ReadFileText(Ini()).size(), big.size());
    EXPECT_NE(LogText().find("][error] Failed to save config to " + Ini() + "\n"), std::string::npos);
    // A value one line cannot hold is refused the same way.
    fs::remove(Ini());
    // Written as it is, the break would end the value after "two" and leave "lines" as a line of
    // its own, so the file would not load back to the same setting.
    c.m_FlowsDirectory = "two\nlines";
    EXPECT_FALSE(c.Save("vesk.ini"));
    // The refusal comes before anything is created, so no partial file appears either.
    EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(ConfigManagerTest, SaveOverAnUnreadableFileStartsFromAnEmptyDocument)
{
    // A directory stands where the file should be: the document starts empty and the
    // atomic replacement fails, so the save reports false.
    fs::create_directories(m_ExeDir / "vesk.ini");
    ConfigManager c;
    EXPECT_FALSE(c.Save("vesk.ini"));
    // A rename cannot put a regular file in the place of a directory, so the failed replacement
    // leaves the directory standing.
    EXPECT_TRUE(fs::is_directory(m_ExeDir / "vesk.ini"));
    EXPECT_NE(LogText().find("][error] Failed to save config to " + Ini() + "\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, SaveToAMissingDirectoryFails)
{
    ConfigManager c;
    c.m_Language = "nl_NL";
    std::string path = (m_ExeDir / "missing" / "vesk.ini").string();
    EXPECT_FALSE(c.Save("missing/vesk.ini"));
    EXPECT_EQ(c.m_Language, "nl_NL");
    // The path is recorded for a failed save as well, so it tells which file was tried and not
    // that one was written.
    EXPECT_EQ(c.m_ConfigFilePath, path);
    EXPECT_NE(LogText().find("][error] Failed to save config to " + path + "\n"), std::string::npos);
    // Save does not create missing parent directories.
    EXPECT_FALSE(fs::exists(m_ExeDir / "missing"));
}

TEST_F(ConfigManagerTest, FailedSaveLeavesTheOldFileUntouched)
{
    // 32 bytes long, twice the limit set below, so even writing the same text again in place would
    // be cut off.
    const std::string old = "[Localization]\nLanguage = sv_SE\n";
    WriteIni(old);
    ConfigManager c;
    c.m_Language = "fi_FI";

    // Make every write past 16 bytes fail (EFBIG), which works for root too.
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write fails with EFBIG instead and the save can report it.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved
    {
    };
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Starts from the present limits so that only the soft one is lowered. An unprivileged process
    // may raise that again up to the hard limit, but it could not undo a lowered hard limit.
    struct rlimit limited = saved;
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is only stored here and checked once the limit and the signal handler are
    // restored, because the limit applies to every file the process writes, a test report
    // included.
    bool saved_ok = c.Save("vesk.ini");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadFileText(Ini()), old);
    // The directory held just the old file before the save, so a count of two would mean a
    // leftover.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_ExeDir.Path()), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
    EXPECT_NE(LogText().find("][error] Failed to save config to " + Ini() + "\n"), std::string::npos);
    EXPECT_EQ(c.m_Language, "fi_FI");
}

TEST_F(ConfigManagerTest, SecurityFlagsAreSafeToReadFromOtherThreads)
{
    ConfigManager c;
    std::atomic<bool> stop{false};
    // The total is not checked. The readers are there to overlap with the writes below, which
    // would be a data race if the two flags were plain bools.
    std::atomic<int> seen{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load())
                seen += (c.m_EnvAccess.load() ? 1 : 0) + (c.m_DisableDirectorySandboxing.load() ? 1 : 0);
        });
    for (int i = 0; i < 10000; ++i)
    {
        // The last turn decides the checks at the end: with i = 9999, 9999 % 2 is 1, which stores
        // false, and 9999 % 3 is 0, which stores true.
        c.m_EnvAccess = (i % 2) == 0;
        c.m_DisableDirectorySandboxing = (i % 3) == 0;
    }
    // Has to be set before the joins, or the readers would loop for ever and the first join would
    // not return.
    stop = true;
    for (auto& t : readers)
        t.join();
    // The last writes are what every later reader sees.
    EXPECT_FALSE(c.m_EnvAccess.load());
    EXPECT_TRUE(c.m_DisableDirectorySandboxing.load());
}
} // namespace
