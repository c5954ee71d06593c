#pragma once

#include <filesystem>

namespace aiclient
{
// Whether the path (links followed) names a regular file of at least one byte. A missing file is a
// plain no; any other failure to look at it (access denied, for one) raises the file-system error.
bool IsNonEmptyRegularFile(const std::filesystem::path& path);
} // namespace aiclient
