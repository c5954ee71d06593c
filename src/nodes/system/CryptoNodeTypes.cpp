/*
 * Builds the definitions of the cryptography nodes and runs them through one shared path. Execute
 * calls the node's Produce, which reads options and inputs, has CryptoUtils do the work and hands
 * back a text with a log line; Execute then stores both. An empty string from CryptoUtils counts
 * as failure, and failures go through Refuse, which reports them and returns false up the chain.
 * The option and pin names in the definitions must match the names that Produce and ReadData look
 * up.
 */
#include "nodes/system/CryptoNodeTypes.h"

#include <vector>

#include "core/CryptoUtils.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/SessionState.h"

namespace
{
// Fills in what the nodes have in common, above all the "Result" output that Execute writes. The
// arguments are taken by value and moved on, so callers can pass temporaries.
NodeDefinition DescribeCryptoType(std::string type, std::string name, std::vector<PinDefinition> inputs,
                                  std::vector<PinDefinition> options)
{
    return {.type = std::move(type),
            .name = std::move(name),
            .category = "Cryptography",
            .inputs = std::move(inputs),
            .outputs = {{"Result", "string"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = {200, 100, 150},
            .options = std::move(options)};
}

// Uses each value for both fields of its choice and keeps the order given.
std::vector<PinChoice> Choices(const std::vector<std::string>& values)
{
    std::vector<PinChoice> choices;
    for (const std::string& value : values)
        choices.push_back({value, value});
    return choices;
}

// The digest names the crypto nodes accept, stored and shown as they are; SHA256 by default.
PinDefinition HashOption(const char* property, const char* label, std::string fieldId)
{
    // The property name differs by node ("hashType", "hmacType", "algorithmName"), and the same
    // literal is read back in that node's Produce. Changing one side alone cuts the option off
    // from the code.
    return {.name = property,
            .type = "string",
            .editor = PinEditor::Choice,
            .defaultValue = "SHA256",
            .choices = Choices(CryptoUtils::HashNames()),
            .label = label,
            .fieldId = std::move(fieldId)};
}

PinDefinition EncodingOption(std::string fieldId)
{
    // Encode compares with "BASE64" exactly, so the spelling and capitals offered here matter; any
    // other text gives hex.
    return {.name = "encoding",
            .type = "string",
            .editor = PinEditor::Choice,
            .defaultValue = "HEX",
            .choices = Choices({"BASE64", "HEX"}),
            .label = "Encoding:",
            .fieldId = std::move(fieldId)};
}

// Whether "BinaryPropertyName" names a session value to read the bytes from, in place of "Value".
const PinDefinition kBinaryFileOption{
    .name = "binaryFile", .type = "boolean", .editor = PinEditor::CheckBox, .label = "Binary File"};
}

NodeDefinition CryptoGenerateRandomType::Definition()
{
    return DescribeCryptoType("CryptoGenerateRandom", "Generate Random", {},
                              {{.name = "type",
                                .type = "string",
                                .editor = PinEditor::Choice,
                                .defaultValue = "ASCII",
                                .choices = Choices({"ASCII", "BASE64", "HEX", "UUID"}),
                                .label = "Type:",
                                .fieldId = "CryptoGenerateRandomType"},
                               // The session key the value is also copied to; none when empty.
                               {.name = "propertyName",
                                .type = "string",
                                .editor = PinEditor::Text,
                                .label = "Property Name:",
                                .fieldId = "CryptoGenerateRandomProp"}});
}

NodeDefinition CryptoHashType::Definition()
{
    // ReadData looks up "Value", "BinaryPropertyName" and "binaryFile" by name, so Hash and HMAC
    // both have to declare all three.
    return DescribeCryptoType("CryptoHash", "Hash", {{"Value", "string"}, {"BinaryPropertyName", "string"}},
                              {HashOption("hashType", "Hash Type:", "CryptoHashType"), kBinaryFileOption,
                               EncodingOption("CryptoHashEncoding")});
}

NodeDefinition CryptoHmacType::Definition()
{
    return DescribeCryptoType("CryptoHmac", "HMAC",
                              {{"Value", "string"}, {"BinaryPropertyName", "string"}, {"Secret", "string", true}},
                              {HashOption("hmacType", "HMAC Type:", "CryptoHmacType"), kBinaryFileOption,
                               EncodingOption("CryptoHmacEncoding")});
}

NodeDefinition CryptoSignType::Definition()
{
    // There is no "binaryFile" option here: Sign reads "Value" directly and does not go through
    // ReadData.
    return DescribeCryptoType("CryptoSign", "Sign", {{"Value", "string"}, {"PrivateKey", "string", true}},
                              {HashOption("algorithmName", "Algorithm:", "CryptoSignAlgorithm"),
                               EncodingOption("CryptoSignEncoding")});
}

bool CryptoNodeType::Execute(const NodeExecutionContext& context)
{
    std::string text;
    std::string successLine;
    // Produce has already reported its failure when it returns false, and neither "Result" nor the
    // named session key is written here in that case.
    if (!Produce(context, text, successLine))
        return false;

    context.SetOutput("Result", text);
    // This is read for whichever node runs, although only Generate Random declares it as an
    // option. A Hash node that carries the property gets the copy as well.
    const std::string propertyName = OwnProperty(context, "propertyName");
    if (!propertyName.empty())
        context.sessionState->SetString(propertyName, text);
    // Produce builds this line from option values alone. Adding the text or an input to it would
    // put secret material in the log.
    Logger::Instance().LogFlow(LogLevelDebug, successLine);
    return true;
}

bool CryptoNodeType::Refuse(const NodeExecutionContext& context, const std::string& message) const
{
    // The name comes from the definition, so a failed Hash reads "Hash: Value is required when
    // binaryFile is false".
    return FailNode(context, GetDefinition().name + ": " + message);
}

bool CryptoNodeType::ReadData(const NodeExecutionContext& context, std::string& data) const
{
    // The option alone decides the source. While it is set, "Value" is not looked at, even when
    // the session lookup finds nothing.
    if (IsTrueOrOne(OptionValue(context, "binaryFile")))
    {
        const std::string name = context.GetInput("BinaryPropertyName", "");
        if (name.empty())
            return Refuse(context, "BinaryPropertyName is required when binaryFile is true");
        data = context.sessionState->GetString(name, "");
        // A key that is absent and one that holds an empty string look the same here, and both are
        // refused.
        if (data.empty())
            return Refuse(context, "Binary data not found: " + name);
        return true;
    }
    data = context.GetInput("Value", "");
    // Empty input is refused as missing, so these nodes cannot give the digest of an empty string.
    if (data.empty())
        return Refuse(context, "Value is required when binaryFile is false");
    return true;
}

std::string CryptoNodeType::Encode(const std::string& bytes, const std::string& encoding)
{
    // The bytes are copied as unsigned values, 0 to 255, whatever the sign of char on the
    // platform. For example, the two bytes 4D 61 become "TWE=" with BASE64 and "4D61" with HEX.
    const std::vector<unsigned char> raw(bytes.begin(), bytes.end());
    return encoding == "BASE64" ? CryptoUtils::Base64Encode(raw) : CryptoUtils::HexEncode(raw);
}

bool CryptoGenerateRandomType::Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine)
{
    const std::string type = OptionValue(context, "type");
    text = CryptoUtils::GenerateRandom(type);
    // No bytes at all is the only sign of failure the call gives here. The text is already in its
    // final form, so this node does not call Encode.
    if (text.empty())
        return Refuse(context, "Failed to generate random string");
    successLine = "Generate Random: Generated random string (type: " + type + ")";
    return true;
}

bool CryptoHashType::Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine)
{
    const std::string hashType = OptionValue(context, "hashType");
    const std::string encoding = OptionValue(context, "encoding");
    std::string data;
    // ReadData has sent the failure message itself; a second Refuse here would report the same
    // failure twice.
    if (!ReadData(context, data))
        return false;
    const std::string digest = CryptoUtils::ComputeHash(data, hashType);
    if (digest.empty())
        return Refuse(context, "Hash computation failed for type: " + hashType);
    // The digest is raw bytes and may contain zeros, so it is encoded before it becomes a string
    // output. A SHA256 digest of 32 bytes gives 64 hex digits or 44 BASE64 characters.
    text = Encode(digest, encoding);
    successLine = "Hash: Computed hash (type: " + hashType + ", encoding: " + encoding + ")";
    return true;
}

bool CryptoHmacType::Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine)
{
    const std::string secret = context.GetInput("Secret", "");
    // The secret is checked before the data, so a node that lacks both reports the secret.
    if (secret.empty())
        return Refuse(context, "Secret is required");
    const std::string hmacType = OptionValue(context, "hmacType");
    const std::string encoding = OptionValue(context, "encoding");
    std::string data;
    if (!ReadData(context, data))
        return false;
    const std::string mac = CryptoUtils::ComputeHmac(data, secret, hmacType);
    if (mac.empty())
        return Refuse(context, "HMAC computation failed for type: " + hmacType);
    text = Encode(mac, encoding);
    successLine = "HMAC: Computed HMAC (type: " + hmacType + ", encoding: " + encoding + ")";
    return true;
}

bool CryptoSignType::Produce(const NodeExecutionContext& context, std::string& text, std::string& successLine)
{
    const std::string value = context.GetInput("Value", "");
    // The value is checked before the key, so a node with neither reports the value. Neither
    // message repeats what was passed in.
    if (value.empty())
        return Refuse(context, "Value is required for signing");
    const std::string privateKey = context.GetInput("PrivateKey", "");
    if (privateKey.empty())
        return Refuse(context, "PrivateKey is required for signing");
    const std::string algorithmName = OptionValue(context, "algorithmName");
    const std::string encoding = OptionValue(context, "encoding");
    const std::string signature = CryptoUtils::Sign(value, privateKey, algorithmName);
    if (signature.empty())
        return Refuse(context, "Signing failed for algorithm: " + algorithmName);
    text = Encode(signature, encoding);
    successLine = "Sign: Signed data (algorithm: " + algorithmName + ", encoding: " + encoding + ")";
    return true;
}
