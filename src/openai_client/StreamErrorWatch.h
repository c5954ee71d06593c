#pragma once

#include <string>
#include <string_view>

#include "openai_client/EventStream.h"

namespace aiclient
{
// Reads a streamed reply beside its receiver and raises the API error that an error event in it
// stands for ("data: {"error": ...}", or any data of an "event: error"), so a stream the server
// ended with an error never looks like a finished reply.
class StreamErrorWatch
{
public:
    explicit StreamErrorWatch(const char* location) : m_Location(location) {}

    void Feed(std::string_view piece);

private:
    void Line(std::string_view line);

    const char* m_Location;
    EventStreamReader m_Reader;
    // The name of the event being read ("event: ..."), until the blank line that ends it.
    std::string m_Event;
};
} // namespace aiclient
