#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/BuiltinNodeType.h"

// The nodes that write JSON data ("Data") as text ("String"): the data is required and must be
// strict JSON, every failure empties "String", and a library's exception becomes "Error: ...".
// Each writer supplies only how its text is made.
class DataToTextNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    // Writes the text, or returns false with the reason in `problem`.
    virtual bool WriteText(const nlohmann::json& value, std::string& text, std::string& problem) const = 0;
    // Before the parser's description of bad data.
    virtual const char* ParseErrorPrefix() const { return "Error: "; }
    // What the success line says the data became.
    virtual const char* TextName() const = 0;
};
