#pragma once

#include "engine/BuiltinNodeType.h"
#include "nodes/data/DataToTextNodeType.h"

// Whether a text is exactly one strict JSON value ("IsStringValidJson"); never fails on bad text.
class IsTextValidJsonNodeType : public BuiltinNode<IsTextValidJsonNodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

// JSON text re-written in the indented form: four spaces per level, members in byte order.
class JsonToStringNodeType : public BuiltinNode<JsonToStringNodeType, DataToTextNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool WriteText(const nlohmann::json& value, std::string& text, std::string& problem) const override;
    const char* ParseErrorPrefix() const override { return "Invalid JSON: "; }
    const char* TextName() const override { return "JSON string"; }
};
