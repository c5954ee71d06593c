/*
 * Fills the function table that plugins call and answers those calls from the single live object.
 * The constructor publishes that object in g_Instance, and the static entries load it again on
 * each call, falling back to neutral values while it is null. Text results mostly go through
 * CacheText into a per-thread map, so a returned pointer outlives the call without the plugin
 * freeing it. The environment stores, app settings and settings provider are set separately and
 * may still be absent, so entries check for them. Initialize has to run before the directory
 * entries give useful answers.
 */
#include "plugins/HostServicesImpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "core/Logger.h"
#include "plugins/CurrentPluginContext.h"
#include "plugins/HostDataFunctions.h"
#include "plugins/PluginText.h"

namespace
{
// Atomic because plugin calls can read it from other threads while the constructor or destructor
// changes it.
std::atomic<HostServicesImpl*> g_Instance{nullptr};

// Returned for failures; valid for the life of the process.
const char kEmptySettings[] = "{}";

// Keys carry a prefix per kind of result, such as env_, app_env_ or plugin_settings_, so different
// entries do not overwrite each other. Nothing is erased, so a slot lasts until its thread ends.
thread_local std::map<std::string, std::string> t_StringCache;

const char* BoolText(bool value) { return value ? "true" : "false"; }
} // namespace

// The three known capabilities start switched off, and the table is filled before the object is
// published, so a caller that finds the instance also finds a complete table.
HostServicesImpl::HostServicesImpl()
{
    m_Capabilities = {{"filesystem", false}, {"network", false}, {"process", false}};
    FillTable(m_Services);
    g_Instance.store(this);
}

HostServicesImpl::~HostServicesImpl()
{
    // Runs while the instance is still published, because a job that is finishing on the worker
    // may still call host entries.
    Shutdown();
    HostServicesImpl* self = this;
    // Clears the pointer only if it still names this object, so destroying an old instance does
    // not unpublish a newer one. The exchange writes to its first argument on failure, hence the
    // local copy of this.
    g_Instance.compare_exchange_strong(self, nullptr);
}

HostServicesImpl* HostServicesImpl::GetInstance() { return g_Instance.load(); }

// The entries are static members, so they fit plain C function pointers. Data helpers point
// straight at HostDataFunctions, except json_get_value and ini_get, whose wrappers put the result
// in the string cache.
void HostServicesImpl::FillTable(HostServices& table)
{
    table.version = 1;
    table.log = &Log;
    table.logf = &Logf;
    table.submit_job = &SubmitJob;
    table.is_job_done = &IsJobDone;
    table.cancel_job = &CancelJob;
    table.get_plugin_data_dir = &GetPluginDataDir;
    table.get_cache_dir = &GetCacheDir;
    table.get_flows_dir = &GetFlowsDir;
    table.has_capability = &HasCapability;
    table.alloc = &Alloc;
    table.free = &Free;
    table.add_timer = &AddTimer;
    table.remove_timer = &RemoveTimer;
    table.json_get_value = &JsonGetValue;
    table.json_pretty = &HostDataFunctions::JsonPretty;
    table.json_is_valid = &HostDataFunctions::JsonIsValid;
    table.csv_parse = &HostDataFunctions::CsvParse;
    table.csv_free = &HostDataFunctions::CsvFree;
    table.csv_write = &HostDataFunctions::CsvWrite;
    table.ini_get = &IniGet;
    table.ini_set = &HostDataFunctions::IniSet;
    table.ini_get_sections = &HostDataFunctions::IniGetSections;
    table.ini_get_keys = &HostDataFunctions::IniGetKeys;
    table.free_string_array = &HostDataFunctions::FreeStringArray;
    table.get_env = &GetEnv;
    // Shares the function of has_flow_env because get_env also answers from the flow store.
    table.has_env = &HasFlowEnv;
    table.get_flow_env = &GetFlowEnv;
    table.has_flow_env = &HasFlowEnv;
    table.set_flow_env = &SetFlowEnv;
    table.remove_flow_env = &RemoveFlowEnv;
    table.get_app_env = &GetAppEnv;
    table.has_app_env = &HasAppEnv;
    table.set_app_env = &SetAppEnv;
    table.remove_app_env = &RemoveAppEnv;
    table.get_plugin_settings = &GetPluginSettings;
    table.get_app_setting = &GetAppSetting;
}

void HostServicesImpl::Initialize(const std::string& cacheDir, const std::string& flowsDir,
                                  const std::string& pluginsDir)
{
    m_CacheDir = cacheDir;
    m_FlowsDir = flowsDir;
    m_PluginsDir = pluginsDir;
    // Cleared before the thread starts, so a stop flag left by an earlier Shutdown cannot end the
    // new worker at once. The joinable check matters too: assigning to a std::thread that is still
    // joinable terminates the process.
    m_Stop.store(false);
    if (!m_Worker.joinable())
        m_Worker = std::thread([this] { WorkerLoop(); });
    Logger::Instance().Info("HostServices initialized");
}

void HostServicesImpl::SetPluginSettingsProvider(SettingsProvider provider)
{
    std::lock_guard<std::mutex> lock(m_ProviderMutex);
    m_SettingsProvider = std::move(provider);
}

void HostServicesImpl::SetCapability(const std::string& name, bool enabled)
{
    std::lock_guard<std::mutex> lock(m_CapabilityMutex);
    m_Capabilities[name] = enabled;
}

const char* HostServicesImpl::CacheText(const std::string& key, std::string value)
{
    // Map nodes do not move when other keys are added, so earlier pointers stay valid. A pointer
    // dies when the same thread stores under the same key again or ends; a plugin that needs the
    // text longer must copy it.
    std::string& slot = t_StringCache[key];
    slot = std::move(value);
    return slot.c_str();
}

// ---- logging ----

void HostServicesImpl::Log(int level, const char* message)
{
    if (!GetInstance() || !message)
        return;
    // Maps the plugin's levels 0 to 3 onto the logger's own values, so level 2 logs as a warning.
    // Any other level drops the message.
    static const int32_t kLoggerLevels[] = {LogLevelDebug, LogLevelInfo, LogLevelWarn, LogLevelError};
    if (level < 0 || level > 3)
        return;
    const std::string& pluginId = GetCurrentPluginId();
    std::string line = pluginId.empty() ? "[Plugin] " : "[Plugin:" + pluginId + "] ";
    line += message;
    Logger::Instance().Log(kLoggerLevels[level], line);
}

void HostServicesImpl::Logf(int level, const char* format, ...)
{
    if (!GetInstance() || !format)
        return;
    // Longer messages are cut to 4095 characters plus the terminator. The finished text goes to
    // Log, which checks the level and adds the plugin prefix.
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    Log(level, buffer);
}

// ---- directories, capabilities, memory ----

const char* HostServicesImpl::GetPluginDataDir(const char* pluginId)
{
    HostServicesImpl* self = GetInstance();
    if (!self || !pluginId)
        return kPluginEmptyText;
    // Held through directory creation and insertion, so two threads asking for the same plugin
    // share one entry.
    std::lock_guard<std::mutex> lock(self->m_DataDirMutex);
    const auto found = self->m_DataDirs.find(pluginId);
    if (found != self->m_DataDirs.end())
        return found->second.c_str();
    // With the plugins directory "plugins" and the id "demo" this gives plugins/demo/data.
    const std::filesystem::path path = std::filesystem::path(self->m_PluginsDir) / pluginId / "data";
    // The error_code overload keeps a failed creation from throwing into the plugin. The path is
    // returned and remembered either way.
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return self->m_DataDirs.emplace(pluginId, path.string()).first->second.c_str();
}

const char* HostServicesImpl::GetCacheDir()
{
    HostServicesImpl* self = GetInstance();
    // Points into the member itself, not the string cache, so it stays valid only while the object
    // lives and Initialize does not assign the directory again.
    return self ? self->m_CacheDir.c_str() : kPluginEmptyText;
}

const char* HostServicesImpl::GetFlowsDir()
{
    HostServicesImpl* self = GetInstance();
    return self ? self->m_FlowsDir.c_str() : kPluginEmptyText;
}

bool HostServicesImpl::HasCapability(const char* name)
{
    HostServicesImpl* self = GetInstance();
    if (!self || !name)
        return false;
    std::lock_guard<std::mutex> lock(self->m_CapabilityMutex);
    const auto found = self->m_Capabilities.find(name);
    // A name that was never set counts as not granted.
    return found != self->m_Capabilities.end() && found->second;
}

// Pairs with Free, so a block is allocated and released by the host's C runtime even when a plugin
// links a different one. Blocks from here must go back through Free.
void* HostServicesImpl::Alloc(size_t size) { return std::malloc(size); }

void HostServicesImpl::Free(void* block) { std::free(block); }

// ---- environment ----

// The two environment stores; every entry works on one of them, through the store's own lock.
EnvironmentManager* HostServicesImpl::Store(EnvironmentKind kind)
{
    HostServicesImpl* self = GetInstance();
    if (!self)
        return nullptr;
    // The conditional picks one of the two atomics by reference, and only that one is loaded. The
    // result is null until the matching setter has been called.
    return (kind == EnvironmentKind::Flow ? self->m_FlowEnvironment : self->m_AppEnvironment).load();
}

const char* HostServicesImpl::ReadEnv(EnvironmentKind kind, const char* cachePrefix, const char* name)
{
    EnvironmentManager* store = Store(kind);
    if (!store || !name)
        return kPluginEmptyText;
    // The prefix separates the entries that share this helper: reading PATH through get_app_env
    // fills the slot app_env_PATH. Reading PATH again that way on the same thread replaces the
    // text.
    return CacheText(cachePrefix + std::string(name), store->Get(name, ""));
}

bool HostServicesImpl::HasEnv(EnvironmentKind kind, const char* name)
{
    EnvironmentManager* store = Store(kind);
    return store && name && store->Has(name);
}

void HostServicesImpl::WriteEnv(EnvironmentKind kind, const char* name, const char* value)
{
    EnvironmentManager* store = Store(kind);
    // A null value is still a write, not a removal; RemoveEnv is the way to delete a name.
    if (store && name)
        store->Set(name, value ? value : "");
}

bool HostServicesImpl::RemoveEnv(EnvironmentKind kind, const char* name)
{
    EnvironmentManager* store = Store(kind);
    return store && name && store->Remove(name);
}

// get_env and get_flow_env read the same store under keys of their own, so a text one returned is
// not replaced by a call of the other.
const char* HostServicesImpl::GetEnv(const char* name) { return ReadEnv(EnvironmentKind::Flow, "env_", name); }

const char* HostServicesImpl::GetFlowEnv(const char* name) { return ReadEnv(EnvironmentKind::Flow, "flow_env_", name); }

bool HostServicesImpl::HasFlowEnv(const char* name) { return HasEnv(EnvironmentKind::Flow, name); }

void HostServicesImpl::SetFlowEnv(const char* name, const char* value) { WriteEnv(EnvironmentKind::Flow, name, value); }

bool HostServicesImpl::RemoveFlowEnv(const char* name) { return RemoveEnv(EnvironmentKind::Flow, name); }

const char* HostServicesImpl::GetAppEnv(const char* name) { return ReadEnv(EnvironmentKind::App, "app_env_", name); }

bool HostServicesImpl::HasAppEnv(const char* name) { return HasEnv(EnvironmentKind::App, name); }

void HostServicesImpl::SetAppEnv(const char* name, const char* value) { WriteEnv(EnvironmentKind::App, name, value); }

bool HostServicesImpl::RemoveAppEnv(const char* name) { return RemoveEnv(EnvironmentKind::App, name); }

// ---- settings ----

const char* HostServicesImpl::GetPluginSettings(const char* pluginId)
{
    HostServicesImpl* self = GetInstance();
    if (!self || !pluginId)
    {
        Logger::Instance().Error("HostServices: get_plugin_settings called with invalid state or null pluginId");
        return kEmptySettings;
    }
    // The provider is copied under the lock and called after it is released, so a slow provider
    // blocks nobody and one that sets a new provider does not deadlock.
    SettingsProvider provider;
    {
        std::lock_guard<std::mutex> lock(self->m_ProviderMutex);
        provider = self->m_SettingsProvider;
    }
    if (!provider)
    {
        Logger::Instance().Error(std::string("HostServices: get_plugin_settings callback not set for plugin '") +
                                 pluginId + "'");
        // An empty JSON object lets the plugin parse the answer as usual when no provider is set.
        return kEmptySettings;
    }
    std::string settings = provider(pluginId);
    // The length is logged before the text is moved into the cache, since the string's content is
    // unspecified afterwards.
    Logger::Instance().Debug(std::string("HostServices: get_plugin_settings('") + pluginId +
                             "') returned length=" + std::to_string(settings.size()));
    return CacheText(std::string("plugin_settings_") + pluginId, std::move(settings));
}

const char* HostServicesImpl::GetAppSetting(const char* name)
{
    HostServicesImpl* self = GetInstance();
    // Null covers both a missing instance and settings not yet attached, so one check handles
    // both.
    ConfigManager* settings = self ? self->m_AppSettings.load() : nullptr;
    if (!settings || !name)
        return kPluginEmptyText;
    // Made a std::string so that the comparisons below compare characters, not pointers.
    const std::string key = name;
    std::string value;
    // Values leave as text whatever their type: flags become "true" or "false", and a port of 8080
    // becomes "8080". An unknown name returns before anything is cached.
    if (key == "cache_directory")
        value = settings->m_CacheDirectory;
    else if (key == "flows_directory")
        value = settings->m_FlowsDirectory;
    else if (key == "plugins_directory")
        value = settings->m_PluginsDirectory;
    else if (key == "language_code")
        value = settings->m_Language;
    else if (key == "env_access")
        value = BoolText(settings->m_EnvAccess.load());
    else if (key == "disable_directory_sandboxing")
        value = BoolText(settings->m_DisableDirectorySandboxing.load());
    else if (key == "minimize_to_taskbar")
        value = BoolText(settings->m_MinimizeToTaskbar);
    else if (key == "enable_mcp_server")
        value = BoolText(settings->m_MCPServerEnabled);
    else if (key == "mcp_server_port")
        value = std::to_string(settings->m_MCPPort);
    else
        return kPluginEmptyText;
    return CacheText("vesk_setting_" + key, std::move(value));
}

// ---- data entries answering through the string cache ----

const char* HostServicesImpl::JsonGetValue(const char* json, const char* path)
{
    std::string value;
    if (!GetInstance() || !HostDataFunctions::JsonValueAt(json, path, value))
        return kPluginEmptyText;
    // One fixed slot serves all paths, so the next successful lookup on this thread replaces this
    // result. A plugin reading two values must copy the first.
    return CacheText("json_result", std::move(value));
}

const char* HostServicesImpl::IniGet(const char* ini, const char* section, const char* key)
{
    std::string value;
    if (!GetInstance() || !HostDataFunctions::IniValue(ini, section, key, value))
        return kPluginEmptyText;
    // Has its own slot, separate from the JSON one, but successive INI lookups on a thread replace
    // each other.
    return CacheText("ini_result", std::move(value));
}
