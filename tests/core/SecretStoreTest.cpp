#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "core/FileSecretStore.h"
#include "core/MemorySecretStore.h"
#include "core/OpenAIKeySecret.h"
#include "core/SecretStore.h"
#include "support/ChildProcess.h"
#include "support/FifoHangGuard.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace
{
namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// What every store must do, whichever keeps the values.
void ExpectStoreKeepsNamedValues(SecretStore& store)
{
    EXPECT_FALSE(store.Get("openai_api_key").has_value());
    ASSERT_TRUE(store.Set("openai_api_key", "sk-first"));
    ASSERT_TRUE(store.Set("other", "x"));
    ASSERT_TRUE(store.Set("openai_api_key", "sk-second"));
    EXPECT_EQ(store.Get("openai_api_key").value_or(""), "sk-second");
    EXPECT_TRUE(store.Set("empty", ""));
    ASSERT_TRUE(store.Get("empty").has_value());
    EXPECT_EQ(*store.Get("empty"), "");
    EXPECT_TRUE(store.Erase("openai_api_key"));
    EXPECT_TRUE(store.Erase("openai_api_key"));
    EXPECT_FALSE(store.Get("openai_api_key").has_value());
    EXPECT_EQ(store.Get("other").value_or(""), "x");
}

TEST(SecretStoreTest, MemoryAndFileStoresKeepNamedValues)
{
    MemorySecretStore memory;
    ExpectStoreKeepsNamedValues(memory);

    TempDir dir;
    FileSecretStore file(dir / "cache" / "secrets.json");
    ExpectStoreKeepsNamedValues(file);
    // A second store on the same file sees the values: they live in the file, not the object.
    FileSecretStore again(dir / "cache" / "secrets.json");
    EXPECT_EQ(again.Get("other").value_or(""), "x");
}

TEST(SecretStoreTest, FileIsReadableOnlyByItsOwner)
{
    TempDir dir;
    const fs::path path = dir / "secrets.json";
    const mode_t previous = ::umask(0);
    FileSecretStore store(path);
    EXPECT_TRUE(store.Set("openai_api_key", "sk-secret"));
    ::umask(previous);
    EXPECT_EQ(ModeOf(path), 0600u);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename(), "secrets.json") << "no temporary file is left";

    // A file someone widened is narrowed before the secret is read from it.
    LogCapture log;
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(store.Get("openai_api_key").value_or(""), "sk-secret");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_NE(log.Text().find("is now readable only by you"), std::string::npos);
    EXPECT_EQ(log.Text().find("sk-secret"), std::string::npos);
}

TEST(SecretStoreTest, UnusableFileReadsAsEmptyAndTheNextSetReplacesIt)
{
    TempDir dir;
    for (const std::string content : {"not json", "[1,2]", "{\"openai_api_key\": 5}"})
    {
        const fs::path path = dir.WriteFile("secrets.json", content);
        FileSecretStore store(path);
        EXPECT_FALSE(store.Get("openai_api_key").has_value()) << content;
        EXPECT_TRUE(store.Set("openai_api_key", "sk-new")) << content;
        EXPECT_EQ(FileSecretStore(path).Get("openai_api_key").value_or(""), "sk-new") << content;
    }
}

TEST(SecretStoreTest, WithoutASecretServiceTheStoreIsAFileInTheCacheDirectory)
{
    TempDir dir;
    LogCapture log;

    // No session bus at all.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::unique_ptr<SecretStore> store = OpenSecretStore((dir / "cache").string());
    EXPECT_EQ(store->Describe(), (dir / "cache" / "secrets.json").string());
    EXPECT_NE(log.Text().find("No Secret Service available (no session bus)"), std::string::npos);

    // A session bus on which no keyring runs (the usual headless machine with D-Bus).
    const fs::path addressFile = dir / "bus-address";
    ChildProcess bus;
    ASSERT_TRUE(bus.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, -1,
                          addressFile.string()));
    std::string address;
    for (int tries = 0; tries < 1200 && address.empty(); ++tries)
    {
        std::ifstream in(addressFile);
        std::getline(in, address);
        if (address.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not report its address";
    // Asked from a child process: GLib ends a process whose session bus goes away, and this bus
    // ends with the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        std::unique_ptr<SecretStore> onBus = OpenSecretStore((dir / "cache").string());
        const bool isFile = onBus->Describe() == (dir / "cache" / "secrets.json").string();
        const bool warned = log.Text().find("No Secret Service available (") != std::string::npos;
        const bool kept = onBus->Set("openai_api_key", "sk-x");
        std::_Exit(isFile && warned && kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the store on a bus without a keyring";
    EXPECT_EQ(ModeOf(dir / "cache" / "secrets.json"), 0600u);
    bus.Stop(std::chrono::milliseconds(2000));
}

TEST(SecretStoreTest, ClearTextKeyInTheSettingsFileMovesToTheStore)
{
    TempDir dir;
    // Odd spacing, a comment inside the section and CRLF line ends: only the key's line may change.
    const std::string settings = "; kept comment\r\n[Paths]\r\nFlowsDirectory=flows\r\n\r\n[OpenAI]\r\n"
                                 "Enabled   = true ; on\r\n  ApiKey = sk-from-ini\r\nModel = gpt-4o\r\n";
    const fs::path ini = dir.WriteFile("vesk.ini", settings);
    MemorySecretStore store;
    ASSERT_TRUE(store.Set(kOpenAIApiKeySecretName, "sk-older"));
    LogCapture log;

    EXPECT_TRUE(MoveOpenAIKeyToSecretStore(ini.string(), store));
    EXPECT_EQ(store.Get(kOpenAIApiKeySecretName).value_or(""), "sk-from-ini");
    const std::string after = ReadFileText(ini);
    EXPECT_EQ(after.find("sk-from-ini"), std::string::npos);
    EXPECT_EQ(after.find("ApiKey"), std::string::npos);
    EXPECT_EQ(after, "; kept comment\r\n[Paths]\r\nFlowsDirectory=flows\r\n\r\n[OpenAI]\r\n"
                     "Enabled   = true ; on\r\nModel = gpt-4o\r\n");
    EXPECT_EQ(log.Text().find("sk-from-ini"), std::string::npos);

    // Nothing to move: the file is left byte for byte, and a missing file is no failure.
    EXPECT_TRUE(MoveOpenAIKeyToSecretStore(ini.string(), store));
    EXPECT_EQ(ReadFileText(ini), after);
    EXPECT_TRUE(MoveOpenAIKeyToSecretStore((dir / "missing.ini").string(), store));
}

// Files whose lines the settings reader splits its own way: the move is reported only once the
// reader no longer finds the key in the file, and every other value stays.
TEST(SecretStoreTest, KeyMoveAgreesWithTheSettingsReader)
{
    struct Case
    {
        const char* why;
        const char* settings;
        const char* after;
    };
    const Case cases[] = {
        {"lone CR line ends", "[OpenAI]\rModel = gpt-4\rApiKey = sk-cr\r", "[OpenAI]\rModel = gpt-4\r"},
        {"a header split after its [", "[\nOpenAI]\nApiKey = sk-split\nModel = gpt-4\n", "[\nOpenAI]\nModel = gpt-4\n"},
        {"a lone CR inside CRLF lines", "[OpenAI]\r\nApiKey = sk\rModel = gpt-4\r\n", "[OpenAI]\r\nModel = gpt-4\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const fs::path ini = dir.WriteFile("vesk.ini", c.settings);
        MemorySecretStore store;
        LogCapture log;
        EXPECT_TRUE(MoveOpenAIKeyToSecretStore(ini.string(), store));
        EXPECT_EQ(ReadFileText(ini), c.after);
        EXPECT_TRUE(store.Get(kOpenAIApiKeySecretName).has_value());
        EXPECT_NE(log.Text().find("moved from"), std::string::npos);
    }
}

// A store that keeps nothing, to show the key stays where it was when the store refuses it.
class RefusingSecretStore : public MemorySecretStore
{
public:
    bool Set(const std::string&, const std::string&, std::string* error) override
    {
        if (error)
            *error = "locked";
        return false;
    }
};

TEST(SecretStoreTest, KeyStaysInTheFileWhenTheStoreRefusesIt)
{
    TempDir dir;
    const fs::path ini = dir.WriteFile("vesk.ini", "[OpenAI]\nApiKey = sk-keep\n");
    RefusingSecretStore store;
    LogCapture log;
    EXPECT_FALSE(MoveOpenAIKeyToSecretStore(ini.string(), store));
    EXPECT_NE(ReadFileText(ini).find("sk-keep"), std::string::npos);
    EXPECT_NE(log.Text().find("could not be moved to the secret store: locked"), std::string::npos);
}
} // namespace

namespace
{
TEST(SecretStoreTest, AFifoInTheFilesPlaceHangsNothingAndTheKeyStillMoves)
{
    TempDir dir;
    fs::create_directories(dir / "cache");
    const fs::path file = dir / "cache" / "secrets.json";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const fs::path ini = dir.WriteFile("vesk.ini", "[OpenAI]\nApiKey = sk-fifo\n");
    FileSecretStore store(file);
    bool moved = false;
    EXPECT_TRUE(ReturnsWithoutWaitingOnFifo(file, [&] { moved = MoveOpenAIKeyToSecretStore(ini.string(), store); }));
    EXPECT_TRUE(moved);
    EXPECT_EQ(store.Get(kOpenAIApiKeySecretName).value_or(""), "sk-fifo");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(SecretStoreTest, ALinkInTheFilesPlaceIsNeitherReadNorWrittenThrough)
{
    TempDir dir;
    const fs::path outside = dir.WriteFile("elsewhere/notes.json", "{\"openai_api_key\": \"sk-planted\"}");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    fs::create_directories(dir / "cache");
    const fs::path file = dir / "cache" / "secrets.json";
    fs::create_symlink(outside, file);
    const fs::path ini = dir.WriteFile("vesk.ini", "[OpenAI]\nApiKey = sk-mine\n");
    FileSecretStore store(file);
    LogCapture log;

    EXPECT_FALSE(store.Get(kOpenAIApiKeySecretName).has_value());
    std::string error;
    EXPECT_FALSE(store.Set(kOpenAIApiKeySecretName, "sk-mine", &error));
    EXPECT_EQ(error, file.string() + " is a symbolic link; it is not written through");
    EXPECT_FALSE(MoveOpenAIKeyToSecretStore(ini.string(), store));
    EXPECT_NE(ReadFileText(ini).find("sk-mine"), std::string::npos) << "the key stays where it was";
    EXPECT_EQ(ReadFileText(outside), "{\"openai_api_key\": \"sk-planted\"}");
    EXPECT_EQ(ModeOf(outside), 0644u);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(log.Text().find("secrets.json: a symbolic link"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("sk-mine"), std::string::npos);
}

// The first save of a new store, killed at random moments as kill -9 would: the file is either not
// there yet or holds the whole value, never empty, and what a killed save left beside it goes at
// the next start.
TEST(SecretStoreTest, FirstSavesKilledAtRandomNeverLeaveAnEmptyFile)
{
    TempDir dir;
    unsigned seed = 4242;
    size_t saved = 0;
    for (int round = 0; round < 30; ++round)
    {
        const fs::path base = dir / ("round" + std::to_string(round));
        fs::create_directories(base);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // One fresh store after another, until the kill.
            for (int i = 0;; ++i)
                FileSecretStore(base / std::to_string(i) / "secrets.json").Set("openai_api_key", "sk-whole");
        }
        // Every fifth round lets the first save finish before its random delay, so some stores
        // are found whole however slow the machine is.
        if (round % 5 == 4)
            for (int i = 0; i < 6000 && !fs::exists(base / "0" / "secrets.json"); ++i)
                ::usleep(10000);
        ::usleep(2000 + ::rand_r(&seed) % 30000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        for (const fs::directory_entry& store : fs::directory_iterator(base))
        {
            const fs::path file = store.path() / "secrets.json";
            RemoveLeftoverSaves(store.path());
            if (!fs::exists(file))
            {
                EXPECT_TRUE(fs::is_empty(store.path())) << store.path();
                continue;
            }
            ++saved;
            EXPECT_EQ(FileSecretStore(file).Get("openai_api_key").value_or("(none)"), "sk-whole") << file;
            EXPECT_EQ(ModeOf(file), 0600u);
            EXPECT_EQ(std::distance(fs::directory_iterator(store.path()), fs::directory_iterator()), 1) << store.path();
        }
    }
    EXPECT_GT(saved, 0u);
}
} // namespace
