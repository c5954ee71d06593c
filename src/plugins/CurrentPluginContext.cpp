#include "plugins/CurrentPluginContext.h"

#include <utility>

#include "core/CrashNote.h"

namespace
{
thread_local std::string t_CurrentPluginId;
thread_local std::string t_RunningPluginId;

void SetRunning(std::string pluginId)
{
    t_RunningPluginId = std::move(pluginId);
    if (t_RunningPluginId.empty())
        SetThreadCrashNote({});
    else
        SetThreadCrashNote({"while running plugin '", t_RunningPluginId, "'"});
}
} // namespace

const std::string& GetCurrentPluginId() { return t_CurrentPluginId; }

const std::string& GetRunningPluginId() { return t_RunningPluginId; }

PluginCallScope::PluginCallScope(const std::string& pluginId)
    : m_PreviousId(std::move(t_CurrentPluginId)), m_PreviousRunningId(t_RunningPluginId)
{
    t_CurrentPluginId = pluginId;
    SetRunning(pluginId);
}

PluginCallScope::~PluginCallScope()
{
    t_CurrentPluginId = std::move(m_PreviousId);
    SetRunning(std::move(m_PreviousRunningId));
}

PluginCodeScope::PluginCodeScope(const std::string& pluginId) : m_PreviousRunningId(t_RunningPluginId)
{
    SetRunning(pluginId);
}

PluginCodeScope::~PluginCodeScope() { SetRunning(std::move(m_PreviousRunningId)); }
