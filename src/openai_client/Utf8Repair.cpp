/*
 * Returns valid UTF-8 as a plain copy and rebuilds other text sequence by sequence.
 */
#include "openai_client/Utf8Repair.h"

#include "core/Utf8Text.h"

namespace aiclient
{
std::string WithReplacementCharacters(std::string_view text)
{
    if (IsValidUtf8(text))
        return std::string(text);
    std::string repaired;
    // Each replacement adds two bytes, so 16 spare bytes cover eight of them without growing.
    repaired.reserve(text.size() + 16);
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0)
        {
            repaired += "\xEF\xBF\xBD";
            // Skipping a single byte lets a sequence that starts right after it survive.
            ++at;
            continue;
        }
        repaired.append(text, at, length);
        at += length;
    }
    return repaired;
}
} // namespace aiclient
