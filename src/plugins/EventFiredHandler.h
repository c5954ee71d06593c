#pragma once

#include <functional>
#include <string>

class Flow;

// The one process-wide receiver of plugin event firings: the plugin event scheduler installs it,
// and a plugin's trigger_output reaches it on the plugin's thread.
using EventFiredHandler = std::function<void(Flow* flow, int nodeId, const std::string& output)>;

// Replaces the handler; an empty function removes it.
void SetEventFiredHandler(EventFiredHandler handler);
// Calls the handler on the calling thread, when one is installed.
void NotifyEventFired(Flow* flow, int nodeId, const std::string& output);
