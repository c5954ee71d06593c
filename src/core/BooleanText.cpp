/*
 * Compares a lower-cased copy as a whole, so empty text is false.
 */
#include "core/BooleanText.h"

#include <string>

#include "core/TextCase.h"

bool ParseBoolean(std::string_view text)
{
    const std::string lower = ToLowerAscii(text);
    return lower == "true" || lower == "1" || lower == "yes";
}
