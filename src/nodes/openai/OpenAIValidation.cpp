/*
 * Checks strings, file paths, file sizes, integers and URLs that come from outside, and can strip
 * control characters from a string. The functions share no state and do not call each other, so a
 * caller picks those it needs in whatever order suits it. In the path and URL checks the order of
 * steps matters: the plain tests for emptiness, length and prefix come first, and the later
 * indexing and cutting rely on them. Failures leave through one helper, the only place that writes
 * the error text, so a check that passes leaves that text as it was.
 */
#include "nodes/openai/OpenAIValidation.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/TextCase.h"
#include "engine/PathSandbox.h"

namespace fs = std::filesystem;

namespace
{
constexpr size_t kMaxPathLength = 260;
constexpr size_t kMaxUrlLength = 2048;
// Twenty characters hold the longest int64_t in plain decimal, "-9223372036854775808": a sign and
// 19 digits.
constexpr size_t kMaxIntegerText = 20;

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and
// count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20; }

// Windows' reserved device names, whole file name, extension included.
bool IsReservedDeviceName(const std::string& name)
{
    // Upper-casing lets "nul" and "Com1" match too. The size and digit tests below confine the
    // numbered names to 1 through 9, so "COM0" and "COM10" count as ordinary names.
    const std::string upper = ToUpperAscii(name);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
        return true;
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// Slashes need no entry here: ValidateFilePath turns backslashes into slashes and passes in only
// what follows the last one.
bool IsRefusedInFileName(unsigned char c)
{
    return IsControl(c) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
}

// Needs a non-empty path, since it reads path[0] at once. A drive letter without a slash, "C:x",
// is not absolute here; ValidateFilePath refuses it later by its colon.
bool IsAbsolute(const std::string& path)
{
    if (path[0] == '/' || path[0] == '\\')
        return true; // a root, or a share or device path
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

// The constant false lets a check set its message and leave in a single return statement.
bool Fail(std::string& error, std::string message)
{
    error = std::move(message);
    return false;
}
} // namespace

bool ValidateStringLength(const std::string& value, size_t maxLength, const std::string& fieldName, std::string& error,
                          bool allowControlCharacters)
{
    if (value.size() > maxLength)
        return Fail(error, fieldName + " exceeds maximum length of " + std::to_string(maxLength) + " characters");
    if (allowControlCharacters)
        return true;
    for (const char byte : value)
    {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (IsControl(c) && c != '\t' && c != '\n' && c != '\r')
            return Fail(error, fieldName + " contains invalid control characters");
    }
    return true;
}

std::string SanitizeString(const std::string& value, bool keepLineBreaks, bool keepTabs)
{
    std::string result;
    result.reserve(value.size());
    for (const char byte : value)
    {
        const unsigned char c = static_cast<unsigned char>(byte);
        // Bytes from 0x20 up are kept whatever the flags say, 0x7F included. keepLineBreaks covers
        // line feed and carriage return alike.
        if (!IsControl(c) || ((c == '\n' || c == '\r') && keepLineBreaks) || (c == '\t' && keepTabs))
            result += byte;
    }
    return result;
}

bool ValidateFilePath(const std::string& path, const std::string& baseDirectory, std::string& resolvedPath,
                      std::string& error)
{
    if (path.empty())
        return Fail(error, "Path cannot be empty");
    if (path.size() > kMaxPathLength)
        return Fail(error, "Path exceeds maximum length of " + std::to_string(kMaxPathLength) + " characters");
    if (IsAbsolute(path))
        return Fail(error, "Absolute paths are not allowed");

    // Outside Windows a backslash is an ordinary character to fs::path, so "a\..\b" would be one
    // name and its ".." would go unnoticed by the normalising step.
    std::string unified = path;
    for (char& c : unified)
    {
        if (c == '\\')
            c = '/';
    }
    // Normalising cancels inner steps first: "a/../b.txt" becomes "b.txt" and may pass, while
    // "a/../../b" becomes "../b" and is refused. The search below looks at plain text, so a name
    // such as "a..b" is refused as well.
    std::string normalised = fs::path(unified).lexically_normal().generic_string();
    // A single character can hold neither ".." nor a drive prefix, and the guard keeps
    // normalised[1] inside the text.
    if (normalised.size() >= 2)
    {
        if (normalised.find("..") != std::string::npos)
            return Fail(error, "Directory traversal (..) is not allowed");
        if (normalised[1] == ':')
            return Fail(error, "Absolute drive paths are not allowed");
    }

    const size_t slash = normalised.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? normalised : normalised.substr(slash + 1);
    // A path that ends in a slash has an empty last part, so there is no name to check.
    if (!fileName.empty())
    {
        if (IsReservedDeviceName(fileName))
            return Fail(error, "Reserved filename not allowed: " + fileName);
        for (const char c : fileName)
        {
            if (IsRefusedInFileName(static_cast<unsigned char>(c)))
                return Fail(error, std::string("Invalid character in filename: ") + c);
        }
    }

    // What remains to check is where the path really leads: the sandbox follows links and
    // refuses whatever it cannot resolve.
    if (normalised == "." || normalised.empty())
        return Fail(error, "Path escapes allowed directory (symlink or canonical path check failed)");
    std::string resolved;
    std::string reason;
    // An exception from the sandbox counts as a refusal, with the same message as a plain no.
    try
    {
        if (!ResolveSandboxedPath(normalised, baseDirectory, resolved, reason))
            return Fail(error, "Path escapes allowed directory (symlink or canonical path check failed)");
    }
    catch (const std::exception&)
    {
        return Fail(error, "Path escapes allowed directory (symlink or canonical path check failed)");
    }
    // Written only at this point, so a refused path leaves the caller's resolvedPath untouched.
    resolvedPath = (fs::path(baseDirectory) / normalised).string();
    return true;
}

bool ValidateFileSize(const std::string& path, uint64_t maxBytes, std::string& error)
{
    // Both file system calls throw when the system reports an error. filesystem_error derives from
    // std::exception, so its handler has to come first to be reached.
    try
    {
        if (!fs::exists(path))
            return Fail(error, "File does not exist: " + path);
        const uintmax_t size = fs::file_size(path);
        // A file of exactly maxBytes passes.
        if (size > maxBytes)
            return Fail(error, "File size (" + std::to_string(size) + " bytes) exceeds maximum allowed size (" +
                                   std::to_string(maxBytes) + " bytes)");
        return true;
    }
    catch (const fs::filesystem_error& e)
    {
        return Fail(error, std::string("Error checking file size: ") + e.what());
    }
    catch (const std::exception& e)
    {
        return Fail(error, std::string("Error validating file: ") + e.what());
    }
}

bool ValidateInteger(const std::string& text, int64_t minimum, int64_t maximum, const std::string& fieldName,
                     int64_t& value, std::string& error)
{
    if (text.empty())
        return Fail(error, fieldName + " is empty");
    if (text.size() > kMaxIntegerText)
        return Fail(error, fieldName + " value is too large");
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would be taken for this one's.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // strtoll leaves end at the start when it finds no digits, as for "abc" or "-".
    if (end == text.c_str())
        return Fail(error, fieldName + " is not a valid integer");
    if (errno == ERANGE)
        return Fail(error, fieldName + " value is out of range");
    value = parsed;
    if (parsed < minimum || parsed > maximum)
        return Fail(error,
                    fieldName + " must be between " + std::to_string(minimum) + " and " + std::to_string(maximum));
    return true;
}

bool ValidateUrl(const std::string& url, std::string& error)
{
    if (url.empty())
        return Fail(error, "URL cannot be empty");
    if (url.size() > kMaxUrlLength)
        return Fail(error, "URL exceeds maximum length of 2048 characters");
    const std::string lower = ToLowerAscii(url);
    for (const char* scheme : {"file://", "javascript:", "data:", "vbscript:", "about:"})
    {
        // Comparing the lower-case copy catches "JavaScript:" too, while the message quotes the
        // scheme as the caller wrote it. These schemes would also fail the http test below; the
        // list gives them a message that names them.
        if (lower.rfind(scheme, 0) == 0)
            return Fail(error, "URL scheme not allowed: " + url.substr(0, url.find(':')));
    }
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        return Fail(error, "URL must use http:// or https:// scheme");
    // The prefix test above puts "://" at index 4 or 5, so find cannot miss and hostStart is 7 or
    // 8.
    const size_t hostStart = url.find("://") + 3;
    if (hostStart >= url.size())
        return Fail(error, "Invalid URL format: missing host");
    // Without a later slash find returns npos, and the huge count that results makes substr take
    // the rest of the text.
    std::string host = url.substr(hostStart, url.find('/', hostStart) - hostStart);
    // A port is cut off before the name is checked: "host:8080" is checked as "host". A bracketed
    // IPv6 address is cut at its first colon and then fails on the "[".
    const size_t colon = host.find(':');
    if (colon != std::string::npos)
        host.resize(colon);
    if (host.empty())
        return Fail(error, "Invalid URL: empty hostname");
    for (const char c : host)
    {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || c == '_';
        if (!allowed)
            return Fail(error, std::string("Invalid hostname character: ") + c);
    }
    return true;
}
