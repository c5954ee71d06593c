#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

class SessionState;

// Stores a value under a key of the run's session state. The kind of the stored value (text,
// number, boolean or JSON) is decided from the value text alone; see Execute.
class SessionStateSetNodeType : public BuiltinNodeType
{
public:
    SessionStateSetNodeType();
    ~SessionStateSetNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<SessionStateSetNodeType>(registry); }

    bool Execute(const NodeExecutionContext& context) override;
};

// Publishes the value under a key as text, whatever kind it was stored as.
class SessionStateGetNodeType : public BuiltinNodeType
{
public:
    SessionStateGetNodeType();
    ~SessionStateGetNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<SessionStateGetNodeType>(registry); }

    bool Execute(const NodeExecutionContext& context) override;
};

// Erases a key; an absent key is not an error.
class SessionStateDelNodeType : public BuiltinNodeType
{
public:
    SessionStateDelNodeType();
    ~SessionStateDelNodeType() override = default;
    static NodeDefinition Definition();
    static void CreateDefinition(NodeRegistry& registry) { RegisterDefinitionOf<SessionStateDelNodeType>(registry); }

    bool Execute(const NodeExecutionContext& context) override;
};
