#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Replaces a file's content without ever leaving it half-written: the text goes to a temporary
// file in the same directory, is flushed to disk, then renamed over the target. On any failure
// the old file is untouched, the temporary file is removed, and false is returned with a reason.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         std::string* error = nullptr);
