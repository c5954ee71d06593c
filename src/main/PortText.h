#pragma once

// What a port field's text says, read as a whole number the way the MCP port fields read it:
// leading blanks and a sign allowed, anything after the digits ignored.
enum class PortTextResult
{
    Valid,
    NotANumber, // no digits at the start, or beyond the range of an int
    OutOfRange, // a number outside 1..65535
};

PortTextResult ReadPortText(const char* text, int& port);
