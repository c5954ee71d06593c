#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/NodeRegistry.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginTestSupport.h"
#include "support/LogCapture.h"

class PluginManagerTest : public ::testing::Test
{
protected:
    void Start() { manager.Initialize(folder.Plugins().string(), folder.Cache().string(), folder.Flows().string()); }
    bool Logged(const std::string& line) const { return log.Text().find(line) != std::string::npos; }
    size_t Position(const std::string& line) const { return log.Text().find(line); }

    LogCapture log;
    PluginFolder folder;
    PluginManager manager;
};

namespace
{

void PatchByte(const std::filesystem::path& file, std::streamoff offset, char value)
{
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(offset);
    stream.put(value);
}
} // namespace

TEST_F(PluginManagerTest, ManifestAndLibraryChecks)
{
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
        bool loads;
        std::string line; // "{dir}" stands for the plugin's directory
    };
    const std::string valid = PluginFolder::Manifest("p");
    const std::string invalid = "Invalid plugin manifest: {dir}/plugin.json";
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
        PluginFolder cleanFolder;
        PluginManager caseManager;
        caseManager.Initialize(cleanFolder.Plugins().string(), cleanFolder.Cache().string(),
                               cleanFolder.Flows().string());
        cleanFolder.Install("p", "test_plugin_lifecycle", c.manifest, c.fileName);
        const std::filesystem::path library = cleanFolder.Directory("p") / (c.fileName + ".so");
        if (c.damage == Damage::OtherMachine)
            PatchByte(library, 18, static_cast<char>(183)); // e_machine: AArch64
        if (c.damage == Damage::NotElf)
            std::ofstream(library, std::ios::trunc) << "not a library";
        log.Clear();
        EXPECT_EQ(caseManager.LoadPlugin("p"), c.loads);
        std::string line = c.line;
        const std::string marker = "{dir}";
        if (const size_t at = line.find(marker); at != std::string::npos)
            line.replace(at, marker.size(), cleanFolder.Directory("p").string());
        EXPECT_TRUE(Logged(line)) << "missing: " << line << "\n" << log.Text();
        EXPECT_EQ(caseManager.GetLoadedPluginNames().size(), c.loads ? 1u : 0u);
        if (!c.loads)
        {
            EXPECT_EQ(log.Text().find("[Plugin:p] on_load"), std::string::npos) << "nothing of it ran";
        }
    }
}

TEST_F(PluginManagerTest, ScanSkipsWhatIsNoPluginAndLoadsDependenciesInOrder)
{
    Start();
    folder.Install("a", "test_plugin_lifecycle", PluginFolder::Manifest("a"));
    folder.Install("b", "test_plugin_lifecycle", PluginFolder::Manifest("b", R"("dependencies":["a"])"));
    std::filesystem::create_directories(folder.Directory("empty"));
    folder.Dir().WriteFile("plugins/loose-file.txt", "x");
    manager.ScanAndLoadPlugins();
    EXPECT_TRUE(Logged("Found 2 plugin(s) to load"));
    EXPECT_FALSE(Logged("Found plugin directory: empty"));
    // Listing order decides: b before a leaves b unloaded, a after b loads.
    const std::vector<std::string> loaded = manager.GetLoadedPluginNames();
    if (loaded.size() == 1)
    {
        EXPECT_EQ(loaded[0], "a");
        EXPECT_TRUE(Logged("Missing dependency: a required by b"));
        EXPECT_TRUE(manager.LoadPlugin("b"));
    }
    EXPECT_EQ(manager.GetLoadedPluginNames(), (std::vector<std::string>{"a", "b"}));

    manager.Shutdown();
    ASSERT_NE(Position("[Plugin:b] on_unload"), std::string::npos);
    EXPECT_LT(Position("[Plugin:b] on_unload"), Position("[Plugin:a] on_unload")) << "dependants go first";
    EXPECT_TRUE(manager.GetLoadedPluginNames().empty());
}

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
    EXPECT_TRUE(manager.LoadPlugin("two"));
    EXPECT_TRUE(Logged("Plugin already loaded: same"));
    EXPECT_EQ(manager.FindPlugin("same")->directory, folder.Directory("one").string());
}

TEST_F(PluginManagerTest, CallsFollowIdOrderExceptRegistrationWhichFollowsLoadOrder)
{
    Start();
    folder.Install("b", "test_plugin_lifecycle", PluginFolder::Manifest("b"));
    folder.Install("a", "test_plugin_lifecycle", PluginFolder::Manifest("a"));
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

    manager.Tick(0.1f);
    EXPECT_TRUE(Logged("Plugin 't' faulted during on_tick: tick broke"));
    EXPECT_TRUE(Logged("Plugin 't' will be skipped for subsequent callbacks in this session"));
    EXPECT_TRUE(manager.FindPlugin("t")->faulted);
    manager.NotifyFlowLoaded("f"); // u and t are faulted already: nothing throws
    manager.Tick(0.1f);
    EXPECT_EQ(log.Count("[Plugin:t] on_tick"), 1u);
    EXPECT_EQ(log.Count("[Plugin:ok] on_tick"), 2u);
    EXPECT_EQ(manager.GetPluginSettingsSchema("t"), nullptr);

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
    release = true;
    manager.Tick(0.1f);
    manager.Shutdown();
    EXPECT_FALSE(Logged("job ran"));
    EXPECT_FALSE(Logged("timer ran"));
}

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
    EXPECT_TRUE(manager.SetPluginSettings("p", ""));
    EXPECT_EQ(ReadFileText(folder.Directory("p") / "settings.json"), "{\"y\":2}") << "empty text is not written";
    EXPECT_FALSE(manager.SetPluginSettings("unknown", "{}"));

    manager.MarkPluginFaulted("t", "on_tick", "test");
    EXPECT_TRUE(manager.SetPluginSettings("t", "{\"z\":3}"));
    EXPECT_EQ(ReadFileText(folder.Directory("t") / "settings.json"), "{\"z\":3}");

    // A directory where settings.json belongs: the save fails, is logged and reported.
    std::filesystem::remove(folder.Directory("p") / "settings.json");
    std::filesystem::create_directories(folder.Directory("p") / "settings.json" / "inside");
    EXPECT_FALSE(manager.SetPluginSettings("p", "{\"w\":4}"));
    EXPECT_TRUE(Logged("Failed to save settings for p: "));
    EXPECT_EQ(manager.GetPluginSettingsJson("p"), "{\"w\":4}");
}
