/*
 * Drives a PluginManager against built test plugins that each test installs into its own folder,
 * then checks the outcome through return values, plugin records and, above all, the captured log.
 * Host and plugins write to the same log, so a line such as "[Plugin:p] on_load" shows that plugin
 * code ran, its absence that it did not, and the offsets of two lines which came first. Fixture
 * tests initialise the manager, install plugins, load them by directory name or by a scan, and
 * then tick, notify, reconfigure or unload them. The last test leaves the fixture aside and
 * crashes child processes to check the crash note.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/CrashNote.h"
#include "engine/NodeRegistry.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginTestSupport.h"
#include "support/LogCapture.h"

class PluginManagerTest : public ::testing::Test
{
protected:
    // Plugins may be installed after this call, because scanning and loading read the plugins
    // directory at the time they run. It is no SetUp, so the manifest test can leave this manager
    // idle and build one per case.
    void Start() { manager.Initialize(folder.Plugins().string(), folder.Cache().string(), folder.Flows().string()); }
    // Plain substring search over everything since the last Clear, so the start of a line is
    // enough to match. For a negative check this is strict: Logged("on_load") is true for any
    // plugin's line.
    bool Logged(const std::string& line) const { return log.Text().find(line) != std::string::npos; }
    // Gives the first occurrence only. A missing line yields npos, the largest size_t, so
    // EXPECT_LT on two positions fails when its left line is missing.
    size_t Position(const std::string& line) const { return log.Text().find(line); }

    // Members are destroyed in reverse order: the manager goes first, while the folder with its
    // libraries and the log that still receives unload lines exist. Keep the manager last.
    LogCapture log;
    PluginFolder folder;
    PluginManager manager;
};

namespace
{

constexpr size_t kOneMiB = size_t(1) << 20;

void PatchByte(const std::filesystem::path& file, std::streamoff offset, char value)
{
    // Opening with both in and out keeps the existing bytes, where out alone would truncate the
    // file to nothing. It also fails rather than creates when the file is missing.
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(offset);
    stream.put(value);
}
} // namespace

// Each row installs one plugin in directory "p", optionally damages its library, loads it by name
// and compares the return value, the log line and the number of loaded plugins.
TEST_F(PluginManagerTest, ManifestAndLibraryChecks)
{
    // Damage is done after the install, on the copy in the plugin's directory, so the built
    // library stays intact for the next row.
    enum class Damage
    {
        None,
        OtherMachine,
        NotElf,
    };
    struct Case
    {
        const char* name;
        std::string manifest;
        std::string fileName; // the library's name on disk, without ".so"
        Damage damage;
        // Both the expected result of LoadPlugin and whether the manager lists one plugin
        // afterwards or none.
        bool loads;
        std::string line; // "{dir}" stands for the plugin's directory
    };
    const std::string valid = PluginFolder::Manifest("p");
    // One message covers a missing or empty field, a field of the wrong type and a root that is
    // not an object. Text that does not parse as JSON has a message of its own.
    const std::string invalid = "Invalid plugin manifest: {dir}/plugin.json";
    // The version must be a JSON integer: 1.0 is refused like 1.5, since nlohmann parses a number
    // with a decimal point as floating point. 2 is a well-formed version and gets the mismatch
    // message, while 0 and -1 count as an invalid manifest. The suffix is appended to whatever the
    // manifest names, so "core.so" is looked up as core.so.so although core.so exists.
    const Case cases[] = {
        {"valid", valid, "p", Damage::None, true, "Loaded plugin: p plugin v1.2 (p)"},
        {"no name", R"({"id":"p","api_version":1})", "p", Damage::None, false, invalid},
        {"empty name", R"({"id":"p","name":"","api_version":1})", "p", Damage::None, false, invalid},
        {"no id", R"({"name":"P","api_version":1})", "p", Damage::None, false, invalid},
        {"api 2", R"({"id":"p","name":"P","api_version":2})", "p", Damage::None, false,
         "Plugin API version mismatch for p: plugin=2, host=1"},
        {"api 0", R"({"id":"p","name":"P","api_version":0})", "p", Damage::None, false, invalid},
        {"api -1", R"({"id":"p","name":"P","api_version":-1})", "p", Damage::None, false, invalid},
        {"api 1.5", R"({"id":"p","name":"P","api_version":1.5})", "p", Damage::None, false, invalid},
        {"api 1.0", R"({"id":"p","name":"P","api_version":1.0})", "p", Damage::None, false, invalid},
        {"api text", R"({"id":"p","name":"P","api_version":"1"})", "p", Damage::None, false, invalid},
        {"not json", "{\"id\": ", "p", Damage::None, false, "Error parsing manifest {dir}/plugin.json"},
        {"array", "[1]", "p", Damage::None, false, invalid},
        {"library named", PluginFolder::Manifest("p", R"("library":"core")"), "core", Damage::None, true,
         "Loaded plugin: p plugin"},
        {"library with suffix", PluginFolder::Manifest("p", R"("library":"core.so")"), "core", Damage::None, false,
         "Plugin library not found: {dir}/core.so.so"},
        {"library missing", valid, "other", Damage::None, false, "Plugin library not found: {dir}/p.so"},
        {"entry symbol", PluginFolder::Manifest("p", R"("entry_symbol":"Missing_GetAPI")"), "p", Damage::None, false,
         "Entry symbol not found in plugin: Missing_GetAPI ({dir}/p.so)"},
        {"other machine", valid, "p", Damage::OtherMachine, false,
         "Plugin library is not an x86-64 ELF shared object: {dir}/p.so (built for another architecture"},
        {"not elf", valid, "p", Damage::NotElf, false, "Plugin library is not an x86-64 ELF shared object: {dir}/p.so"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh folder and manager per row keep a plugin or file of one row from deciding the
        // next, as the rows share the id "p". The folder is declared first so that it outlives the
        // manager.
        PluginFolder cleanFolder;
        PluginManager caseManager;
        caseManager.Initialize(cleanFolder.Plugins().string(), cleanFolder.Cache().string(),
                               cleanFolder.Flows().string());
        cleanFolder.Install("p", "test_plugin_lifecycle", c.manifest, c.fileName);
        // The directory is "p" in each row and only the file name varies. In "library missing" the
        // file is other.so while the manifest makes the manager look for p.so.
        const std::filesystem::path library = cleanFolder.Directory("p") / (c.fileName + ".so");
        // The machine field is two bytes, little-endian, at offset 18 of the ELF header. An x86-64
        // library holds 62 there with a zero high byte, so changing the low byte to 183 is enough,
        // and the rest of the file stays a well-formed library.
        if (c.damage == Damage::OtherMachine)
            PatchByte(library, 18, static_cast<char>(183)); // e_machine: AArch64
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the load. Its 13 bytes have no ELF magic and are shorter than an ELF header.
        if (c.damage == Damage::NotElf)
            std::ofstream(library, std::ios::trunc) << "not a library";
        // The log belongs to the fixture and outlives the row, so without this a line left by an
        // earlier row could satisfy the check.
        log.Clear();
        EXPECT_EQ(caseManager.LoadPlugin("p"), c.loads);
        std::string line = c.line;
        const std::string marker = "{dir}";
        // The directory differs per row and is known only now. Replacing the first marker is
        // enough, because no row has more than one; rows without a marker are compared as written.
        if (const size_t at = line.find(marker); at != std::string::npos)
            line.replace(at, marker.size(), cleanFolder.Directory("p").string());
        EXPECT_TRUE(Logged(line)) << "missing: " << line << "\n" << log.Text();
        EXPECT_EQ(caseManager.GetLoadedPluginNames().size(), c.loads ? 1u : 0u);
        // A refusal has to come before on_load. The lifecycle plugin logs that call, so a missing
        // line shows that it was not made.
        if (!c.loads)
        {
            EXPECT_EQ(log.Text().find("[Plugin:p] on_load"), std::string::npos) << "nothing of it ran";
        }
    }
}

TEST_F(PluginManagerTest, ScanSkipsWhatIsNoPluginAndLoadsDependenciesInOrder)
{
    Start();
    // A chain made dependant-last, so that no listing order loads it by luck: p5 needs p4 ... p0.
    for (int i = 0; i < 6; ++i)
    {
        const std::string id = "p" + std::to_string(i);
        // The text is a fragment that Manifest adds to the JSON object: for i = 3 it is
        // "dependencies":["p2"], and for i = 0 it is empty, so p0 depends on nothing.
        const std::string needs = i == 0 ? "" : "\"dependencies\":[\"p" + std::to_string(i - 1) + "\"]";
        folder.Install(id, "test_plugin_lifecycle", PluginFolder::Manifest(id, needs));
    }
    // Neither an empty directory nor a loose file has a plugin.json, so both must stay out of the
    // count of six and leave no message about a missing dependency.
    std::filesystem::create_directories(folder.Directory("empty"));
    folder.Dir().WriteFile("plugins/loose-file.txt", "x");
    manager.ScanAndLoadPlugins();
    EXPECT_TRUE(Logged("Found 6 plugin(s) to load"));
    EXPECT_FALSE(Logged("Found plugin directory: empty"));
    EXPECT_FALSE(Logged("Missing dependency"));
    // p0 to p5 is also alphabetical order, so this list alone does not prove the load order. The
    // absent "Missing dependency" line above does, as a plugin tried before its dependency would
    // be reported.
    EXPECT_EQ(manager.GetLoadedPluginNames(), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5"}));

    manager.Shutdown();
    // Asserted before the comparison, so that a missing unload line is reported as missing and not
    // as a wrong order.
    ASSERT_NE(Position("[Plugin:p1] on_unload"), std::string::npos);
    EXPECT_LT(Position("[Plugin:p1] on_unload"), Position("[Plugin:p0] on_unload")) << "dependants go first";
    EXPECT_TRUE(manager.GetLoadedPluginNames().empty());
}

// One scan meets a two-plugin cycle, a self-dependency, a plugin that needs a cycle member, a
// plugin that needs an unknown id and a healthy one. Only the healthy one may load, which also
// shows that a refusal does not end the scan.
TEST_F(PluginManagerTest, ScanRefusesCyclesAndMissingDependenciesByName)
{
    Start();
    folder.Install("x", "test_plugin_lifecycle", PluginFolder::Manifest("x", R"("dependencies":["y"])"));
    folder.Install("y", "test_plugin_lifecycle", PluginFolder::Manifest("y", R"("dependencies":["x"])"));
    folder.Install("self", "test_plugin_lifecycle", PluginFolder::Manifest("self", R"("dependencies":["self"])"));
    // Depends on the cycle without being part of it, so it is expected to be reported as missing x
    // and not as a cycle of its own.
    folder.Install("on-cycle", "test_plugin_lifecycle", PluginFolder::Manifest("on-cycle", R"("dependencies":["x"])"));
    folder.Install("lost", "test_plugin_lifecycle", PluginFolder::Manifest("lost", R"("dependencies":["nowhere"])"));
    folder.Install("fine", "test_plugin_lifecycle", PluginFolder::Manifest("fine"));
    manager.ScanAndLoadPlugins();
    EXPECT_EQ(manager.GetLoadedPluginNames(), (std::vector<std::string>{"fine"}));
    // A cycle may be found from either end, because the order of a directory listing is
    // unspecified. Both spellings name the same cycle.
    EXPECT_TRUE(Logged("Plugin dependency cycle: x -> y -> x") || Logged("Plugin dependency cycle: y -> x -> y"))
        << log.Text();
    EXPECT_TRUE(Logged("Plugin dependency cycle: self -> self"));
    EXPECT_TRUE(Logged("Plugin not loaded (dependency cycle): x"));
    EXPECT_TRUE(Logged("Plugin not loaded (dependency cycle): y"));
    EXPECT_TRUE(Logged("Missing dependency: x required by on-cycle"));
    EXPECT_TRUE(Logged("Missing dependency: nowhere required by lost"));
    EXPECT_FALSE(Logged("[Plugin:x] on_load"));
}

TEST_F(PluginManagerTest, BadEntriesInThePluginsDirectoryAreSkipped)
{
    Start();
    folder.Install("good", "test_plugin_lifecycle", PluginFolder::Manifest("good"));
    const std::filesystem::path plugins = folder.Plugins();
    // The target is relative to the link's own directory, so plugins/loop resolves to itself
    // without end and looking it up is an error. The dangling link below is different: its target
    // just does not exist, which is an ordinary "not found".
    std::filesystem::create_symlink("loop", plugins / "loop");     // a link to itself
    std::filesystem::create_symlink("gone", plugins / "dangling"); // a link to nothing
    std::filesystem::create_directories(plugins / "inner-loop");
    // Here the directory itself is fine and the lookup of its manifest fails, so the error must be
    // handled at that step too.
    std::filesystem::create_symlink("plugin.json", plugins / "inner-loop" / "plugin.json");
    manager.ScanAndLoadPlugins();
    EXPECT_EQ(manager.GetLoadedPluginNames(), (std::vector<std::string>{"good"}));
    // The text ends at the colon because what follows is the reason for the error, which the test
    // does not pin down.
    EXPECT_TRUE(Logged("Skipping plugin directory entry " + (plugins / "loop").string() + ": "));
    EXPECT_TRUE(Logged("Skipping plugin directory entry " + (plugins / "inner-loop").string() + ": "));
    EXPECT_FALSE(Logged("dangling")) << "a dangling link is simply no plugin";
    // Loaded by name, a bad directory is a refusal, not an exception.
    EXPECT_FALSE(manager.LoadPlugin("inner-loop"));
    EXPECT_FALSE(manager.LoadPlugin("loop"));
}

TEST_F(PluginManagerTest, ManifestAndSettingsAreReadOnlyFromSmallRegularFiles)
{
    Start();
    // A FIFO would block a plain read forever; a large file would be held in memory whole.
    folder.Install("fifo", "test_plugin_lifecycle", PluginFolder::Manifest("fifo"));
    // mkfifo fails when the path exists, so the manifest that Install wrote has to go first.
    std::filesystem::remove(folder.Directory("fifo") / "plugin.json");
    ASSERT_EQ(::mkfifo((folder.Directory("fifo") / "plugin.json").c_str(), 0600), 0);
    EXPECT_FALSE(manager.LoadPlugin("fifo"));
    EXPECT_TRUE(Logged("Cannot open manifest: " + (folder.Directory("fifo") / "plugin.json").string() +
                       " (not a regular file)"));

    // The padding alone is 1 MiB, so with the other fields the file is over the limit. It is
    // otherwise valid JSON, which leaves the size as the reason for the refusal.
    folder.Install("big", "test_plugin_lifecycle",
                   PluginFolder::Manifest("big", "\"padding\":\"" + std::string(kOneMiB, 'x') + "\""));
    EXPECT_FALSE(manager.LoadPlugin("big"));
    EXPECT_TRUE(Logged("(file is larger than 1 MiB)"));

    folder.Install("s", "test_plugin_lifecycle", PluginFolder::Manifest("s"));
    ASSERT_EQ(::mkfifo((folder.Directory("s") / "settings.json").c_str(), 0600), 0);
    // An unreadable settings file is treated more mildly than an unreadable manifest: the plugin
    // still loads, the failure is logged and its settings read as "{}".
    EXPECT_TRUE(manager.LoadPlugin("s"));
    EXPECT_TRUE(Logged("Failed to load settings for s: "));
    EXPECT_EQ(manager.GetPluginSettingsJson("s"), "{}");

    folder.Install("t", "test_plugin_lifecycle", PluginFolder::Manifest("t"));
    // 1048577 blanks, one byte more than 1 MiB, so this tests the limit at its edge.
    folder.Dir().WriteFile("plugins/t/settings.json", std::string(kOneMiB + 1, ' '));
    EXPECT_TRUE(manager.LoadPlugin("t"));
    EXPECT_EQ(manager.GetPluginSettingsJson("t"), "{}");
    EXPECT_EQ(manager.GetLoadedPluginNames(), (std::vector<std::string>{"s", "t"}));
}

TEST_F(PluginManagerTest, LibraryIsAFileOfThePluginsDirectoryAndDefinesTheEntry)
{
    Start();
    // A library a manifest names by path, outside the plugin's directory, is never opened.
    const std::filesystem::path outside = folder.Dir().Path() / "outside";
    std::filesystem::create_directories(outside);
    // A real library is put at the target, so opening it would succeed. The refusals below
    // therefore come from the name and not from a missing file.
    std::filesystem::copy_file(PluginFolder::BuiltPlugin("test_plugin_lifecycle"), outside / "evil.so");
    struct Case
    {
        const char* library;
        const char* line;
    };
    // Must stay alive as long as the table, whose second row keeps the pointer from c_str().
    const std::string absolute = (outside / "evil").string();
    // From plugins/p, "../../outside/evil" climbs to the folder's root and reaches outside/evil.so
    // once the suffix is added. The absolute path changes from run to run, so its expected line
    // stops at the leading slash.
    const Case cases[] = {
        {"../../outside/evil", "Invalid plugin library name for p: ../../outside/evil"},
        {absolute.c_str(), "Invalid plugin library name for p: /"},
        {"..", "Invalid plugin library name for p: .."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.library);
        // Installs over the same directory for each row. dump() turns the name into a quoted and
        // escaped JSON string, so any path fits into the manifest.
        folder.Install("p", "test_plugin_lifecycle",
                       PluginFolder::Manifest("p", std::string("\"library\":") + nlohmann::json(c.library).dump()));
        log.Clear();
        EXPECT_FALSE(manager.LoadPlugin("p"));
        EXPECT_TRUE(Logged(c.line)) << log.Text();
        EXPECT_FALSE(Logged("on_load"));
    }

    // dlsym would find "abort" in the C library the plugin links: only the plugin's own symbols count.
    folder.Install("q", "test_plugin_lifecycle", PluginFolder::Manifest("q", R"("entry_symbol":"abort")"));
    EXPECT_FALSE(manager.LoadPlugin("q"));
    EXPECT_TRUE(Logged("Entry symbol is not defined by the plugin library: abort (" +
                       (folder.Directory("q") / "q.so").string() + ")"));
    EXPECT_TRUE(manager.GetLoadedPluginNames().empty());
}

TEST_F(PluginManagerTest, WorkQueuedByAPluginsJobsAndTimersGoesWithThePlugin)
{
    Start();
    // Refused after its first job queued a timer and a job: neither may run once it is gone.
    folder.Install("r", "test_plugin_work_refuse", PluginFolder::Manifest("r"));
    EXPECT_FALSE(manager.LoadPlugin("r"));
    // Three ticks give a leftover timer or job the chance to run and log.
    for (int frame = 0; frame < 3; ++frame)
        manager.Tick(0.1f);
    EXPECT_FALSE(Logged("timer ran"));

    // Loaded, then unloaded alone while the job its timer queued still waits behind another job.
    folder.Install("w", "test_plugin_work", PluginFolder::Manifest("w"));
    ASSERT_TRUE(manager.LoadPlugin("w"));
    std::atomic<bool> release{false};
    // This job spins until the flag is set and so occupies the worker; jobs submitted later wait
    // behind it. The lambda captures nothing, so it converts to a plain function pointer, and the
    // flag travels through the data argument.
    manager.GetHostServices().GetServices()->submit_job(
        [](void* data) {
            while (!static_cast<std::atomic<bool>*>(data)->load())
                std::this_thread::yield();
        },
        &release, nullptr);
    log.Clear();
    // Fires the plugin's timer, whose callback queues a job. That job cannot start yet, because
    // the spinning one still holds the worker.
    manager.Tick(0.1f);
    EXPECT_TRUE(Logged("timer ran"));
    // Has to return while the worker is still held: the flag is set only on the next line, so an
    // unload that waited for the host's own job would hang here.
    EXPECT_TRUE(manager.UnloadPlugin("w"));
    release = true;
    manager.Tick(0.1f);
    // Called explicitly and not left to the fixture, because the flag is a local that is gone
    // before the fixture's manager is destroyed, while the spinning job reads it through a
    // pointer.
    manager.Shutdown();
    EXPECT_FALSE(Logged("job from timer ran"));
    // Counted from the Clear above: one firing in the first tick, and none in the tick after the
    // unload.
    EXPECT_EQ(log.Count("timer ran"), 1u);
}

// Loading by name does not pull in dependencies. Each half of the cycle is refused because the
// other is not loaded, so the message is about a missing dependency and not, as in a scan, about a
// cycle.
TEST_F(PluginManagerTest, MissingDependencyAndCyclesStayUnloaded)
{
    Start();
    folder.Install("x", "test_plugin_lifecycle", PluginFolder::Manifest("x", R"("dependencies":["y"])"));
    folder.Install("y", "test_plugin_lifecycle", PluginFolder::Manifest("y", R"("dependencies":["x"])"));
    EXPECT_FALSE(manager.LoadPlugin("x"));
    EXPECT_FALSE(manager.LoadPlugin("y"));
    EXPECT_TRUE(Logged("Missing dependency: y required by x"));
    EXPECT_TRUE(Logged("Missing dependencies for plugin: x"));
    EXPECT_TRUE(Logged("Missing dependency: x required by y"));
    EXPECT_TRUE(manager.GetLoadedPluginNames().empty());
}

TEST_F(PluginManagerTest, SecondDirectoryWithTheSameIdIsReportedAndKeepsTheFirst)
{
    Start();
    folder.Install("one", "test_plugin_lifecycle", PluginFolder::Manifest("same"));
    folder.Install("two", "test_plugin_lifecycle", PluginFolder::Manifest("same"));
    EXPECT_TRUE(manager.LoadPlugin("one"));
    // The id in the manifest, not the directory, identifies a plugin. Loading the second directory
    // returns true because "same" is loaded already, yet the record still points to "one".
    EXPECT_TRUE(manager.LoadPlugin("two"));
    EXPECT_TRUE(Logged("Plugin already loaded: same"));
    EXPECT_EQ(manager.FindPlugin("same")->directory, folder.Directory("one").string());
}

TEST_F(PluginManagerTest, CallsFollowIdOrderExceptRegistrationWhichFollowsLoadOrder)
{
    Start();
    folder.Install("b", "test_plugin_lifecycle", PluginFolder::Manifest("b"));
    folder.Install("a", "test_plugin_lifecycle", PluginFolder::Manifest("a"));
    // Loaded in reverse alphabetical order so that the two orders differ: registration is expected
    // as b, a and the later calls as a, b.
    ASSERT_TRUE(manager.LoadPlugin("b"));
    ASSERT_TRUE(manager.LoadPlugin("a"));
    NodeRegistry registry;
    manager.RegisterPluginNodes(&registry);
    manager.Tick(0.016f);
    manager.NotifyFlowLoaded("my-flow");
    EXPECT_LT(Position("[Plugin:b] on_register"), Position("[Plugin:a] on_register"));
    EXPECT_LT(Position("[Plugin:a] on_tick"), Position("[Plugin:b] on_tick"));
    EXPECT_LT(Position("[Plugin:a] on_flow_loaded my-flow"), Position("[Plugin:b] on_flow_loaded my-flow"));
    EXPECT_TRUE(Logged("Registered plugin nodes: a plugin"));
    EXPECT_TRUE(manager.FindPlugin("a")->registered);
    log.Clear();
    manager.RegisterPluginNodes(nullptr);
    EXPECT_TRUE(Logged("Cannot register plugins: NodeRegistry is null"));
}

TEST_F(PluginManagerTest, ThrowingPluginIsMarkedFaultedAndSkippedButStillUnloaded)
{
    Start();
    folder.Install("t", "test_plugin_throwing", PluginFolder::Manifest("t"));
    folder.Install("u", "test_plugin_throwing", PluginFolder::Manifest("u"));
    folder.Install("ok", "test_plugin_lifecycle", PluginFolder::Manifest("ok"));
    ASSERT_TRUE(manager.LoadPlugin("t"));
    ASSERT_TRUE(manager.LoadPlugin("u"));
    ASSERT_TRUE(manager.LoadPlugin("ok"));

    // Both throwing plugins fail in this tick, and "ok" must still get its own. After the second
    // tick below, t has one on_tick line and ok has two.
    manager.Tick(0.1f);
    EXPECT_TRUE(Logged("Plugin 't' faulted during on_tick: tick broke"));
    EXPECT_TRUE(Logged("Plugin 't' will be skipped for subsequent callbacks in this session"));
    EXPECT_TRUE(manager.FindPlugin("t")->faulted);
    manager.NotifyFlowLoaded("f"); // u and t are faulted already: nothing throws
    manager.Tick(0.1f);
    EXPECT_EQ(log.Count("[Plugin:t] on_tick"), 1u);
    EXPECT_EQ(log.Count("[Plugin:ok] on_tick"), 2u);
    EXPECT_EQ(manager.GetPluginSettingsSchema("t"), nullptr);

    // A faulted plugin still gets on_unload. It throws there as well, and the unload must be
    // completed and logged all the same, for it and for the plugins after it.
    manager.Shutdown();
    EXPECT_TRUE(Logged("[Plugin:t] on_unload"));
    EXPECT_TRUE(Logged("Plugin 't' threw exception in on_unload: unload broke"));
    EXPECT_TRUE(Logged("Unloaded plugin: t plugin"));
    EXPECT_TRUE(Logged("Unloaded plugin: ok plugin"));
}

TEST_F(PluginManagerTest, NonStandardExceptionFaultsWithoutMessage)
{
    Start();
    folder.Install("t", "test_plugin_throwing", PluginFolder::Manifest("t"));
    ASSERT_TRUE(manager.LoadPlugin("t"));
    manager.NotifyFlowLoaded("f");
    const std::string text = log.Text();
    const size_t at = text.find("Plugin 't' faulted during on_flow_loaded");
    ASSERT_NE(at, std::string::npos);
    // A std::exception adds ": " and its text to this line, as in "on_tick: tick broke". Anything
    // else has no text to show, so the line must end right after the callback's name.
    EXPECT_EQ(text[at + std::string("Plugin 't' faulted during on_flow_loaded").size()], '\n');
    manager.Tick(0.1f);
    EXPECT_EQ(log.Count("[Plugin:t] on_tick"), 0u);
    manager.MarkPluginFaulted("nobody", "on_tick", "x");
    EXPECT_TRUE(Logged("MarkPluginFaulted called for unknown plugin: nobody (context=on_tick)"));
}

TEST_F(PluginManagerTest, RefusedLoadLeavesNoRecordJobOrTimerBehind)
{
    Start();
    // Hold the worker so the refused plugin's job is still queued when its library goes.
    std::atomic<bool> release{false};
    const HostServices* table = manager.GetHostServices().GetServices();
    table->submit_job(
        [](void* data) {
            while (!static_cast<std::atomic<bool>*>(data)->load())
                std::this_thread::yield();
        },
        &release, nullptr);
    folder.Install("r", "test_plugin_refuse", PluginFolder::Manifest("r"));
    EXPECT_FALSE(manager.LoadPlugin("r"));
    EXPECT_TRUE(Logged("Plugin on_load failed: r"));
    EXPECT_FALSE(Logged("[Plugin:r] on_unload"));
    EXPECT_EQ(manager.FindPlugin("r"), nullptr);
    // Only now could the plugin's job get its turn. The tick gives the timer the same chance, so
    // the missing lines below mean that both were dropped with the refused load.
    release = true;
    manager.Tick(0.1f);
    manager.Shutdown();
    EXPECT_FALSE(Logged("job ran"));
    EXPECT_FALSE(Logged("timer ran"));
}

// The other callbacks are optional: registration, ticks, flow notices, schema requests and
// unloading must pass over a plugin that lacks them without marking it faulted.
TEST_F(PluginManagerTest, PluginWithOnlyOnLoadIsSkippedEverywhereElse)
{
    Start();
    folder.Install("o", "test_plugin_onload_only", PluginFolder::Manifest("o"));
    ASSERT_TRUE(manager.LoadPlugin("o"));
    NodeRegistry registry;
    manager.RegisterPluginNodes(&registry);
    manager.Tick(0.1f);
    manager.NotifyFlowLoaded("f");
    EXPECT_EQ(manager.GetPluginSettingsSchema("o"), nullptr);
    EXPECT_TRUE(manager.UnloadPlugin("o"));
    EXPECT_FALSE(Logged("faulted"));
}

TEST_F(PluginManagerTest, SettingsFromSettingsJsonReachThePluginOnceAfterLoad)
{
    Start();
    folder.Install("p", "test_plugin_lifecycle", PluginFolder::Manifest("p"));
    folder.Dir().WriteFile("plugins/p/settings.json", "{\"x\":1}");
    ASSERT_TRUE(manager.LoadPlugin("p"));
    // The byte count is the length of the file text: {"x":1} has 7 characters.
    EXPECT_TRUE(Logged("loaded settings from disk for plugin 'p' (bytes=7)"));
    EXPECT_EQ(log.Count("[Plugin:p] settings <{\"x\":1}>"), 1u);
    EXPECT_LT(Position("[Plugin:p] on_load"), Position("[Plugin:p] settings"));
    EXPECT_EQ(manager.GetPluginSettingsJson("p"), "{\"x\":1}");
    EXPECT_STREQ(manager.GetHostServices().GetServices()->get_plugin_settings("p"), "{\"x\":1}");
    EXPECT_EQ(manager.GetPluginSettingsJson("unknown"), "{}");
}

TEST_F(PluginManagerTest, SchemaDefaultsAreDeliveredBeforeAndAfterLoadWithoutWritingAFile)
{
    Start();
    folder.Install("s", "test_plugin_schema", PluginFolder::Manifest("s"));
    ASSERT_TRUE(manager.LoadPlugin("s"));
    // The plugin logs what it sees at an early point and again afterwards, so the defaults must be
    // ready before loading is complete.
    EXPECT_TRUE(Logged("[Plugin:s] early settings <{\"greeting\":\"hi\"}> x1"));
    EXPECT_EQ(log.Count("[Plugin:s] settings <{\"greeting\":\"hi\"}>"), 1u);
    EXPECT_EQ(manager.GetPluginSettingsJson("s"), "{\"greeting\":\"hi\"}");
    EXPECT_FALSE(std::filesystem::exists(folder.Directory("s") / "settings.json"));
    ASSERT_NE(manager.GetPluginSettingsSchema("s"), nullptr);
    EXPECT_STREQ(manager.GetPluginSettingsSchema("s")->schema_json, "{\"type\":\"object\"}");
}

TEST_F(PluginManagerTest, WithoutSettingsOrSchemaTheTextStaysEmpty)
{
    Start();
    folder.Install("p", "test_plugin_lifecycle", PluginFolder::Manifest("p"));
    ASSERT_TRUE(manager.LoadPlugin("p"));
    // "{}" is the getter's answer for empty settings. The plugin itself is sent nothing, as the
    // missing "settings <" line shows.
    EXPECT_EQ(manager.GetPluginSettingsJson("p"), "{}");
    EXPECT_FALSE(Logged("settings <"));
    EXPECT_TRUE(Logged("no settings file or schema defaults for plugin 'p'"));
}

TEST_F(PluginManagerTest, SetPluginSettingsDeliversSavesAndReportsAFailedWrite)
{
    Start();
    folder.Install("p", "test_plugin_lifecycle", PluginFolder::Manifest("p"));
    folder.Install("t", "test_plugin_throwing", PluginFolder::Manifest("t"));
    ASSERT_TRUE(manager.LoadPlugin("p"));
    ASSERT_TRUE(manager.LoadPlugin("t"));
    EXPECT_TRUE(manager.SetPluginSettings("p", "{\"y\":2}"));
    EXPECT_TRUE(Logged("[Plugin] settings <{\"y\":2}>")) << "delivered outside a plugin call scope";
    EXPECT_EQ(ReadFileText(folder.Directory("p") / "settings.json"), "{\"y\":2}");
    // Empty text counts as success but leaves the file alone, so the earlier value stays on disk.
    EXPECT_TRUE(manager.SetPluginSettings("p", ""));
    EXPECT_EQ(ReadFileText(folder.Directory("p") / "settings.json"), "{\"y\":2}") << "empty text is not written";
    EXPECT_FALSE(manager.SetPluginSettings("unknown", "{}"));

    manager.MarkPluginFaulted("t", "on_tick", "test");
    // The fault mark stops callbacks, not storage: the new settings are still accepted and
    // written.
    EXPECT_TRUE(manager.SetPluginSettings("t", "{\"z\":3}"));
    EXPECT_EQ(ReadFileText(folder.Directory("t") / "settings.json"), "{\"z\":3}");

    // A directory where settings.json belongs: the save fails, is logged and reported.
    std::filesystem::remove(folder.Directory("p") / "settings.json");
    std::filesystem::create_directories(folder.Directory("p") / "settings.json" / "inside");
    EXPECT_FALSE(manager.SetPluginSettings("p", "{\"w\":4}"));
    EXPECT_TRUE(Logged("Failed to save settings for p: "));
    // The new value is kept in memory even though the save failed, so the false result speaks of
    // the file and not of the current settings.
    EXPECT_EQ(manager.GetPluginSettingsJson("p"), "{\"w\":4}");
}

namespace
{
// Stands in for the program's crash handler, which adds the thread's crash note to its line.
void ReportCrashNote(int)
{
    // A fault is delivered on the thread that caused it, so this reads that thread's note. The
    // rest keeps to write, strlen and _exit, which a signal handler may call; _exit also skips
    // destructors and exit handlers, which could touch the broken state. Status 3 is the code the
    // death test expects.
    const char* note = GetThreadCrashNote();
    (void)!::write(STDERR_FILENO, "crashed ", 8);
    (void)!::write(STDERR_FILENO, note, std::strlen(note));
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(3);
}
} // namespace

TEST(PluginManagerDeathTest, ACrashWhileLoadingNamesThePlugin)
{
    // In this style the child runs the test binary anew up to the death statement instead of
    // continuing from a bare fork, which matters when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* where : {"init", "entry", "schema", "on_load"})
    {
        SCOPED_TRACE(where);
        PluginFolder folder;
        folder.Install("boom", std::string("test_plugin_crash_") + where, PluginFolder::Manifest("boom"));
        // The manager is created inside the statement, so the crashing library is loaded in the
        // child and not in the test process. A child that survives the scan, or exits with another
        // code or without the plugin's name on stderr, fails the test.
        EXPECT_EXIT(
            {
                std::signal(SIGSEGV, ReportCrashNote);
                PluginManager manager;
                manager.Initialize(folder.Plugins().string(), folder.Cache().string(), folder.Flows().string());
                manager.ScanAndLoadPlugins();
            },
            ::testing::ExitedWithCode(3), "crashed while running plugin 'boom'");
    }
}
