#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// One text format the reader nodes take: its name for the success line, and its conversion, which
// writes the data as JSON text or returns false with the reason in `problem`.
struct TextFormat
{
    const char* name;
    bool (*convert)(const std::string& text, std::string& json, std::string& problem);
};

// The nodes that read text in one format from an input pin as JSON data ("Data"): the text is
// required, every failure empties "Data", and a library's exception becomes "Error: ...". Each
// format supplies only its conversion.
class TextToDataNodeType : public BuiltinNodeType
{
public:
    TextToDataNodeType(NodeDefinition definition, const TextFormat& format, const char* inputPin,
                       const char* emptyMessage)
        : BuiltinNodeType(std::move(definition)), m_Format(format), m_InputPin(inputPin), m_EmptyMessage(emptyMessage)
    {
    }
    bool Execute(const NodeExecutionContext& context) final;

private:
    TextFormat m_Format;
    const char* m_InputPin;
    const char* m_EmptyMessage;
};
