#pragma once

// Formatting for the canvas widget's diagnostic log lines. The lines are built only when their
// level would be written, since the widget runs every frame for every node.

#include "core/Logger.h"

#include <cstdint>
#include <string>

namespace NodeEditor
{
inline bool LogEnabled(int32_t level) { return Logger::Instance().GetLevel() >= level; }

inline const char* Bool(bool value) { return value ? "true" : "false"; }

std::string FormatF(float value);      // "%f"
std::string FormatG(float value);      // "%g", six significant digits
std::string FormatHex(uint32_t value); // lower case, no leading zeros

// Counts calls and says whether this one is the 1st, (1 + every)th, (1 + 2 * every)th, ...
struct EveryNth
{
    explicit EveryNth(uint64_t every, bool fromFirst) : m_Every(every), m_FromFirst(fromFirst) {}
    bool Tick()
    {
        ++m_Count;
        return m_FromFirst ? (m_Count - 1) % m_Every == 0 : m_Count % m_Every == 0;
    }
    void Restart() { m_Count = 0; }
    uint64_t Count() const { return m_Count; }

private:
    uint64_t m_Every;
    bool m_FromFirst;
    uint64_t m_Count = 0;
};
} // namespace NodeEditor
