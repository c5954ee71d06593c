/*
 * Looks up one variable by name and outputs its value together with whether it was found. Execute
 * passes through three stages: the access setting, the name check, then the lookup in the flow
 * environment and after it the process environment. Every path sets both outputs and returns true,
 * so a flow has to test "Exists" to notice a missing variable.
 */
#include "nodes/system/GetEnvironmentVariableNodeType.h"

#include <cstdlib>

#include "core/ConfigManager.h"
#include "core/EnvironmentManager.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"

NodeDefinition GetEnvironmentVariableNodeType::Definition()
{
    return {.type = "GetEnvironmentVariable",
            .name = "Get Environment Variable",
            .category = "Environment",
            .inputs = {{"VariableName", "string"}},
            .outputs = {{"Value", "string"}, {"Exists", "boolean"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecContinue},
            .color = {200, 150, 150}};
}

bool GetEnvironmentVariableNodeType::Execute(const NodeExecutionContext& context)
{
    Logger& logger = Logger::Instance();

    // A missing config counts as access switched off. The test comes before any lookup, so no
    // variable is read while access is off.
    if (!context.config || !context.config->m_EnvAccess.load())
    {
        logger.LogFlow(LogLevelWarn, "[GetEnvironmentVariable] Environment variable access is disabled. Enable it "
                                     "in vesk.ini (env_access=true)");
        context.SetOutput("Value", "");
        OutputBoolean(context, "Exists", false);
        return true;
    }

    const std::string name = context.GetInput("VariableName", "");
    if (name.empty())
    {
        logger.LogFlow(LogLevelWarn, "[GetEnvironmentVariable] Variable name is empty");
        context.SetOutput("Value", "");
        OutputBoolean(context, "Exists", false);
        return true;
    }

    std::string value;
    bool found = false;
    // Has is asked separately from Get so that a variable set to an empty string still counts as
    // found. It then hides a process variable of the same name, giving an empty "Value" with
    // "Exists" true.
    if (context.environment && context.environment->Has(name))
    {
        value = context.environment->Get(name, "");
        found = true;
    }
    else if (const char* process = std::getenv(name.c_str()))
    {
        value = process;
        found = true;
    }
    context.SetOutput("Value", value);
    OutputBoolean(context, "Exists", found);
    return true;
}
