#pragma once

#include <string>

// Which plugin's code the calling thread runs. The host sets it around its calls into a plugin so
// that the host functions the plugin calls back (logging, node registration) know the caller;
// the C tables carry no plugin id.
const std::string& GetCurrentPluginId();

// Makes a plugin current on this thread for the scope's lifetime; the previous one comes back
// when the scope ends, also when an exception unwinds it, so scopes nest.
class PluginCallScope
{
public:
    explicit PluginCallScope(const std::string& pluginId);
    ~PluginCallScope();
    PluginCallScope(const PluginCallScope&) = delete;
    PluginCallScope& operator=(const PluginCallScope&) = delete;

private:
    std::string m_PreviousId;
};
