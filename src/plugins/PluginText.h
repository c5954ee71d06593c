#pragma once

// The text the plugin interface returns for a failed or empty lookup; one address for the life of
// the process, so a plugin may keep the pointer.
inline constexpr char kPluginEmptyText[] = "";
