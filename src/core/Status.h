#pragma once

#include <string>
#include <utility>

// How a service call ended: it worked, or it failed with a message worded for the user and the
// log. Services return it by value instead of a bool beside an out-parameter or a "last error"
// read afterwards, so the message travels with the failure and cannot be taken from another
// call. A caller that drops it loses the failure, so the compiler refuses to let it.
//
// A failure keeps its message exactly as the service wrote it (callers show and compare it
// unchanged); success carries none.
class [[nodiscard]] Status
{
public:
    static Status Ok() { return Status(); }
    static Status Failure(std::string error) { return Status(std::move(error)); }

    bool IsOk() const { return !m_Failed; }
    // Reads as success in a test (`if (status)`), never as a silent conversion to a number or bool.
    explicit operator bool() const { return !m_Failed; }
    // The failure's message; empty on success.
    const std::string& Error() const { return m_Error; }

private:
    Status() = default;
    explicit Status(std::string error) : m_Failed(true), m_Error(std::move(error)) {}

    bool m_Failed = false;
    std::string m_Error;
};
