#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

class SessionState;

// Stores a value under a key of the run's session state. The kind of the stored value (text,
// number, boolean or JSON) is decided from the value text alone; see Execute.
class SessionStateSetNodeType : public BuiltinNode<SessionStateSetNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
};

// Publishes the value under a key as text, whatever kind it was stored as.
class SessionStateGetNodeType : public BuiltinNode<SessionStateGetNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
};

// Erases a key; an absent key is not an error.
class SessionStateDelNodeType : public BuiltinNode<SessionStateDelNodeType>
{
public:
    static NodeDefinition Definition();

    bool Execute(const NodeExecutionContext& context) override;
};
