#pragma once

#include <string>

#include "engine/BuiltinNodeType.h"

// The four crypto node types share one shape: options read from the node's own properties, a
// CryptoUtils call, the text written to "Result" and, when "propertyName" is set, copied into the
// session state. Their failures begin with the display name ("Hash: ..."), not the type id.
// Keys, secrets and values never reach the log.
class CryptoNodeType : public BuiltinNodeType
{
public:
    using BuiltinNodeType::BuiltinNodeType;
    bool Execute(const NodeExecutionContext& context) final;

protected:
    // The member's checks and its utility call: the result as text and the debug line for
    // success, or false after Refuse.
    virtual bool Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine) = 0;

    // The failure convention with the display name as prefix; returns false.
    bool Refuse(const NodeExecutionContext& context, const std::string& message) const;
    // The data of Hash and HMAC: the session string named by "BinaryPropertyName" when the
    // "binaryFile" option is set, else the "Value" input.
    bool ReadData(const NodeExecutionContext& context, std::string& data) const;
    // Raw bytes as "BASE64" text when the encoding is exactly that, else as upper-case hex.
    static std::string Encode(const std::string& bytes, const std::string& encoding);
};

class CryptoGenerateRandomType : public BuiltinNode<CryptoGenerateRandomType, CryptoNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine) override;
};

class CryptoHashType : public BuiltinNode<CryptoHashType, CryptoNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine) override;
};

class CryptoHmacType : public BuiltinNode<CryptoHmacType, CryptoNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine) override;
};

// Signing is not available: after its input checks the node always fails.
class CryptoSignType : public BuiltinNode<CryptoSignType, CryptoNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine) override;
};
