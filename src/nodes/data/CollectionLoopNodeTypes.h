#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/LoopNodeType.h"

// The loops that hand out the elements of a collection given as JSON text, one per pass of the
// body. A start reads the inputs, keeps a copy of the collection in the node's loop state record
// ("<type id in lower case>_<node id>_state": the collection fields, "mode", the position field
// and "size") and hands out the first element; each re-entry hands out the next one, and the
// call that finds none left sets "mode" to "complete", after which "Continue" runs. The record is
// advanced where the session state keeps it, so a step costs the same however large the
// collection is.
class CollectionLoopNodeType : public LoopNodeType
{
public:
    CollectionLoopNodeType(NodeDefinition definition, const char* positionField, const char* noun);

    bool ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry) override;
    bool HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const override;

protected:
    // Checks of further inputs that come before Data is parsed; a non-empty result fails the start.
    virtual std::string CheckInputs(const NodeExecutionContext& context) const;
    // Fills the record's collection fields from the parsed Data and gives the element count, or
    // returns the failure message.
    virtual std::string PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data,
                                          nlohmann::json& record, size_t& size) const = 0;
    // Writes the element outputs for the element at `index` of the record.
    virtual void WriteElement(const NodeExecutionContext& context, const nlohmann::json& record,
                              size_t index) const = 0;

private:
    std::string StateKey(int32_t nodeId) const;
    bool Start(const NodeExecutionContext& context, const std::string& key) const;

    std::string m_KeyPrefix;
    const char* m_PositionField;
    const char* m_Noun;
};

// "LoopJsonArray" and "LoopYamlArray": the elements of the array that ArrayPath names.
class JsonArrayLoopNodeType : public CollectionLoopNodeType
{
public:
    explicit JsonArrayLoopNodeType(NodeDefinition definition)
        : CollectionLoopNodeType(std::move(definition), "index", "items")
    {
    }

protected:
    std::string PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data, nlohmann::json& record,
                                  size_t& size) const override;
    void WriteElement(const NodeExecutionContext& context, const nlohmann::json& record, size_t index) const override;
};

class LoopJsonArrayNodeType : public BuiltinNode<LoopJsonArrayNodeType, JsonArrayLoopNodeType>
{
public:
    static NodeDefinition Definition();
};

class LoopYamlArrayNodeType : public BuiltinNode<LoopYamlArrayNodeType, JsonArrayLoopNodeType>
{
public:
    static NodeDefinition Definition();
};

// The members of the object that ObjectPath names, in byte order of their names.
class LoopJsonObjectNodeType : public BuiltinNode<LoopJsonObjectNodeType, CollectionLoopNodeType>
{
public:
    LoopJsonObjectNodeType() : BuiltinNode("keyIndex", "items") {}
    static NodeDefinition Definition();

protected:
    std::string PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data, nlohmann::json& record,
                                  size_t& size) const override;
    void WriteElement(const NodeExecutionContext& context, const nlohmann::json& record, size_t index) const override;
};

// The data rows of CSV data ({"headers": [...], "rows": [[...], ...]}), each as a JSON array.
class LoopCsvEntriesNodeType : public BuiltinNode<LoopCsvEntriesNodeType, CollectionLoopNodeType>
{
public:
    LoopCsvEntriesNodeType() : BuiltinNode("index", "rows") {}
    static NodeDefinition Definition();

protected:
    std::string PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data, nlohmann::json& record,
                                  size_t& size) const override;
    void WriteElement(const NodeExecutionContext& context, const nlohmann::json& record, size_t index) const override;
};

// The section names of INI data.
class LoopIniCategoriesNodeType : public BuiltinNode<LoopIniCategoriesNodeType, CollectionLoopNodeType>
{
public:
    LoopIniCategoriesNodeType() : BuiltinNode("index", "categories") {}
    static NodeDefinition Definition();

protected:
    std::string PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data, nlohmann::json& record,
                                  size_t& size) const override;
    void WriteElement(const NodeExecutionContext& context, const nlohmann::json& record, size_t index) const override;
};

// The keys of one section (Category) of INI data, each with its value.
class LoopIniKeyValueNodeType : public BuiltinNode<LoopIniKeyValueNodeType, CollectionLoopNodeType>
{
public:
    LoopIniKeyValueNodeType() : BuiltinNode("index", "keys") {}
    static NodeDefinition Definition();

protected:
    std::string CheckInputs(const NodeExecutionContext& context) const override;
    std::string PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data, nlohmann::json& record,
                                  size_t& size) const override;
    void WriteElement(const NodeExecutionContext& context, const nlohmann::json& record, size_t index) const override;
};
