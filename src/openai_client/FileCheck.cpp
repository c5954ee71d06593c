/*
 * Answers with one status query and, for a regular file, one size query.
 */
#include "openai_client/FileCheck.h"

namespace aiclient
{
bool IsNonEmptyRegularFile(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing file may set error too, yet must stay a plain no.
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("cannot examine the file", path, error);
    return fs::is_regular_file(status) && fs::file_size(path) != 0;
}
} // namespace aiclient
