#pragma once

#include <string>

#include "core/RunPaths.h"

// Removes the temporary files that saves killed midway (a crash, kill -9, a power cut) left in the
// places the program saves into: the settings file's directory, the cache directory, the flows
// directory with every directory in it (each flow's own with its records directory, the
// assistant's sessions), the plugins directory with every plugin's directory, and flowDirectory
// (with its records directory) when a flow lies elsewhere. Called as the program starts; a save
// still running in another process keeps its file. Empty arguments are passed over. Returns how
// many were removed.
size_t RemoveLeftoverSavesAtStart(const std::string& settingsFile, const RunPaths& paths,
                                  const std::string& pluginsDirectory, const std::string& flowDirectory = "");
