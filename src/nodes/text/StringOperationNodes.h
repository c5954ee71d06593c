#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/BuiltinNodeType.h"

// The string operations join and cut texts as bytes. The frame reads every input in pin order:
// "string" pins as texts (default empty), "integer" pins as counts (default "0", count reading
// rule). A count that does not read makes "Result" the empty text. Each type supplies its cut.
class StringOperationNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    virtual std::string Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const = 0;
};

class StringConcatNodeType : public BuiltinNode<StringConcatNodeType, StringOperationNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const override;
};

class StringLeftNodeType : public BuiltinNode<StringLeftNodeType, StringOperationNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const override;
};

class StringRightNodeType : public BuiltinNode<StringRightNodeType, StringOperationNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const override;
};

class StringSpecificCharNodeType : public BuiltinNode<StringSpecificCharNodeType, StringOperationNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const override;
};

class StringSubstringNodeType : public BuiltinNode<StringSubstringNodeType, StringOperationNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    std::string Cut(const std::vector<std::string>& texts, const std::vector<int32_t>& counts) const override;
};
