/*
 * Reads a port number from text, storing it only when in range.
 */
#include "main/PortText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

PortTextResult ReadPortText(const char* text, int& port)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // "80abc" gives 80; "abc" and "" leave end at text.
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return PortTextResult::NotANumber;
    if (value < 1 || value > 65535)
        return PortTextResult::OutOfRange;
    port = static_cast<int>(value);
    return PortTextResult::Valid;
}
