#pragma once

#include <cstdio>
#include <string>

// The outcome of one headless run, as it is printed and turned into the exit code.
struct HeadlessResult
{
    bool success = false;
    int statusCode = 0;
    std::string flowName;      // the display name
    std::string flowId;        // the flow id, or the display name when the flow has no id
    std::string error;         // the executor's last error text (failed runs)
    std::string failureReason; // the reason a Failed node gave (failed runs)
};

// The JSON result: keys in ascending byte order, indented by two spaces, followed by a line end.
std::string FormatJsonResult(const HeadlessResult& result);

// Prints the result in the given format ("json", "text" or "none"). False when the result could
// not be written to `out` (a full disk, a closed pipe); errno then tells why.
bool PrintHeadlessResult(const HeadlessResult& result, const std::string& format, std::FILE* out, std::FILE* err);

// 0 for a successful run; otherwise the status code when it fits an exit status (1..255), else 1.
int HeadlessExitCode(const HeadlessResult& result);
