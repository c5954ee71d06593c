#include "plugins/CurrentPluginContext.h"

#include <utility>

namespace
{
thread_local std::string t_CurrentPluginId;
}

const std::string& GetCurrentPluginId()
{
    return t_CurrentPluginId;
}

PluginCallScope::PluginCallScope(const std::string& pluginId) : m_PreviousId(std::move(t_CurrentPluginId))
{
    t_CurrentPluginId = pluginId;
}

PluginCallScope::~PluginCallScope()
{
    t_CurrentPluginId = std::move(m_PreviousId);
}
