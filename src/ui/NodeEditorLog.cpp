/*
 * Formats numbers as text through snprintf into fixed local buffers.
 */
#include "ui/NodeEditorLog.h"

#include <cstdio>

namespace NodeEditor
{
std::string FormatF(float value)
{
    // The longest finite float takes a sign, 39 digits, a point and 6 decimals: 47 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    return buffer;
}

std::string FormatG(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
}

std::string FormatHex(uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%x", value);
    return buffer;
}
} // namespace NodeEditor
