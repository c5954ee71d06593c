/*
 * Checks the function table that plugins call for logging, environment values, settings,
 * directories and capabilities. Tests build a local host, take its table and attach stores or
 * providers afterwards, so that several entries are seen first with nothing attached and then
 * answering from what was set. Text comes back as raw character pointers, so later tests pin down
 * that another thread's call leaves it alone and what the entries answer once the host has been
 * destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "plugins/CurrentPluginContext.h"
#include "plugins/HostServicesImpl.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace
{
const HostServices& Table(HostServicesImpl& host) { return *host.GetServices(); }
} // namespace

TEST(HostServices, TableHasVersionOneAndEveryEntry)
{
    HostServicesImpl host;
    const HostServices& table = Table(host);
    EXPECT_EQ(table.version, 1u);
    // Reads the table as a plain array of pointers that starts 8 bytes in, after the version. This
    // holds only while pointers are 8 bytes wide and entries follow each other without gaps; the
    // loop bound has to grow with the table.
    const auto* entries = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(&table) + 8);
    for (int i = 0; i < 36; ++i)
        EXPECT_NE(entries[i], nullptr) << "entry " << i;
    // Both names share one function, so a lookup without a qualifier is a lookup in the flow's
    // store.
    EXPECT_EQ(reinterpret_cast<const void*>(table.has_env), reinterpret_cast<const void*>(table.has_flow_env));
}

TEST(HostServices, LogPrefixesTheCurrentPluginAndMapsLevels)
{
    HostServicesImpl host;
    LogCapture log;
    const HostServices& table = Table(host);
    table.log(3, "outside any plugin");
    {
        // While the scope lives, messages carry the plugin's name; the call before it gets the
        // bare prefix.
        PluginCallScope scope("weather");
        table.log(0, "inside");
        // Levels outside the known range are dropped, not clamped to the nearest one, as the two
        // searches at the end confirm.
        table.log(4, "level four");
        table.log(-1, "level minus one");
        // Nothing is expected in the log for a null message; the call just has to return.
        table.log(1, nullptr);
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("[error] [Plugin] outside any plugin"), std::string::npos) << text;
    EXPECT_NE(text.find("[debug] [Plugin:weather] inside"), std::string::npos) << text;
    EXPECT_EQ(text.find("level four"), std::string::npos);
    EXPECT_EQ(text.find("level minus one"), std::string::npos);
}

TEST(HostServices, LogfCutsFormattedTextAt4095Characters)
{
    HostServicesImpl host;
    LogCapture log;
    const std::string longText(5000, 'x');
    // The formatted text would be 5001 characters, 5000 times x and the bar. Keeping 4095 cuts
    // inside the run of x, so the bar must be missing.
    Table(host).logf(1, "%s|", longText.c_str());
    const std::string text = log.Text();
    EXPECT_EQ(CountOccurrences(text, std::string(4095, 'x')), 1u);
    EXPECT_EQ(text.find(std::string(4096, 'x')), std::string::npos);
    EXPECT_EQ(text.find('|'), std::string::npos);
}

TEST(HostServices, EnvironmentEntriesWorkOnTheirStores)
{
    HostServicesImpl host;
    const HostServices& table = Table(host);
    EXPECT_STREQ(table.get_env("A"), "") << "no store set yet";
    EXPECT_FALSE(table.has_env("A"));

    EnvironmentManager flowEnv;
    EnvironmentManager appEnv;
    // The host is given pointers to these stores, so values set on them afterwards are visible
    // through the table.
    host.SetFlowEnvironment(&flowEnv);
    host.SetAppEnvironment(&appEnv);
    flowEnv.Set("A", "flow value");
    EXPECT_STREQ(table.get_env("A"), "flow value");
    EXPECT_STREQ(table.get_flow_env("A"), "flow value");
    EXPECT_TRUE(table.has_env("A"));
    EXPECT_TRUE(table.has_flow_env("A"));
    EXPECT_FALSE(table.remove_flow_env("missing"));
    // A null value is stored as empty text and does not remove the key. The "default" argument
    // below tells the two apart, since it would come back for a missing key.
    table.set_flow_env("B", nullptr);
    EXPECT_TRUE(flowEnv.Has("B"));
    EXPECT_EQ(flowEnv.Get("B", "default"), "");

    table.set_app_env("K", nullptr);
    EXPECT_TRUE(table.has_app_env("K"));
    EXPECT_STREQ(table.get_app_env("K"), "");
    // The same key in the application's store stays invisible to the flow's store.
    EXPECT_FALSE(table.has_flow_env("K"));
    EXPECT_TRUE(table.remove_app_env("K"));
    EXPECT_FALSE(table.has_app_env("K"));
}

TEST(HostServices, AppSettingsAreReadLiveAndUnknownNamesGiveEmptyText)
{
    HostServicesImpl host;
    const HostServices& table = Table(host);
    EXPECT_STREQ(table.get_app_setting("mcp_server_port"), "") << "no settings yet";
    ConfigManager settings;
    host.SetAppSettings(&settings);
    struct Case
    {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"mcp_server_port", "42000"}, {"Port", ""}, {"env_access", "false"}, {"language_code", "en_US"},
        {"flows_directory", "flows"},
    };
    // The expected side is a std::string, so this compares characters and not pointer addresses.
    for (const Case& c : cases)
        EXPECT_EQ(table.get_app_setting(c.name), c.expected) << c.name;
    // Fields are changed directly, without attaching the settings again, so the entries must read
    // them on each call. The negative port comes back unchanged, so no range check is applied.
    settings.m_MCPPort = -5;
    settings.m_EnvAccess = true;
    EXPECT_STREQ(table.get_app_setting("mcp_server_port"), "-5");
    EXPECT_STREQ(table.get_app_setting("env_access"), "true");
}

TEST(HostServices, PluginSettingsComeFromTheProvider)
{
    HostServicesImpl host;
    LogCapture log;
    const HostServices& table = Table(host);
    EXPECT_STREQ(table.get_plugin_settings("p"), "{}");
    EXPECT_NE(log.Text().find("HostServices: get_plugin_settings callback not set for plugin 'p'"), std::string::npos);
    // For "p" the provider builds {"id":"p"}, which is 10 characters, the length the log line must
    // report.
    host.SetPluginSettingsProvider([](const std::string& id) { return "{\"id\":\"" + id + "\"}"; });
    EXPECT_STREQ(table.get_plugin_settings("p"), "{\"id\":\"p\"}");
    EXPECT_NE(log.Text().find("HostServices: get_plugin_settings('p') returned length=10"), std::string::npos);
}

TEST(HostServices, DataDirectoryIsCreatedOnceAndCapabilitiesDefaultToFalse)
{
    TempDir dir;
    HostServicesImpl host;
    host.Initialize((dir / "cache").string(), (dir / "flows").string(), (dir / "plugins").string());
    const HostServices& table = Table(host);
    const char* first = table.get_plugin_data_dir("weather");
    EXPECT_EQ(std::string(first), (dir / "plugins" / "weather" / "data").string());
    EXPECT_TRUE(std::filesystem::is_directory(first));
    // Removing the directory shows whether a second call would create it again.
    std::filesystem::remove(first);
    // Both sides are char pointers, so this compares addresses: the second call must hand back the
    // very same text.
    EXPECT_EQ(table.get_plugin_data_dir("weather"), first);
    EXPECT_FALSE(std::filesystem::exists(first)) << "created at the first call only";
    EXPECT_EQ(std::string(table.get_cache_dir()), (dir / "cache").string());

    EXPECT_FALSE(table.has_capability("network"));
    host.SetCapability("network", true);
    EXPECT_TRUE(table.has_capability("network"));
    // Capability names are case sensitive, and a name that was never set reads as false.
    EXPECT_FALSE(table.has_capability("Network"));
    EXPECT_FALSE(table.has_capability("unknown"));
}

TEST(HostServices, ReturnedTextBelongsToTheCallingThread)
{
    HostServicesImpl host;
    EnvironmentManager flowEnv;
    host.SetFlowEnvironment(&flowEnv);
    flowEnv.Set("NAME", "first value");
    const HostServices& table = Table(host);
    const char* mine = table.get_env("NAME");
    // Another thread reading the same key with a longer value must not move this thread's text.
    std::thread other([&] {
        // A value this much longer would overwrite or reallocate a buffer shared between threads,
        // and mine would then no longer read "first value".
        flowEnv.Set("NAME", std::string(1000, 'y'));
        EXPECT_EQ(std::string(table.get_env("NAME")).size(), 1000u);
    });
    other.join();
    EXPECT_STREQ(mine, "first value");
}

TEST(HostServices, EntriesAnswerNeutrallyOnceTheHostIsGone)
{
    // A plugin may keep the function pointers past the host's end.
    HostServices copy{};
    {
        HostServicesImpl host;
        host.SetCapability("network", true);
        // Copies the function pointers by value, because the table itself is reached through the
        // host and must not be used after the block.
        copy = *host.GetServices();
    }
    // The destructor has withdrawn the instance, so the copied entries have no host to ask and
    // fall back to fixed answers.
    EXPECT_EQ(HostServicesImpl::GetInstance(), nullptr);
    EXPECT_STREQ(copy.get_env("A"), "");
    EXPECT_STREQ(copy.get_plugin_settings("p"), "{}");
    EXPECT_STREQ(copy.get_cache_dir(), "");
    EXPECT_FALSE(copy.has_capability("network"));
    EXPECT_EQ(copy.submit_job([](void*) {}, nullptr, nullptr), 0u);
    EXPECT_EQ(copy.add_timer(10, nullptr, nullptr), 0u);
    // An unknown job reads as done, so a plugin that polls for completion after the host's end
    // does not wait forever.
    EXPECT_TRUE(copy.is_job_done(7));
    EXPECT_STREQ(copy.json_get_value("{\"a\":1}", "a"), "");
}
