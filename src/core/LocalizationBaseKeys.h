#pragma once

#include <cstddef>

// The English texts of every built-in user-interface label. They make up the English table when
// no English catalogue could be loaded.
extern const char* const kLocalizationBaseKeys[];
extern const size_t kLocalizationBaseKeyCount;
