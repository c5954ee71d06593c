#pragma once

#include <string>
#include <string_view>

// Standard base-64 with "=" padding. A unit of its own: the log's secret redaction needs it and
// must not depend on the rest of the cryptography helpers (which log).
std::string Base64Encode(std::string_view bytes);
