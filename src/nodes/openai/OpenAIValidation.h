#pragma once

#include <cstdint>
#include <string>

// The checks every OpenAI node applies to what reaches it through its inputs. Each returns false
// with one message in `error` (starting with the caller's field name where it takes one) and
// logs nothing. Lengths are counted in bytes; a control character is a byte below 0x20.

// A length cap, and unless `allowControlCharacters` no control character other than tab, line
// feed and carriage return.
bool ValidateStringLength(const std::string& value, size_t maxLength, const std::string& fieldName, std::string& error,
                          bool allowControlCharacters);

// The value without NUL and control characters; line breaks and tabs stay when asked for.
std::string SanitizeString(const std::string& value, bool keepLineBreaks, bool keepTabs);

// A relative path that stays inside baseDirectory, symbolic links followed. On success
// resolvedPath is the base joined with the normalised path. A missing base is created; a path
// whose real location cannot be established is refused.
bool ValidateFilePath(const std::string& path, const std::string& baseDirectory, std::string& resolvedPath,
                      std::string& error);

// An existing file of at most maxBytes.
bool ValidateFileSize(const std::string& path, uint64_t maxBytes, std::string& error);

// A decimal integer from minimum to maximum; value is written once the text parsed, also when
// the range check then fails.
bool ValidateInteger(const std::string& text, int64_t minimum, int64_t maximum, const std::string& fieldName,
                     int64_t& value, std::string& error);

// An http or https address with a plain host name.
bool ValidateUrl(const std::string& url, std::string& error);
