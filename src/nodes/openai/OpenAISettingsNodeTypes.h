#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"
#include "nodes/openai/OpenAIRequestNodeType.h"

// The settings nodes: each checks its inputs and stores one value in the run's session state,
// where every later request node of the run reads it. None makes a request.

// The three key nodes: a value taken from the node's input, an environment variable or a file.
class OpenAIKeyNodeType : public OpenAINodeType
{
public:
    struct Target
    {
        const char* valuePin;   // "ApiKey" or "OrganizationId"
        size_t directLimit;     // the longest direct value
        const char* sessionKey; // where the value is stored
    };
    OpenAIKeyNodeType(NodeDefinition definition, Target target)
        : OpenAINodeType(std::move(definition)), m_Target(target)
    {
    }
    bool Execute(const NodeExecutionContext& context) override;

private:
    // Whether the node's value pin is declared secret (a key, not an organisation id).
    bool IsSecretValuePin() const;

    Target m_Target;
};

class SetApiKeyNodeType : public BuiltinNode<SetApiKeyNodeType, OpenAIKeyNodeType>
{
public:
    SetApiKeyNodeType() : BuiltinNode(Target{"ApiKey", 512, kOpenAIApiKeyKey}) {}
    static NodeDefinition Definition();
};

class SetOrganizationNodeType : public BuiltinNode<SetOrganizationNodeType, OpenAIKeyNodeType>
{
public:
    SetOrganizationNodeType() : BuiltinNode(Target{"OrganizationId", 256, kOpenAIOrganizationKey}) {}
    static NodeDefinition Definition();
};

class SetAzureApiKeyNodeType : public BuiltinNode<SetAzureApiKeyNodeType, OpenAIKeyNodeType>
{
public:
    SetAzureApiKeyNodeType() : BuiltinNode(Target{"ApiKey", 512, kOpenAIAzureApiKeyKey}) {}
    static NodeDefinition Definition();
};

class SetProxyNodeType : public BuiltinNode<SetProxyNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};

class SetTimeoutNodeType : public BuiltinNode<SetTimeoutNodeType, OpenAINodeType>
{
public:
    static NodeDefinition Definition();
    bool Execute(const NodeExecutionContext& context) override;
};
