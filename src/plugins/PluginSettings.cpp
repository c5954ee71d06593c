// The settings of plugins: settings.json in each plugin's directory, the schema's defaults, and
// their delivery to the plugin.
#include "plugins/PluginManager.h"

#include <filesystem>

#include "core/AtomicFile.h"
#include "core/Logger.h"
#include "core/RegularFile.h"

namespace fs = std::filesystem;

// The lock covers the assignment only. Delivery happens outside it, so a plugin that asks for its
// settings from on_settings_changed does not block on this mutex.
void PluginManager::SetSettingsText(LoadedPlugin& plugin, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_RecordMutex);
    plugin.settings = text;
}

// Needs plugin.api to be set. A plugin that throws here is marked faulted, so later deliveries
// skip it. The text is lent for the length of the call.
void PluginManager::DeliverSettings(LoadedPlugin& plugin, const std::string& text)
{
    if (plugin.faulted || !plugin.api->on_settings_changed)
        return;
    Guarded(plugin.id, "on_settings_changed", [&] { plugin.api->on_settings_changed(text.c_str()); });
}

// Null stands for every way of having no schema: unknown id, faulted plugin, no table, no entry,
// an exception or a null result. The schema stays the plugin's own memory.
const PluginSettingsSchema* PluginManager::GetPluginSettingsSchema(const std::string& id)
{
    static const std::string prefix = "PluginManager::GetPluginSettingsSchema: ";
    Logger& log = Logger::Instance();
    LoadedPlugin* plugin = FindPlugin(id);
    if (!plugin)
    {
        log.Debug(prefix + "plugin not found: " + id);
        return nullptr;
    }
    if (plugin->faulted)
    {
        log.Debug(prefix + "plugin '" + id + "' is faulted; skipping get_settings_schema");
        return nullptr;
    }
    if (!plugin->api)
    {
        log.Debug(prefix + "plugin has no API: " + id);
        return nullptr;
    }
    if (!plugin->api->get_settings_schema)
    {
        log.Debug(prefix + "plugin '" + id + "' does not provide get_settings_schema");
        return nullptr;
    }
    const PluginSettingsSchema* schema = nullptr;
    // If the call throws, schema keeps its null and the plugin is faulted by the time the code
    // goes on.
    Guarded(id, "get_settings_schema", [&] { schema = plugin->api->get_settings_schema(); });
    if (schema)
        log.Debug(prefix + "schema available for plugin '" + id + "'");
    else
        log.Debug(prefix + "get_settings_schema returned null for plugin '" + id + "'");
    return schema;
}

// The file wins over the schema's defaults as a whole; the two are not merged. With neither, the
// stored text stays as it was.
void PluginManager::LoadPluginSettings(const std::string& id)
{
    LoadedPlugin* plugin = FindPlugin(id);
    if (!plugin)
        return;
    Logger& log = Logger::Instance();
    try
    {
        const fs::path path = fs::path(plugin->directory) / "settings.json";
        std::error_code missing;
        // A missing file leaves the error code clear and leads to the defaults. A failed check,
        // such as a directory that may not be searched, takes this branch too, so it is reported
        // as a read error and not covered up by defaults.
        if (fs::exists(path, missing) || missing)
        {
            // A FIFO or device is refused unread and a huge file before it is held in memory:
            // the plugin starts without settings, and the file is left as it is.
            std::string text;
            std::string reason;
            if (!ReadRegularFile(path, kMaxPluginJsonFileBytes, text, &reason))
            {
                log.Error("Failed to load settings for " + id + ": " + path.string() + " (" + reason + ")");
                return;
            }
            SetSettingsText(*plugin, text);
            log.Debug("PluginManager::LoadPluginSettings: loaded settings from disk for plugin '" + id +
                      "' (bytes=" + std::to_string(plugin->settings.size()) + ")");
            // For a plugin not yet marked loaded the text is only stored.
            if (plugin->loaded)
                DeliverSettings(*plugin, plugin->settings);
            return;
        }
        const PluginSettingsSchema* schema = GetPluginSettingsSchema(id);
        if (schema && schema->defaults_json)
        {
            // The defaults are copied into the record but not written to disk here, so
            // settings.json appears only once something saves.
            SetSettingsText(*plugin, schema->defaults_json);
            log.Debug("PluginManager::LoadPluginSettings: using default settings from schema for plugin '" + id + "'");
            DeliverSettings(*plugin, plugin->settings);
            return;
        }
        log.Debug("PluginManager::LoadPluginSettings: no settings file or schema defaults for plugin '" + id + "'");
    }
    catch (const std::exception& error)
    {
        log.Error("Failed to load settings for " + id + ": " + error.what());
    }
}

// Returns a copy made under the lock, so the caller may keep it while the UI thread changes the
// settings. An unknown id and empty settings both read as an empty JSON object.
std::string PluginManager::GetPluginSettingsJson(const std::string& id) const
{
    std::lock_guard<std::mutex> lock(m_RecordMutex);
    const auto found = m_Plugins.find(id);
    if (found == m_Plugins.end() || !found->second || found->second->settings.empty())
        return "{}";
    return found->second->settings;
}

// Stores, then delivers, then saves: a plugin that is faulted, or throws on delivery, still has
// the new text kept and written.
bool PluginManager::SetPluginSettings(const std::string& id, const std::string& json)
{
    LoadedPlugin* plugin = FindPlugin(id);
    if (!plugin)
        return false;
    Logger::Instance().Info("PluginManager::SetPluginSettings: applying settings for plugin '" + id +
                            "' (json_length=" + std::to_string(json.size()) + ")");
    SetSettingsText(*plugin, json);
    DeliverSettings(*plugin, json);
    return SavePluginSettings(id);
}

// An unknown id or empty text means there is nothing to write and counts as success; false is kept
// for a failed write.
bool PluginManager::SavePluginSettings(const std::string& id)
{
    LoadedPlugin* plugin = FindPlugin(id);
    if (!plugin || plugin->settings.empty())
        return true;
    std::string error;
    if (!WriteFileAtomically(fs::path(plugin->directory) / "settings.json", plugin->settings, &error))
    {
        Logger::Instance().Error("Failed to save settings for " + id + ": " + error);
        return false;
    }
    Logger::Instance().Debug("Saved settings for plugin: " + id);
    return true;
}
