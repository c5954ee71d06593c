#pragma once

#include "engine/BuiltinNodeType.h"

// "LoadJsonString" and "StringToJson": a text holding exactly one JSON value in, the value as
// compact JSON text out (spacing dropped, members in byte order of their names).
class JsonTextReaderNodeType : public BuiltinNodeType
{
public:
    JsonTextReaderNodeType(NodeDefinition definition, const char* inputPin, const char* outputPin,
                           const char* emptyMessage)
        : BuiltinNodeType(std::move(definition)), m_InputPin(inputPin), m_OutputPin(outputPin),
          m_EmptyMessage(emptyMessage)
    {
    }
    bool Execute(const NodeExecutionContext& context) override;

private:
    const char* m_InputPin;
    const char* m_OutputPin;
    const char* m_EmptyMessage; // null: an empty text goes to the parser and fails as invalid JSON
};

class LoadJsonStringNodeType : public JsonTextReaderNodeType
{
public:
    LoadJsonStringNodeType() : JsonTextReaderNodeType(Definition(), "Json", "Data", "JSON string is required") {}
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<LoadJsonStringNodeType>(registry); }
};

class TextToJsonNodeType : public JsonTextReaderNodeType
{
public:
    TextToJsonNodeType() : JsonTextReaderNodeType(Definition(), "Text", "Json", nullptr) {}
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<TextToJsonNodeType>(registry); }
};
