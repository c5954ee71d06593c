#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// The nodes that read text in one format from an input pin as JSON data ("Data"): the text is
// required, every failure empties "Data", and a library's exception becomes "Error: ...". Each
// format supplies only its conversion.
class TextToDataNodeType : public BuiltinNodeType
{
public:
    TextToDataNodeType(NodeDefinition definition, const char* inputPin, const char* emptyMessage)
        : BuiltinNodeType(std::move(definition)), m_InputPin(inputPin), m_EmptyMessage(emptyMessage)
    {
    }
    bool Execute(const NodeExecutionContext& context) final;

protected:
    // Writes the data as JSON text, or returns false with the reason in `problem`.
    virtual bool Convert(const std::string& text, std::string& json, std::string& problem) const = 0;
    // What the success line says was parsed.
    virtual const char* FormatName() const = 0;

private:
    const char* m_InputPin;
    const char* m_EmptyMessage;
};
