/*
 * Finds plugin directories, loads their libraries with dependencies first, passes host events on
 * to them and unloads them in reverse order. Initialize must come first; ScanAndLoadPlugins then
 * has OrderByDependencies sort the directories and calls LoadPlugin for each, which fills
 * m_Plugins and m_LoadOrder. RegisterPluginNodes follows, since it walks m_LoadOrder and needs
 * loaded records. MarkPluginFaulted sets a flag that keeps later ticks and notifications away from
 * a plugin. Shutdown removes node types and host work while the libraries are still mapped.
 */
#include "plugins/PluginManager.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "plugins/CurrentPluginContext.h"
#include "plugins/LuauRegistryBridge.h"
#include "plugins/NodeRegistryBridge.h"

namespace fs = std::filesystem;

namespace
{
constexpr char kDefaultEntrySymbol[] = "NodePlugin_GetAPI";

// A slash would let the name lead out of the plugin's directory, and a NUL, which a JSON string
// can contain, would cut the path short in a C call such as dlopen.
bool IsPlainLibraryName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
} // namespace

PluginManager::PluginManager() = default;

PluginManager::~PluginManager()
{
    Logger::Instance().Debug("PluginManager destructor: starting");
    Shutdown();
    Logger::Instance().Debug("PluginManager destructor: complete");
}

void PluginManager::Initialize(const std::string& pluginsDir, const std::string& cacheDir, const std::string& flowsDir)
{
    m_PluginsDirectory = pluginsDir;
    m_CacheDirectory = cacheDir;
    m_FlowsDirectory = flowsDir;
    m_HostServices.Initialize(cacheDir, flowsDir, pluginsDir);
    // The callback holds this, so the manager has to stay alive while the host services can still
    // ask for settings.
    m_HostServices.SetPluginSettingsProvider([this](const std::string& id) { return GetPluginSettingsJson(id); });
    std::error_code ignored;
    // A failure is not reported here; ScanAndLoadPlugins warns if the directory is still missing.
    fs::create_directories(pluginsDir, ignored);
    m_Initialized = true;
    Logger::Instance().Info("PluginManager initialized with plugins dir: " + pluginsDir);
}

void PluginManager::SetCapability(const std::string& name, bool enabled)
{
    m_HostServices.SetCapability(name, enabled);
}

// The pointer is borrowed and ends with the record, which UnloadPlugin and a refused on_load
// erase. Null means the id is unknown.
LoadedPlugin* PluginManager::FindPlugin(const std::string& id)
{
    const auto found = m_Plugins.find(id);
    return found == m_Plugins.end() ? nullptr : found->second.get();
}

void PluginManager::ScanAndLoadPlugins()
{
    Logger& log = Logger::Instance();
    if (!m_Initialized)
    {
        log.Error("PluginManager not initialized");
        return;
    }
    log.Info("Scanning for plugins in: " + m_PluginsDirectory);
    std::error_code error;
    if (!fs::exists(m_PluginsDirectory, error))
    {
        log.Warn("Plugins directory does not exist: " + m_PluginsDirectory);
        return;
    }
    // One entry that cannot be examined (a loop of links, no access) is skipped with a warning:
    // the other plugins still load.
    std::vector<std::string> found;
    fs::directory_iterator it(m_PluginsDirectory, error);
    if (error)
    {
        log.Error("Cannot list plugins directory: " + m_PluginsDirectory + " (" + error.message() + ")");
        return;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops by itself and
    // the error is looked at after it.
    for (; it != fs::directory_iterator(); it.increment(error))
    {
        const fs::path path = it->path();
        std::error_code entryError;
        const fs::file_status status = fs::status(path, entryError);
        // Tested before entryError, because a missing target may set that as well and would then
        // cause a warning.
        if (status.type() == fs::file_type::not_found)
            continue; // a dangling link: no plugin, nothing to report
        // The manifest is looked for only in directories, so plain files are passed over quietly.
        // The exists call may set entryError itself, which is why it is tested after this line.
        const bool hasManifest =
            !entryError && fs::is_directory(status) && fs::exists(path / "plugin.json", entryError);
        if (entryError)
        {
            log.Warn("Skipping plugin directory entry " + path.string() + ": " + entryError.message());
            continue;
        }
        if (hasManifest)
        {
            found.push_back(path.filename().string());
            log.Debug("Found plugin directory: " + found.back());
        }
    }
    if (error)
        log.Warn("Listing plugins directory stopped early: " + m_PluginsDirectory + " (" + error.message() + ")");
    log.Info("Found " + std::to_string(found.size()) + " plugin(s) to load");
    // The result of each load is ignored on purpose of keeping the rest going: a plugin that fails
    // affects only those that depend on it, which CheckDependencies then refuses.
    for (const std::string& directoryName : OrderByDependencies(found))
        LoadPlugin(directoryName);
}

// Sorts depth first, adding a directory once its dependencies are in the list. If a needs b and b
// needs c, visiting a goes down to c and the order becomes c, b, a; the later visits of b and c
// return at once because both are Done.
std::vector<std::string> PluginManager::OrderByDependencies(std::vector<std::string> directories) const
{
    // Names sorted first, so the order does not depend on how the directory happens to list them.
    std::sort(directories.begin(), directories.end());
    struct Node
    {
        std::string directory;
        std::vector<std::string> dependencies;
        enum
        {
            Unvisited,
            Visiting,
            Done,
        } state = Unvisited;
        bool inCycle = false;
    };
    std::map<std::string, Node> byId; // the first directory with an id speaks for it
    std::vector<std::string> ids;     // per directory; empty when the manifest cannot be read
    for (const std::string& directory : directories)
    {
        // Parsed quietly because LoadPlugin reads the same manifest again and reports its errors
        // then.
        const PluginManifest manifest =
            ParseManifest((fs::path(m_PluginsDirectory) / directory / "plugin.json").string(), /*quiet=*/true);
        std::string id = manifest.valid ? manifest.id : std::string();
        if (!id.empty() && !byId.count(id))
            byId[id] = Node{directory, manifest.dependencies};
        // Added for unreadable manifests too, so that ids[i] always belongs to directories[i].
        ids.push_back(id);
    }

    std::vector<std::string> order;
    std::vector<std::string> path; // ids on the way down, to name a cycle
    // A lambda cannot call itself by name while its type is still being deduced, so it receives
    // itself as the first argument.
    auto visit = [&](auto&& self, const std::string& id) -> void {
        Node& node = byId.at(id);
        if (node.state == Node::Done)
            return;
        // Meeting an id that is still being visited means the path leads back to it. If a needs b
        // and b needs a, the path is a, b when a comes up again; both are marked and the log reads
        // "a -> b -> a".
        if (node.state == Node::Visiting)
        {
            // A cycle: every plugin on it is refused; their dependants then miss a dependency.
            const auto start = std::find(path.begin(), path.end(), id);
            std::string text;
            for (auto member = start; member != path.end(); ++member)
            {
                byId.at(*member).inCycle = true;
                text += *member + " -> ";
            }
            Logger::Instance().Error("Plugin dependency cycle: " + text + id);
            return;
        }
        node.state = Node::Visiting;
        path.push_back(id);
        // A dependency that no directory provides is passed over here; CheckDependencies refuses
        // the plugin later and names what is missing.
        for (const std::string& dependency : node.dependencies)
            if (byId.count(dependency))
                self(self, dependency);
        path.pop_back();
        node.state = Node::Done;
        // Read only after the loop, since a deeper visit may have marked this node while its
        // dependencies were followed.
        if (!node.inCycle)
            order.push_back(node.directory);
    };
    for (size_t i = 0; i < directories.size(); ++i)
    {
        const std::string& id = ids[i];
        // A directory whose id an earlier one has claimed also comes here. LoadPlugin then warns
        // if that id is loaded, or tries this copy if it is not.
        if (id.empty() || byId.at(id).directory != directories[i])
            order.push_back(directories[i]); // LoadPlugin reports what is wrong with it
        else
            visit(visit, id);
    }
    for (const auto& [id, node] : byId)
        if (node.inCycle)
            Logger::Instance().Error("Plugin not loaded (dependency cycle): " + id);
    return order;
}

// Failure shows only in the valid flag of the result; quiet suppresses the log lines but changes
// nothing else.
PluginManifest PluginManager::ParseManifest(const std::string& path, bool quiet)
{
    PluginManifest manifest;
    // A FIFO or device in the manifest's place is refused unread, and so is a huge file.
    std::string text;
    std::string reason;
    if (!ReadRegularFile(path, kMaxPluginJsonFileBytes, text, &reason))
    {
        if (!quiet)
            Logger::Instance().Error("Cannot open manifest: " + path + " (" + reason + ")");
        return manifest;
    }
    try
    {
        const nlohmann::json json = ParseJsonWithinNesting(text);
        if (json.is_object())
        {
            // A key of the wrong type is treated like a missing one: the field keeps its default
            // and parsing goes on.
            auto readString = [&](const char* key, std::string& out) {
                const auto it = json.find(key);
                if (it != json.end() && it->is_string())
                    out = it->get<std::string>();
            };
            auto readStrings = [&](const char* key, std::vector<std::string>& out) {
                const auto it = json.find(key);
                if (it == json.end() || !it->is_array())
                    return;
                // Elements that are not strings are dropped and the others kept, so ["a", 3, "b"]
                // gives a and b.
                for (const auto& element : *it)
                    if (element.is_string())
                        out.push_back(element.get<std::string>());
            };
            readString("id", manifest.id);
            readString("name", manifest.name);
            readString("version", manifest.version);
            // Only a number written as a plain non-negative integer counts.
            const auto api = json.find("api_version");
            // The bound is tested before the cast, since 2147483648 does not fit an int32_t. Such
            // a value leaves the field at its default, as -1, 2.0 or "2" do.
            if (api != json.end() && api->is_number_unsigned() && api->get<uint64_t>() <= INT32_MAX)
                manifest.apiVersion = static_cast<int32_t>(api->get<uint64_t>());
            readString("entry_symbol", manifest.entrySymbol);
            readString("min_host_version", manifest.minHostVersion);
            readString("library", manifest.library);
            readStrings("dependencies", manifest.dependencies);
            readStrings("capabilities", manifest.capabilities);
        }
    }
    catch (const std::exception& error)
    {
        if (!quiet)
            Logger::Instance().Error("Error parsing manifest " + path + ": " + error.what());
        return manifest;
    }
    // Only id, name and a non-zero API version are required. An exception above returns before
    // this line, so a half-read manifest does not get marked valid here.
    manifest.valid = !manifest.id.empty() && !manifest.name.empty() && manifest.apiVersion != 0;
    return manifest;
}

// Being in m_Plugins is enough, because a plugin whose on_load refused is erased again. This
// relies on dependencies being loaded first, which OrderByDependencies arranges. The first missing
// one ends the check.
bool PluginManager::CheckDependencies(const PluginManifest& manifest) const
{
    for (const std::string& dependency : manifest.dependencies)
    {
        if (!m_Plugins.count(dependency))
        {
            Logger::Instance().Error("Missing dependency: " + dependency + " required by " + manifest.id);
            return false;
        }
    }
    return true;
}

// The checks that only read files come first, and the plugin's code is not run until they have
// passed. Returns true as well when the id is already loaded.
bool PluginManager::LoadPlugin(const std::string& directoryName)
{
    Logger& log = Logger::Instance();
    if (!m_Initialized)
    {
        log.Error("PluginManager not initialized");
        return false;
    }
    const fs::path directory = fs::path(m_PluginsDirectory) / directoryName;
    const fs::path manifestPath = directory / "plugin.json";
    std::error_code missing;
    if (!fs::exists(manifestPath, missing))
    {
        log.Error("Plugin manifest not found: " + manifestPath.string());
        return false;
    }
    const PluginManifest manifest = ParseManifest(manifestPath.string());
    if (!manifest.valid)
    {
        log.Error("Invalid plugin manifest: " + manifestPath.string());
        return false;
    }
    if (m_Plugins.count(manifest.id))
    {
        log.Warn("Plugin already loaded: " + manifest.id);
        return true;
    }
    // The versions must be equal; a plugin built for a lower or a higher one is refused before its
    // library is opened.
    if (static_cast<uint32_t>(manifest.apiVersion) != kHostPluginApiVersion)
    {
        log.Error("Plugin API version mismatch for " + manifest.id + ": plugin=" + std::to_string(manifest.apiVersion) +
                  ", host=" + std::to_string(kHostPluginApiVersion));
        return false;
    }
    if (!CheckDependencies(manifest))
    {
        log.Error("Missing dependencies for plugin: " + manifest.id);
        return false;
    }
    // The library is a file of the plugin's own directory: a path ("../x", "/usr/lib/x") is refused.
    const std::string libraryName = manifest.library.empty() ? directoryName : manifest.library;
    // A manifest without a library name falls back to the directory's name, so directory foo is
    // expected to hold foo.so.
    if (!IsPlainLibraryName(libraryName))
    {
        log.Error("Invalid plugin library name for " + manifest.id + ": " + libraryName +
                  " (a file name inside the plugin's directory, without \".so\")");
        return false;
    }
    const fs::path libraryPath = directory / (libraryName + ".so");
    if (!fs::exists(libraryPath, missing))
    {
        log.Error("Plugin library not found: " + libraryPath.string());
        return false;
    }
    // From here on the plugin's own code may run (its library's initialisers, its entry function):
    // a crash names it.
    PluginCodeScope running(manifest.id);
    log.Debug("Attempting to load plugin library: " + libraryPath.string());
    // Held in a local at first, so that each early return below closes the library again through
    // its destructor.
    PluginLibrary library;
    std::string loadError;
    if (!library.Open(libraryPath.string(), loadError))
    {
        log.Error(loadError);
        log.Error("Failed to load plugin library: " + libraryPath.string());
        return false;
    }
    const std::string symbol = manifest.entrySymbol.empty() ? kDefaultEntrySymbol : manifest.entrySymbol;
    void* address = library.FindSymbol(symbol);
    if (!address)
    {
        log.Error("Entry symbol not found in plugin: " + symbol + " (" + libraryPath.string() + ")");
        return false;
    }
    // Without this test a manifest could name a function of some dependency, and the host would
    // call it as if it were the entry function.
    if (!library.Defines(address))
    {
        log.Error("Entry symbol is not defined by the plugin library: " + symbol + " (" + libraryPath.string() + ")");
        return false;
    }
    auto entry = reinterpret_cast<NodePluginGetApiFn>(address);
    const NodePluginAPI* api = nullptr;
    try
    {
        api = entry();
    }
    catch (const std::exception& error)
    {
        log.Error("Plugin '" + manifest.id + "' threw exception in NodePlugin_GetAPI: " + error.what());
        return false;
    }
    catch (...)
    {
        log.Error("Plugin '" + manifest.id + "' threw unknown exception in NodePlugin_GetAPI");
        return false;
    }
    if (!api)
    {
        log.Error("Plugin returned null API: " + manifest.id);
        return false;
    }

    auto record = std::make_unique<LoadedPlugin>();
    record->id = manifest.id;
    record->name = manifest.name;
    record->version = manifest.version;
    record->directory = directory.string();
    record->libraryPath = libraryPath.string();
    // From here the record owns the library; the emptied local closes nothing when it goes out of
    // scope.
    record->module = std::move(library);
    record->api = api;
    // The reference stays good when the unique_ptr moves into the map, because the record itself
    // keeps its address.
    LoadedPlugin& plugin = *record;
    {
        std::lock_guard<std::mutex> lock(m_RecordMutex);
        // The record is in the map before on_load runs, so MarkPluginFaulted can find it if that
        // call goes wrong. The mutex covers only the change to the map, not the calls into the
        // plugin.
        m_Plugins[manifest.id] = std::move(record);
    }
    m_LoadOrder.push_back(manifest.id);

    LoadPluginSettings(manifest.id);

    if (api->on_load)
    {
        // Stays false unless on_load returns true, so a call that does not get that far counts as
        // a refusal.
        bool accepted = false;
        {
            PluginCallScope scope(manifest.id);
            Guarded(manifest.id, "on_load", [&] { accepted = api->on_load(m_HostServices.GetServices()); });
        }
        if (!accepted || plugin.faulted)
        {
            log.Error("Plugin on_load failed: " + manifest.id);
            // Whatever the plugin queued or started before refusing must not outlive its library.
            m_HostServices.DropPluginWork(manifest.id);
            m_LoadOrder.erase(std::remove(m_LoadOrder.begin(), m_LoadOrder.end(), manifest.id), m_LoadOrder.end());
            // Destroyed on return, after the lock is released: closing the library runs the
            // plugin's finalisers, which must not happen under m_RecordMutex. The plugin reference
            // is dead from then on.
            std::unique_ptr<LoadedPlugin> refused;
            {
                std::lock_guard<std::mutex> lock(m_RecordMutex);
                refused = std::move(m_Plugins[manifest.id]);
                m_Plugins.erase(manifest.id);
            }
            return false;
        }
    }
    // Set only after on_load has accepted, because Tick, NotifyFlowLoaded and RegisterPluginNodes
    // skip a record without it.
    plugin.loaded = true;
    if (api->on_settings_changed && !plugin.settings.empty())
    {
        PluginCallScope scope(manifest.id);
        // The copy keeps the text valid for the whole call even if the record's settings are
        // replaced during it.
        const std::string text = plugin.settings;
        // The outcome is not looked at: the plugin counts as loaded even if this callback goes
        // wrong.
        Guarded(manifest.id, "on_settings_changed", [&] { api->on_settings_changed(text.c_str()); });
    }
    log.Info("Loaded plugin: " + plugin.name + " v" + plugin.version + " (" + plugin.id + ")");
    return true;
}

// Works from the plugin outwards: on_unload, then its node types and host work, then the library
// and finally the record. Returns false only for an unknown id.
bool PluginManager::UnloadPlugin(const std::string& id)
{
    Logger& log = Logger::Instance();
    log.Debug("UnloadPlugin: starting for " + id);
    LoadedPlugin* plugin = FindPlugin(id);
    if (!plugin)
        return false;
    if (plugin->api && plugin->api->on_unload)
    {
        log.Debug("UnloadPlugin: calling on_unload");
        PluginCallScope scope(id);
        // An exception is only logged, since the unloading has to go on regardless. The faulted
        // flag is not consulted, so a faulted plugin still gets its on_unload.
        try
        {
            plugin->api->on_unload();
        }
        catch (const std::exception& error)
        {
            log.Error("Plugin '" + id + "' threw exception in on_unload: " + error.what());
        }
        catch (...)
        {
            log.Error("Plugin '" + id + "' threw unknown exception in on_unload");
        }
    }
    // Nothing of the plugin may be called once its library is gone: when it is unloaded alone
    // (Shutdown has removed every plugin node type already), its node types, jobs and timers go.
    if (m_RegistryBridge)
        m_RegistryBridge->UnregisterPlugin(id);
    m_HostServices.DropPluginWork(id);
    if (plugin->module.IsOpen())
    {
        log.Debug("UnloadPlugin: freeing library");
        // The table behind plugin->api may lie in the library, so api must not be used after this;
        // name is the host's own string and can still be logged.
        plugin->module.Close();
    }
    log.Info("Unloaded plugin: " + plugin->name);
    log.Debug("UnloadPlugin: removing from load order");
    m_LoadOrder.erase(std::remove(m_LoadOrder.begin(), m_LoadOrder.end(), id), m_LoadOrder.end());
    log.Debug("UnloadPlugin: removed from load order");
    log.Debug("UnloadPlugin: erasing plugin from map");
    std::unique_ptr<LoadedPlugin> removed;
    {
        std::lock_guard<std::mutex> lock(m_RecordMutex);
        // The record is moved out so that it is destroyed by the reset below, when the mutex is
        // free again.
        removed = std::move(m_Plugins[id]);
        m_Plugins.erase(id);
    }
    removed.reset();
    log.Debug("UnloadPlugin: complete for " + id);
    return true;
}

void PluginManager::Shutdown()
{
    // A second call, such as the destructor's after an explicit Shutdown, ends here.
    if (!m_Initialized)
        return;
    if (m_RegistryBridge)
        m_RegistryBridge->UnregisterAll();
    m_HostServices.Shutdown();
    // A copy is needed because UnloadPlugin removes each id from m_LoadOrder while it still holds
    // a reference to the string it was given.
    std::vector<std::string> order = m_LoadOrder;
    // Reversed so that a plugin goes before the ones it depends on: loaded as c, b, a, they are
    // unloaded as a, b, c.
    std::reverse(order.begin(), order.end());
    for (const std::string& id : order)
        UnloadPlugin(id);
    {
        std::lock_guard<std::mutex> lock(m_RecordMutex);
        m_Plugins.clear();
    }
    m_LoadOrder.clear();
    m_LuauBridge.reset();
    // Released only after the loop, because UnloadPlugin still calls the registry bridge for each
    // plugin.
    m_RegistryBridge.reset();
    m_Initialized = false;
    Logger::Instance().Info("PluginManager shutdown complete");
}

// ---- calls into every plugin ----

void PluginManager::MarkPluginFaulted(const std::string& id, const std::string& context, const char* message)
{
    Logger& log = Logger::Instance();
    LoadedPlugin* plugin = FindPlugin(id);
    if (!plugin)
    {
        log.Error("MarkPluginFaulted called for unknown plugin: " + id + " (context=" + context + ")");
        return;
    }
    plugin->faulted = true;
    std::string line = "Plugin '" + id + "' faulted during " + context;
    // The message is optional; null and an empty text both leave the line without a colon.
    if (message && *message)
        line += std::string(": ") + message;
    log.Error(line);
    log.Error("Plugin '" + id + "' will be skipped for subsequent callbacks in this session");
}

void PluginManager::RegisterPluginNodes(NodeRegistry* registry)
{
    if (!registry)
    {
        Logger::Instance().Error("Cannot register plugins: NodeRegistry is null");
        return;
    }
    // Reset first, since assigning directly would build the new bridge while the old one is alive,
    // and the C entries reach the bridge through a single process-wide pointer.
    m_RegistryBridge.reset();
    m_RegistryBridge = std::make_unique<NodeRegistryBridge>(registry);
    m_LuauBridge.reset();
    m_LuauBridge = std::make_unique<LuauRegistryBridge>();
    // Walks a copy, so the loop stays valid if m_LoadOrder changes during a callback. Load order
    // lets dependencies register their types before the plugins that need them.
    for (const std::string& id : std::vector<std::string>(m_LoadOrder))
    {
        LoadedPlugin* plugin = FindPlugin(id);
        if (!plugin || !plugin->loaded || plugin->registered || plugin->faulted || !plugin->api->on_register)
            continue;
        PluginCallScope scope(id);
        const bool returned = Guarded(
            id, "on_register", [&] { plugin->api->on_register(m_RegistryBridge->GetApi(), m_LuauBridge->GetApi()); });
        // Otherwise registered stays false, and a later call tries the plugin again unless it has
        // been marked faulted.
        if (returned)
        {
            plugin->registered = true;
            Logger::Instance().Info("Registered plugin nodes: " + plugin->name);
        }
    }
}

void PluginManager::Tick(float deltaSeconds)
{
    // Timers run before the on_tick callbacks and regardless of whether a plugin has one.
    m_HostServices.TickTimers();
    // The map is sorted by id, so plugins tick in id order and not in load order; none may count
    // on its dependencies having ticked first.
    for (auto& [id, plugin] : m_Plugins)
    {
        if (!plugin->loaded || plugin->faulted || !plugin->api->on_tick)
            continue;
        PluginCallScope scope(id);
        Guarded(id, "on_tick", [&] { plugin->api->on_tick(deltaSeconds); });
    }
}

void PluginManager::NotifyFlowLoaded(const std::string& flowId)
{
    for (auto& [id, plugin] : m_Plugins)
    {
        // The registered flag is not asked for, so a plugin that adds no nodes is told about flows
        // as well.
        if (!plugin->loaded || plugin->faulted || !plugin->api->on_flow_loaded)
            continue;
        PluginCallScope scope(id);
        // The pointer refers to the caller's string, so a plugin that needs the id after the call
        // has to copy it.
        Guarded(id, "on_flow_loaded", [&] { plugin->api->on_flow_loaded(flowId.c_str()); });
    }
}
