/*
 * Forwards the engine's calls on a node to the function table a plugin supplied, and keeps the
 * objects the plugin creates for its nodes. The descriptor is turned into a definition once, at
 * construction. From then on a call finds or creates the node's instance, wraps the engine's
 * context in a table the plugin can read, enters the plugin's call scope and calls the matching
 * entry. Exceptions from those entries end here as log lines and, for a run, as error text. Runs,
 * listening and the release of flows share one instance map under a mutex, which is let go before
 * a plugin is asked to stop or destroy anything.
 */
#include "plugins/PluginNodeType.h"

#include <climits>
#include <exception>
#include <vector>

#include "core/Logger.h"
#include "engine/Flow.h"
#include "plugins/CurrentPluginContext.h"

// Only the pointer to ops is kept, so the plugin's table must stay in place as long as this
// object; the descriptor itself is not stored.
PluginNodeType::PluginNodeType(const NodeDescriptor& descriptor, const NodeOps* ops, uint64_t handle,
                               std::string pluginId)
    : m_Definition(BuildDefinition(descriptor)),
      m_Ops(ops),
      m_Handle(handle),
      m_Flags(descriptor.flags),
      m_PluginId(std::move(pluginId))
{
    // BuildDefinition leaves the icon alone, so a definition built through it directly does not
    // carry the descriptor's icon.
    if (descriptor.icon)
        m_Definition.icon = descriptor.icon;
    // The callback captures this, which ties the listener to the object's lifetime: the destructor
    // has to remove it by the id kept here.
    m_ReleaseListener = FlowInstanceTag::AddReleaseListener([this](uint64_t serial) { ReleaseFlow(serial); });
    Logger::Instance().Debug("Created PluginNodeType: " + m_Definition.name + " (type=" + m_Definition.type +
                             ", flags=" + std::to_string(m_Flags) + ")");
}

// Walks the map without the mutex, so no other call may still be running on this object.
PluginNodeType::~PluginNodeType()
{
    // Removed before the instances go, so that a flow released later does not call into a
    // destroyed object.
    FlowInstanceTag::RemoveReleaseListener(m_ReleaseListener);
    for (auto& [key, instance] : m_Instances)
    {
        instance.listeningContext.reset();
        if (instance.pluginInstance && m_Ops && m_Ops->destroy_instance)
            m_Ops->destroy_instance(instance.pluginInstance);
    }
}

// Sorts the pins into four lists, keeping the descriptor's order within each. A pin with direction
// 0 and is_execution 1 lands in executionInputs; one with direction 5 and is_execution 2 lands in
// outputs, marked secret.
NodeDefinition PluginNodeType::BuildDefinition(const NodeDescriptor& descriptor)
{
    NodeDefinition definition;
    definition.type = descriptor.unique_name ? descriptor.unique_name : "";
    definition.name = descriptor.name ? descriptor.name : "";
    definition.category = descriptor.category ? descriptor.category : "Plugin";
    // A null pins array counts as no pins, whatever pin_count says.
    for (uint32_t i = 0; descriptor.pins && i < descriptor.pin_count; ++i)
    {
        const PinDescriptor& pin = descriptor.pins[i];
        PinDefinition pinDefinition{pin.name ? pin.name : "", pin.type ? pin.type : ""};
        const bool output = pin.direction != 0;
        if (pin.is_execution == VESK_PIN_EXECUTION)
            (output ? definition.executionOutputs : definition.executionInputs).push_back(std::move(pinDefinition));
        else
        {
            // Values are compared whole, not as bits: 0 and 3 both give an ordinary data pin.
            pinDefinition.secret = pin.is_execution == VESK_PIN_SECRET_DATA;
            (output ? definition.outputs : definition.inputs).push_back(std::move(pinDefinition));
        }
    }
    if (descriptor.color)
        definition.color = {descriptor.color[0], descriptor.color[1], descriptor.color[2]};
    return definition;
}

// Without a flow the serial is 0, so such nodes are told apart by node id alone: node 7 gets the
// key {0, 7}.
PluginNodeType::InstanceKey PluginNodeType::KeyOf(const Flow* flow, int32_t nodeId)
{
    return {flow ? flow->instanceTag.Serial() : 0, nodeId};
}

// Takes the flow's entries out of the map under the lock and calls the plugin only afterwards, so
// destroy_instance does not run with the mutex held.
void PluginNodeType::ReleaseFlow(uint64_t flowSerial)
{
    std::vector<Instance> released;
    {
        std::lock_guard<std::mutex> lock(m_InstanceMutex);
        // Keys sort by serial first, then node id. For serial 5 the walk starts at the first key
        // not below {5, INT32_MIN} and stops at the first key of a higher serial.
        auto it = m_Instances.lower_bound({flowSerial, INT32_MIN});
        while (it != m_Instances.end() && it->first.first == flowSerial)
        {
            // Erasing the entry does not destroy the plugin's object, which is a raw pointer; the
            // copy in released is what the loop below destroys, once.
            released.push_back(std::move(it->second));
            it = m_Instances.erase(it);
        }
    }
    for (Instance& instance : released)
    {
        instance.listeningContext.reset();
        if (instance.pluginInstance && m_Ops && m_Ops->destroy_instance)
        {
            PluginCodeScope running(m_PluginId);
            m_Ops->destroy_instance(instance.pluginInstance);
        }
    }
}

// The lock is held across create_instance, so two threads reaching a node for the first time
// cannot make two instances. The mutex is not recursive: create_instance must not come back into
// this node type.
void* PluginNodeType::GetOrCreateInstance(const Flow* flow, int32_t nodeId)
{
    std::lock_guard<std::mutex> lock(m_InstanceMutex);
    const InstanceKey key = KeyOf(flow, nodeId);
    const auto found = m_Instances.find(key);
    if (found != m_Instances.end())
        return found->second.pluginInstance;
    void* created = (m_Ops && m_Ops->create_instance) ? m_Ops->create_instance() : nullptr;
    // A null result is stored too, so a plugin that makes no instance is not asked again for the
    // same node.
    m_Instances[key].pluginInstance = created;
    return created;
}

namespace
{
std::string Describe(const std::string& pluginId, uint64_t handle)
{
    return "plugin='" + pluginId + "', typeId=" + std::to_string(handle);
}
} // namespace

// Returns the plugin's own result. A missing node or execute entry gives false without an error
// text; an exception gives false with one.
bool PluginNodeType::Execute(const NodeExecutionContext& context)
{
    if (!context.node || !m_Ops || !m_Ops->execute)
        return false;
    void* instance = GetOrCreateInstance(context.flow, context.node->id);
    // Lives on the stack, so the table handed to the plugin is good for this call only.
    ExecContextImpl callContext(context);
    PluginCallScope scope(m_PluginId);
    // Every call of a plugin node passes here: the line is only built when it can be written.
    if (Logger::Instance().GetLevel() >= LogLevelDebug)
        Logger::Instance().Debug("PluginNodeType::Execute: " + Describe(m_PluginId, m_Handle));
    std::string failure;
    try
    {
        return m_Ops->execute(instance, callContext.GetTable());
    }
    catch (const std::exception& error)
    {
        failure = "Plugin node execution threw exception (" + Describe(m_PluginId, m_Handle) + "): " + error.what();
    }
    catch (...)
    {
        failure = "Plugin node execution threw unknown exception (" + Describe(m_PluginId, m_Handle) + ")";
    }
    Logger::Instance().Error(failure);
    if (context.error)
        *context.error = failure;
    return false;
}

namespace
{
// The guarded shape of the hooks whose exceptions are only logged.
template <typename Call>
void CallLogged(const char* operation, const std::string& pluginId, Call&& call)
{
    try
    {
        // Nothing is rethrown: a caller that needs a result must preset it to the value that means
        // failure, as StartListening does.
        call();
    }
    catch (const std::exception& error)
    {
        Logger::Instance().Error(std::string("PluginNodeType::") + operation + ": plugin '" + pluginId +
                                 "' threw exception: " + error.what());
    }
    catch (...)
    {
        Logger::Instance().Error(std::string("PluginNodeType::") + operation + ": plugin '" + pluginId +
                                 "' threw unknown exception");
    }
}
} // namespace

void PluginNodeType::OnPreExecute(const NodeExecutionContext& context)
{
    if (!context.node || !m_Ops || !m_Ops->on_pre_execute)
        return;
    void* instance = GetOrCreateInstance(context.flow, context.node->id);
    ExecContextImpl callContext(context);
    PluginCallScope scope(m_PluginId);
    Logger::Instance().Debug("PluginNodeType::OnPreExecute: " + Describe(m_PluginId, m_Handle));
    CallLogged("OnPreExecute", m_PluginId, [&] { m_Ops->on_pre_execute(instance, callContext.GetTable()); });
}

void PluginNodeType::OnPostExecute(const NodeExecutionContext& context, bool success)
{
    if (!context.node || !m_Ops || !m_Ops->on_post_execute)
        return;
    void* instance = GetOrCreateInstance(context.flow, context.node->id);
    ExecContextImpl callContext(context);
    PluginCallScope scope(m_PluginId);
    Logger::Instance().Debug("PluginNodeType::OnPostExecute: " + Describe(m_PluginId, m_Handle) +
                             ", success=" + (success ? "true" : "false"));
    CallLogged("OnPostExecute", m_PluginId, [&] { m_Ops->on_post_execute(instance, callContext.GetTable(), success); });
}

// An event node's context is stored beside its instance and outlives this call; any other node
// gets a context that ends with it.
bool PluginNodeType::StartListening(const NodeExecutionContext& context)
{
    if (!context.node || !m_Ops || !m_Ops->start_listening)
        return false;
    void* instance = GetOrCreateInstance(context.flow, context.node->id);
    std::unique_ptr<ExecContextImpl> temporary;
    const ExecContext* table = nullptr;
    if (IsEventNode())
    {
        auto kept = std::make_unique<ExecContextImpl>(context, true);
        // The table belongs to the heap object, which stays where it is when the pointer moves
        // into the map.
        table = kept->GetTable();
        // Declared outside the locked block so that a replaced context is destroyed after the
        // mutex is released.
        std::unique_ptr<ExecContextImpl> previous;
        {
            std::lock_guard<std::mutex> lock(m_InstanceMutex);
            previous =
                std::exchange(m_Instances[KeyOf(context.flow, context.node->id)].listeningContext, std::move(kept));
        }
    }
    else
    {
        temporary = std::make_unique<ExecContextImpl>(context);
        table = temporary->GetTable();
    }
    PluginCallScope scope(m_PluginId);
    Logger::Instance().Debug("PluginNodeType::StartListening: " + Describe(m_PluginId, m_Handle));
    bool started = false;
    CallLogged("StartListening", m_PluginId, [&] { started = m_Ops->start_listening(instance, table); });
    return started;
}

void PluginNodeType::StopListening()
{
    if (!m_Ops || !m_Ops->stop_listening)
        return;
    // A snapshot of the pointers, which lets the plugin be called with the mutex free.
    std::vector<void*> instances;
    {
        std::lock_guard<std::mutex> lock(m_InstanceMutex);
        for (const auto& [key, instance] : m_Instances)
            instances.push_back(instance.pluginInstance);
    }
    // Without the lock: a plugin's stop_listening may wait for its thread, which may be running
    // this node type in a fired run.
    for (void* instance : instances)
    {
        if (instance)
            CallLogged("StopListening", m_PluginId, [&] { m_Ops->stop_listening(instance); });
    }
    // The contexts go only after the stop calls have returned, since a plugin may use its context
    // until then; they are destroyed at the end of the function, outside the lock.
    std::vector<std::unique_ptr<ExecContextImpl>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_InstanceMutex);
        for (auto& [key, instance] : m_Instances)
            if (instance.listeningContext)
                dropped.push_back(std::move(instance.listeningContext));
    }
}
