#include "plugins/CurrentPluginContext.h"

#include <utility>

#include "core/CrashNote.h"

namespace
{
thread_local std::string t_CurrentPluginId;

void NoteForCrashes(const std::string& pluginId)
{
    if (pluginId.empty())
        SetThreadCrashNote({});
    else
        SetThreadCrashNote({"while running plugin '", pluginId, "'"});
}
} // namespace

const std::string& GetCurrentPluginId() { return t_CurrentPluginId; }

PluginCallScope::PluginCallScope(const std::string& pluginId) : m_PreviousId(std::move(t_CurrentPluginId))
{
    t_CurrentPluginId = pluginId;
    NoteForCrashes(t_CurrentPluginId);
}

PluginCallScope::~PluginCallScope()
{
    t_CurrentPluginId = std::move(m_PreviousId);
    NoteForCrashes(t_CurrentPluginId);
}
