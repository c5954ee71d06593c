#include "plugins/ExecContextImpl.h"

#include <cstdio>
#include <utility>

#include "core/Logger.h"
#include "plugins/EventFiredHandler.h"
#include "plugins/HostServicesImpl.h"
#include "plugins/PluginText.h"

ExecContextImpl::ExecContextImpl(const NodeExecutionContext& context, bool listening)
    : m_Context(context), m_Listening(listening)
{
    if (context.node)
        m_NodeId = context.node->id;
    if (listening && context.flow)
        m_FlowName = context.flow->name;
    m_Table.get_input = &GetInput;
    m_Table.get_input_int = &GetInputInt;
    m_Table.get_input_double = &GetInputDouble;
    m_Table.get_input_bool = &GetInputBool;
    m_Table.get_input_json = &GetInput;
    m_Table.set_output = &SetOutput;
    m_Table.set_output_int = &SetOutputInt;
    m_Table.set_output_double = &SetOutputDouble;
    m_Table.set_output_bool = &SetOutputBool;
    m_Table.set_output_json = &SetOutput;
    m_Table.get_property = &GetProperty;
    m_Table.set_error = &SetError;
    m_Table.trigger_output = &TriggerOutput;
    m_Table.get_host_services = &GetHostServices;
    m_Table.host_data = this;
}

ExecContextImpl* ExecContextImpl::From(const ExecContext* context)
{
    return context ? static_cast<ExecContextImpl*>(context->host_data) : nullptr;
}

const char* ExecContextImpl::Cache(const std::string& key, std::string value)
{
    std::string& slot = m_TextCache[key];
    slot = std::move(value);
    return slot.c_str();
}

std::string ExecContextImpl::Input(const char* name) const
{
    // Inputs come from a run; a context without one (a listening context) has none.
    if (!m_Context.sessionState)
        return "";
    return m_Context.GetInput(name, "");
}

const char* ExecContextImpl::GetInput(const ExecContext* context, const char* name)
{
    ExecContextImpl* self = From(context);
    if (!self || !name)
        return kPluginEmptyText;
    return self->Cache(name, self->Input(name));
}

namespace
{
// Reads a number with the standard conversion's rules: 0 for an empty, unreadable or
// out-of-range text.
template <typename Number, typename Convert>
Number ConvertNumber(const std::string& text, Convert convert)
{
    if (text.empty())
        return Number{};
    try
    {
        return convert(text);
    }
    catch (const std::exception&)
    {
        return Number{};
    }
}
} // namespace

// The typed getters convert the input's text without keeping it, so they leave a text returned
// earlier for the same pin alone.
std::string ExecContextImpl::InputText(const ExecContext* context, const char* name)
{
    ExecContextImpl* self = From(context);
    return self && name ? self->Input(name) : std::string();
}

int64_t ExecContextImpl::GetInputInt(const ExecContext* context, const char* name)
{
    return ConvertNumber<int64_t>(InputText(context, name), [](const std::string& text) { return std::stoll(text); });
}

double ExecContextImpl::GetInputDouble(const ExecContext* context, const char* name)
{
    return ConvertNumber<double>(InputText(context, name), [](const std::string& text) { return std::stod(text); });
}

bool ExecContextImpl::GetInputBool(const ExecContext* context, const char* name)
{
    const std::string text = InputText(context, name);
    return text == "true" || text == "1" || text == "yes";
}

void ExecContextImpl::SetOutput(const ExecContext* context, const char* name, const char* value)
{
    ExecContextImpl* self = From(context);
    if (!self || !name)
        return;
    self->m_Context.SetOutput(name, value ? value : "");
}

void ExecContextImpl::SetOutputInt(const ExecContext* context, const char* name, int64_t value)
{
    SetOutput(context, name, std::to_string(value).c_str());
}

void ExecContextImpl::SetOutputDouble(const ExecContext* context, const char* name, double value)
{
    // What an output stream writes by default: six significant digits, "%g".
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    SetOutput(context, name, text);
}

void ExecContextImpl::SetOutputBool(const ExecContext* context, const char* name, bool value)
{
    SetOutput(context, name, value ? "true" : "false");
}

const char* ExecContextImpl::GetProperty(const ExecContext* context, const char* name)
{
    ExecContextImpl* self = From(context);
    if (!self || !name || !self->m_Context.node)
        return kPluginEmptyText;
    std::string value;
    if (self->m_Listening && self->m_Context.flow)
    {
        Flow& flow = *self->m_Context.flow;
        std::lock_guard<std::recursive_mutex> lock(flow.lock.Mutex());
        const FlowNode* node = flow.FindNode(self->m_NodeId);
        const auto found = node ? node->properties.find(name) : std::map<std::string, std::string>::const_iterator{};
        if (!node || found == node->properties.end())
            return kPluginEmptyText;
        value = found->second;
    }
    else
    {
        const auto& properties = self->m_Context.node->properties;
        const auto found = properties.find(name);
        if (found == properties.end())
            return kPluginEmptyText;
        value = found->second;
    }
    return self->Cache(std::string("prop_") + name, std::move(value));
}

void ExecContextImpl::SetError(const ExecContext* context, const char* message)
{
    ExecContextImpl* self = From(context);
    if (!self || !message)
        return;
    if (self->m_Context.error)
        *self->m_Context.error = message;
    Logger::Instance().Error(std::string("[Plugin Node] ") + message);
}

void ExecContextImpl::TriggerOutput(const ExecContext* context, const char* pin)
{
    ExecContextImpl* self = From(context);
    Logger& log = Logger::Instance();
    if (!self || !pin)
    {
        log.Debug("[Plugin Node] TriggerOutput called with invalid ExecContext or pin name");
        return;
    }
    // The flow is only named here: whether it is still open is the scheduler's to tell.
    Flow* flow = self->m_Context.flow;
    const std::string pinName = pin;
    log.Debug("[Plugin Node] TriggerOutput requested: flow=" +
              (!flow               ? std::string("<null>")
               : self->m_Listening ? self->m_FlowName
                                   : flow->name) +
              ", nodeId=" + std::to_string(self->m_NodeId) + ", pin=" + (pinName.empty() ? "<null>" : pinName));
    if (flow && self->m_NodeId >= 0 && self->m_Context.node && !pinName.empty())
    {
        NotifyEventFired(flow, self->m_NodeId, pinName);
        return;
    }
    log.Warn("[Plugin Node] TriggerOutput dropped due to missing flow, node, or pin name");
}

const HostServices* ExecContextImpl::GetHostServices(const ExecContext*)
{
    HostServicesImpl* services = HostServicesImpl::GetInstance();
    return services ? services->GetServices() : nullptr;
}
