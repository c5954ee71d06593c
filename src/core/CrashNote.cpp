/*
 * Each call rebuilds the calling thread's note from its start, joining the parts in order.
 */
#include "core/CrashNote.h"

#include <algorithm>
#include <cstring>

namespace
{
thread_local char t_CrashNote[160] = "";
}

void SetThreadCrashNote(std::initializer_list<std::string_view> parts)
{
    size_t length = 0;
    for (std::string_view part : parts)
    {
        // One of the 160 bytes is kept for the terminator; once 159 are used, count is 0 for later
        // parts.
        const size_t count = std::min(part.size(), sizeof(t_CrashNote) - 1 - length);
        std::memcpy(t_CrashNote + length, part.data(), count);
        length += count;
    }
    t_CrashNote[length] = '\0';
}

const char* GetThreadCrashNote() { return t_CrashNote; }
