#pragma once

#include <string>

// Which plugin's code the calling thread runs. The host sets it around its calls into a plugin so
// that the host functions the plugin calls back (logging, node registration) know the caller;
// the C tables carry no plugin id.
const std::string& GetCurrentPluginId();

// Whose code the calling thread runs, also where the host calls a plugin outside a call scope
// (loading its library, its jobs and timers). The crash line names it, and jobs and timers
// submitted meanwhile belong to it, so they go when that plugin goes.
const std::string& GetRunningPluginId();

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
    std::string m_PreviousRunningId;
};

// Marks the thread as running a plugin's code without making the plugin current (log lines keep
// their prefix); nests like PluginCallScope.
class PluginCodeScope
{
public:
    explicit PluginCodeScope(const std::string& pluginId);
    ~PluginCodeScope();
    PluginCodeScope(const PluginCodeScope&) = delete;
    PluginCodeScope& operator=(const PluginCodeScope&) = delete;

private:
    std::string m_PreviousRunningId;
};
