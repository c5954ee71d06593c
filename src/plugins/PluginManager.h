#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/HostServicesImpl.h"
#include "plugins/PluginLibrary.h"
#include "plugins/VeskPluginApi.h"

class LuauRegistryBridge;
class NodeRegistry;
class NodeRegistryBridge;

inline constexpr uint32_t kHostPluginApiVersion = 1;
// plugin.json and settings.json are small; anything larger is refused before it is held in memory.
inline constexpr size_t kMaxPluginJsonFileBytes = 1024 * 1024;

// The parsed plugin.json.
struct PluginManifest
{
    std::string id;
    std::string name;
    std::string version;
    int32_t apiVersion = 0;
    std::string entrySymbol;
    std::string library;
    std::string minHostVersion;
    std::vector<std::string> dependencies;
    std::vector<std::string> capabilities;
    bool valid = false;
};

struct LoadedPlugin
{
    std::string id;
    std::string name;
    std::string version;
    std::string directory;
    std::string libraryPath;
    PluginLibrary module;
    const NodePluginAPI* api = nullptr;
    std::string settings; // guarded by the manager's record lock where other threads read it
    bool loaded = false;
    bool registered = false;
    bool faulted = false;
};

// Finds the plugins in the plugins directory, loads them in dependency order, hands them the host
// services, calls them (guarded: a plugin that throws is marked faulted and skipped from then on),
// keeps their settings and unloads them in reverse order. Every operation runs on the UI thread;
// only GetPluginSettingsJson is also reached from plugin threads.
class PluginManager
{
public:
    PluginManager();
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    void Initialize(const std::string& pluginsDir, const std::string& cacheDir, const std::string& flowsDir);
    void SetCapability(const std::string& name, bool enabled);
    bool IsInitialized() const { return m_Initialized; }
    HostServicesImpl& GetHostServices() { return m_HostServices; }

    void ScanAndLoadPlugins();
    bool LoadPlugin(const std::string& directoryName);
    bool UnloadPlugin(const std::string& id);
    void Shutdown();

    std::vector<std::string> GetLoadedPluginNames() const { return m_LoadOrder; }
    LoadedPlugin* FindPlugin(const std::string& id);

    // Calls into every plugin.
    void RegisterPluginNodes(NodeRegistry* registry);
    void Tick(float deltaSeconds);
    void NotifyFlowLoaded(const std::string& flowId);
    void MarkPluginFaulted(const std::string& id, const std::string& context, const char* message);

    // Settings.
    void LoadPluginSettings(const std::string& id);
    const PluginSettingsSchema* GetPluginSettingsSchema(const std::string& id);
    std::string GetPluginSettingsJson(const std::string& id) const;
    // False when the id is unknown or settings.json could not be written (the new text is in
    // effect either way).
    bool SetPluginSettings(const std::string& id, const std::string& json);
    bool SavePluginSettings(const std::string& id);

    // quiet: no log lines (the scan reads manifests ahead to order them; LoadPlugin reports).
    static PluginManifest ParseManifest(const std::string& path, bool quiet = false);

private:
    // The directories to load, each after the plugins it depends on; the plugins of a dependency
    // cycle are logged by id and left out.
    std::vector<std::string> OrderByDependencies(std::vector<std::string> directories) const;
    bool CheckDependencies(const PluginManifest& manifest) const;
    void SetSettingsText(LoadedPlugin& plugin, const std::string& text);
    // Runs call() guarded: an exception marks the plugin faulted under the given context.
    template <typename Call>
    bool Guarded(const std::string& id, const char* context, Call&& call)
    {
        try
        {
            call();
            return true;
        }
        catch (const std::exception& error)
        {
            MarkPluginFaulted(id, context, error.what());
        }
        catch (...)
        {
            MarkPluginFaulted(id, context, nullptr);
        }
        return false;
    }
    void DeliverSettings(LoadedPlugin& plugin, const std::string& text);

    HostServicesImpl m_HostServices;
    std::unique_ptr<NodeRegistryBridge> m_RegistryBridge;
    std::unique_ptr<LuauRegistryBridge> m_LuauBridge;
    std::map<std::string, std::unique_ptr<LoadedPlugin>> m_Plugins;
    std::vector<std::string> m_LoadOrder;
    std::string m_PluginsDirectory;
    std::string m_CacheDirectory;
    std::string m_FlowsDirectory;
    bool m_Initialized = false;
    // Guards changes of m_Plugins and of each record's settings against GetPluginSettingsJson
    // from other threads; the UI thread reads without it.
    mutable std::mutex m_RecordMutex;
};
