#include "app/HeadlessResult.h"

#include <nlohmann/json.hpp>

#include <cerrno>

std::string FormatJsonResult(const HeadlessResult& result)
{
    // nlohmann::json keeps object members in a sorted map, which gives the byte order of the keys.
    nlohmann::json object = nlohmann::json::object();
    object["success"] = result.success;
    object["statusCode"] = result.statusCode;
    object["flowName"] = result.flowName;
    object["flowId"] = result.flowId;
    if (!result.success)
    {
        object["error"] = result.error;
        if (!result.failureReason.empty())
            object["failureReason"] = result.failureReason;
    }
    // Error texts may carry command output that is not valid UTF-8; replace bad bytes, never throw.
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool PrintHeadlessResult(const HeadlessResult& result, const std::string& format, std::FILE* out, std::FILE* err)
{
    bool written = true;
    if (format == "json")
    {
        written = std::fputs(FormatJsonResult(result).c_str(), out) >= 0;
    }
    else if (format == "text")
    {
        std::string status = std::to_string(result.statusCode);
        if (result.success)
        {
            written =
                std::fputs(
                    ("Flow '" + result.flowName + "' executed successfully (status code: " + status + ")\n").c_str(),
                    out) >= 0;
        }
        else
        {
            std::string lines = "Flow '" + result.flowName + "' execution failed (status code: " + status + ")\n";
            if (!result.error.empty())
                lines += "Error: " + result.error + "\n";
            if (!result.failureReason.empty())
                lines += "Failure reason: " + result.failureReason + "\n";
            std::fputs(lines.c_str(), err);
        }
    }
    // Buffered text reaches the file only here; a failure to write it is a failure too.
    written = std::fflush(out) == 0 && written && !std::ferror(out);
    const int writeError = errno;
    std::fflush(err);
    errno = writeError;
    return written;
}

int HeadlessExitCode(const HeadlessResult& result)
{
    if (result.success)
        return 0;
    if (result.statusCode >= 1 && result.statusCode <= 255)
        return result.statusCode;
    return 1;
}
