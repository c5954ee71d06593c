/*
 * Checks settings given as node inputs and stores each in the session under its own key, from
 * which ReadOpenAIClientOptions and other readers take it. The three key nodes share one
 * definition builder and one Execute and differ only in their Target; the proxy and the time-out
 * have their own. A refused input leaves through Fail before the setting is written, so the value
 * stored earlier stays in force. A settings node therefore has to run before the request it should
 * affect.
 */
#include "nodes/openai/OpenAISettingsNodeTypes.h"

#include <exception>

#include "core/ConfigManager.h"
#include "core/JsonNesting.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"
#include "nodes/openai/OpenAINodeHelpers.h"
#include "nodes/openai/OpenAIValidation.h"

using json = nlohmann::json;

namespace
{
const std::vector<int32_t> kSettingsColor{100, 150, 200};
const PinDefinition kExecute{"Execute", "exec"};
const PinDefinition kSuccess{"Success", "exec"};
const PinDefinition kFailed{"Failed", "exec"};

// Only the value pin takes the secret mark; the other inputs say where a value is found, not what
// it is. valuePin must equal the Target's valuePin, because Execute reads the input by that name.
NodeDefinition KeyNodeDefinition(const char* type, const char* name, const char* valuePin, bool secret)
{
    return {.type = type,
            .name = name,
            .category = "OpenAI/Auth",
            .inputs = {{valuePin, "string", secret},
                       {"Source", "string"},
                       {"EnvVarName", "string"},
                       {"FilePath", "string"}},
            .outputs = {{"Success", "boolean"}, {"ErrorMessage", "string"}},
            .executionInputs = {kExecute},
            .executionOutputs = {kSuccess, kFailed},
            .color = kSettingsColor};
}
} // namespace

NodeDefinition SetApiKeyNodeType::Definition()
{
    return KeyNodeDefinition("OpenAI_SetApiKey", "Set OpenAI API Key", "ApiKey", true);
}

NodeDefinition SetOrganizationNodeType::Definition()
{
    // Not marked secret, unlike the two keys: an organisation id only names the account.
    return KeyNodeDefinition("OpenAI_SetOrganization", "Set OpenAI Organization", "OrganizationId", false);
}

NodeDefinition SetAzureApiKeyNodeType::Definition()
{
    return KeyNodeDefinition("OpenAI_SetAzureApiKey", "Set Azure OpenAI API Key", "ApiKey", true);
}

// Settles the source first, then checks the one input that source uses, resolves the value and
// stores it under the Target's session key.
bool OpenAIKeyNodeType::Execute(const NodeExecutionContext& context)
{
    if (!HasContext(context))
        return Fail(context, "Invalid context");
    const std::string value = context.GetInput(m_Target.valuePin, "");
    std::string source = context.GetInput("Source", "direct");
    const std::string variable = context.GetInput("EnvVarName", "");
    const std::string file = context.GetInput("FilePath", "");

    std::string error;
    // The length is limited before the text is cleaned and compared, so an overlong Source is
    // refused without further work.
    if (!ValidateStringLength(source, 64, "Source", error, false))
        return Fail(context, error);
    source = SanitizeString(source, false, false);
    if (source != "direct" && source != "env" && source != "file")
        return Fail(context, "Source must be 'direct', 'env', or 'file'");
    // Inputs of the sources not chosen are ignored: with "env", an empty or overlong ApiKey does
    // no harm. A direct value is held to the Target's limit, 512 for the keys and 256 for the
    // organisation.
    const bool checked = source == "file" ? ValidateStringLength(file, 260, "FilePath", error, false)
                         : source == "env"
                             ? ValidateStringLength(variable, 256, "EnvVarName", error, false)
                             : ValidateStringLength(value, m_Target.directLimit, m_Target.valuePin, error, false);
    if (!checked)
        return Fail(context, error);

    SecretSources sources;
    sources.environment = context.environment;
    // Without a config the access stays off, so "env" is then refused like with the setting
    // switched off.
    sources.envAccess = context.config && context.config->m_EnvAccess.load();
    const std::string resolved = ResolveSecretValue(source, value, variable, file, error, sources);
    // Empty counts as failure even when no reason comes with it, as for a variable that is defined
    // but empty; an empty key is never stored.
    if (resolved.empty())
        return Fail(context, error);
    context.sessionState->SetString(m_Target.sessionKey, resolved);
    return Succeed(context, {{"Success", "true"}});
}

NodeDefinition SetProxyNodeType::Definition()
{
    // Both inputs are marked secret, since a proxy configuration can carry credentials as well.
    return {.type = "OpenAI_SetProxy",
            .name = "Set OpenAI Proxy",
            .category = "OpenAI/Auth",
            .inputs = {{"ProxyConfig", "string", true}, {"ProxyAuth", "string", true}},
            .outputs = {{"Success", "boolean"}, {"ErrorMessage", "string"}},
            .executionInputs = {kExecute},
            .executionOutputs = {kSuccess, kFailed},
            .color = kSettingsColor};
}

bool SetProxyNodeType::Execute(const NodeExecutionContext& context)
{
    if (!HasContext(context))
        return Fail(context, "Invalid context");
    const std::string config = context.GetInput("ProxyConfig", "");
    const std::string auth = context.GetInput("ProxyAuth", "");
    std::string error;
    // Empty is allowed for either input and skips its check; only given text is held to the limit
    // of 10485760, which is 10 * 1024 * 1024.
    if (!config.empty() && !ValidateStringLength(config, 10485760, "ProxyConfig", error, false))
        return Fail(context, error);
    if (!auth.empty() && !ValidateStringLength(auth, 10485760, "ProxyAuth", error, false))
        return Fail(context, error);
    try
    {
        // Starts as JSON null. With both inputs empty that null is stored, which readers take as
        // no proxy, so running the node empty removes an earlier one.
        json value;
        if (!config.empty())
        {
            try
            {
                value = ParseJsonWithinNesting(config);
            }
            catch (const json::parse_error& e)
            {
                // parse_error derives from std::exception, so it has to be caught first to keep
                // its own message.
                return Fail(context, std::string("Invalid ProxyConfig JSON: ") + e.what());
            }
            catch (const std::exception& e)
            {
                return Fail(context, std::string("Error parsing ProxyConfig: ") + e.what());
            }
        }
        if (!auth.empty())
        {
            try
            {
                // Adds to the parsed configuration or replaces its "auth": {"a":1} with auth
                // {"b":2} becomes {"a":1,"auth":{"b":2}}. On null the index creates an object, so
                // credentials alone work too. A configuration that is an array or a number makes
                // the index throw a type error, reported below as "Error parsing ProxyAuth: ".
                value["auth"] = ParseJsonWithinNesting(auth);
            }
            catch (const json::parse_error& e)
            {
                // The parser's text names the position only, never the credentials.
                return Fail(context, std::string("Invalid ProxyAuth JSON: ") + e.what());
            }
            catch (const std::exception& e)
            {
                return Fail(context, std::string("Error parsing ProxyAuth: ") + e.what());
            }
        }
        // Stored in one step after both parts have parsed, so a bad ProxyAuth never leaves a
        // half-updated proxy.
        context.sessionState->SetJson(kOpenAIProxyConfigKey, std::move(value));
        return Succeed(context, {{"Success", "true"}});
    }
    catch (const json::parse_error& e)
    {
        return Fail(context, std::string("Invalid JSON: ") + e.what());
    }
    catch (const std::exception& e)
    {
        return Fail(context, std::string("Error: ") + e.what());
    }
}

NodeDefinition SetTimeoutNodeType::Definition()
{
    // Has neither a "Success" value nor a "Failed" output, so a refused time-out ends this path of
    // the flow. Input and output share the name TimeoutMs.
    return {.type = "OpenAI_SetTimeout",
            .name = "Set OpenAI Timeout",
            .category = "OpenAI/Auth",
            .inputs = {{"TimeoutMs", "integer"}},
            .outputs = {{"TimeoutMs", "integer"}},
            .executionInputs = {kExecute},
            .executionOutputs = {kSuccess},
            .color = kSettingsColor};
}

bool SetTimeoutNodeType::Execute(const NodeExecutionContext& context)
{
    if (!HasContext(context))
        return false;
    const std::string text = context.GetInput("TimeoutMs", "0");
    int64_t value = 0;
    std::string error;
    // Accepts 0 to 300000 milliseconds, that is up to five minutes; 0, also the value for a
    // missing input, leaves the client's default in place.
    if (!ValidateInteger(text, 0, 300000, "TimeoutMs", value, error))
    {
        // The output shares the input's property: a refused value must not replace what the user
        // typed there, so only the session value and the error are written.
        context.sessionState->SetString(NodeOutputKey(context.node->id, "TimeoutMs"), "0");
        return Fail(context, error);
    }
    // The session holds numbers as double, which represents every integer in this range exactly.
    context.sessionState->SetNumber(kOpenAITimeoutKey, static_cast<double>(value));
    // Written from the parsed number, so the output shows the value in force and not the text as
    // typed.
    return Succeed(context, {{"TimeoutMs", std::to_string(value)}});
}
