#pragma once

#include "engine/BuiltinNodeType.h"

// "LoadJsonString" and "StringToJson": a text holding exactly one JSON value in, the value as
// compact JSON text out (spacing dropped, members in byte order of their names).
class JsonTextReaderNodeType : public BuiltinNodeType
{
public:
    JsonTextReaderNodeType(NodeDefinition definition, const char* inputPin, const char* outputPin,
                           const char* emptyMessage)
        : BuiltinNodeType(std::move(definition)),
          m_InputPin(inputPin),
          m_OutputPin(outputPin),
          m_EmptyMessage(emptyMessage)
    {
    }
    bool Execute(const NodeExecutionContext& context) override;

private:
    const char* m_InputPin;
    const char* m_OutputPin;
    const char* m_EmptyMessage; // null: an empty text goes to the parser and fails as invalid JSON
};

class LoadJsonStringNodeType : public BuiltinNode<LoadJsonStringNodeType, JsonTextReaderNodeType>
{
public:
    LoadJsonStringNodeType() : BuiltinNode("Json", "Data", "JSON string is required") {}
    static NodeDefinition Definition();
};

class TextToJsonNodeType : public BuiltinNode<TextToJsonNodeType, JsonTextReaderNodeType>
{
public:
    TextToJsonNodeType() : BuiltinNode("Text", "Json", nullptr) {}
    static NodeDefinition Definition();
};
