/*
 * Keeps, by type id, the definition of each node type and the handler that runs it, and reads
 * custom definitions from disk through its loaders. Lookups take m_Mutex shared and changes take
 * it exclusively. Handlers registered as factories are made on first lookup, and script-backed
 * types get theirs from their definition. Initialize has to come before any directory is read,
 * since it adds the loaders. SetFlowNodes lays one flow's own definitions over the others and puts
 * the hidden ones back when the flow changes.
 */
#include "engine/NodeRegistry.h"
#include "engine/ScriptNodeType.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "core/Logger.h"
#include "engine/FlowStore.h"
#include "engine/JsonNodeLoader.h"
#include "engine/YamlNodeLoader.h"

namespace
{
// Every start registers all built-in types; a debug line per type is only composed when debug
// lines are written.
void LogRegistration(const char* what, const std::string& typeId)
{
    Logger& logger = Logger::Instance();
    if (logger.GetLevel() >= LogLevelDebug)
        logger.Log(LogLevelDebug, what + typeId);
}
}

// Takes no lock, so no other thread may still use the registry. Handlers are released first, while
// the definitions and loaders still exist.
NodeRegistry::~NodeRegistry()
{
    Logger& logger = Logger::Instance();
    logger.Log(LogLevelDebug, "NodeRegistry destructor: clearing execution handlers");
    m_ExecutionHandlers.clear();
    m_HandlerFactories.clear();
    logger.Log(LogLevelDebug, "NodeRegistry destructor: clearing node definitions");
    m_NodeDefinitions.clear();
    logger.Log(LogLevelDebug, "NodeRegistry destructor: clearing loaders");
    m_Loaders.clear();
    logger.Log(LogLevelDebug, "NodeRegistry destructor: clearing categories");
    m_Categories.clear();
    logger.Log(LogLevelDebug, "NodeRegistry destructor: complete");
}

void NodeRegistry::RegisterBuiltinNodes(const std::vector<BuiltinNodeEntry>& builtins)
{
    RegisterBuiltinNodeList(*this, builtins);
}

void NodeRegistry::Initialize(const std::vector<BuiltinNodeEntry>& builtins)
{
    // JSON after YAML: of two files defining one type, the JSON one is registered last.
    AddLoader(std::make_unique<YamlNodeLoader>());
    AddLoader(std::make_unique<JsonNodeLoader>());
    RegisterBuiltinNodes(builtins);
    Logger::Instance().Log(LogLevelInfo, "Node registry initialized with builtin nodes");
}

void NodeRegistry::AddLoader(std::unique_ptr<NodeLoader> loader)
{
    {
        std::unique_lock lock(m_Mutex);
        m_Loaders.push_back(std::move(loader));
    }
    Logger::Instance().Log(LogLevelDebug, "Registered node loader");
}

// Replaced or removed entries are released only after the lock is dropped: a plugin handler's
// destructor may call back into the registry, and a run may still hold its own reference.
void NodeRegistry::RegisterNodeDefinition(std::shared_ptr<const NodeDefinition> definition)
{
    if (!definition)
        return;
    // Copied now because the definition is moved into its slot below, and the id is still needed
    // for the log line after the lock.
    const std::string typeId = definition->type;
    std::shared_ptr<const NodeDefinition> replaced;
    {
        std::unique_lock lock(m_Mutex);
        DefinitionSlot& slot = m_NodeDefinitions[typeId];
        // For a new type operator[] has just made an empty slot, so there is nothing to release.
        replaced = std::move(slot.definition);
        // The whole slot is rewritten: the null second member displaces the function of a built-in
        // type registered under the same id.
        slot = {std::move(definition), nullptr};
        // Raised under the same lock as the change, so a reader that sees the new revision and
        // then takes the lock finds the new definition.
        m_DefinitionsRevision.fetch_add(1, std::memory_order_release);
        NoteCategory(slot.definition->category);
    }
    LogRegistration("Registered node definition: ", typeId);
}

// Stores the function without calling it, so registering a built-in type builds no definition. The
// category list keeps the function too, and GetCategories asks it for the name.
void NodeRegistry::RegisterBuiltinNodeDefinition(const std::string& typeId, BuiltinDefinition definition)
{
    if (!definition)
        return;
    std::shared_ptr<const NodeDefinition> replaced;
    {
        std::unique_lock lock(m_Mutex);
        DefinitionSlot& slot = m_NodeDefinitions[typeId];
        replaced = std::move(slot.definition);
        slot = {nullptr, definition};
        m_DefinitionsRevision.fetch_add(1, std::memory_order_release);
        m_Categories.push_back({std::string(), definition});
    }
    LogRegistration("Registered node definition: ", typeId);
}

// Under the lock. A name is noted once; a built-in type's category is known only once its
// definition is built, so GetCategories() drops the repeats.
void NodeRegistry::NoteCategory(const std::string& category)
{
    for (const CategorySource& source : m_Categories)
    {
        // A built-in source has an empty name here. Without the first test, a definition with an
        // empty category would match it and not be noted.
        if (!source.builtin && source.category == category)
            return;
    }
    m_Categories.push_back({category, nullptr});
}

void NodeRegistry::RegisterExecutionHandler(const std::string& typeId, std::shared_ptr<BaseNodeType> handler)
{
    if (!handler)
        return;
    std::shared_ptr<BaseNodeType> replaced;
    {
        std::unique_lock lock(m_Mutex);
        std::shared_ptr<BaseNodeType>& slot = m_ExecutionHandlers[typeId];
        replaced = std::move(slot);
        slot = std::move(handler);
        // An id is in m_ExecutionHandlers or in m_HandlerFactories, not in both; a leftover
        // factory would be hidden by the ready handler.
        m_HandlerFactories.erase(typeId);
    }
    LogRegistration("Registered execution handler for node type: ", typeId);
}

void NodeRegistry::RegisterExecutionHandlerFactory(const std::string& typeId, std::shared_ptr<BaseNodeType> (*create)())
{
    if (!create)
        return;
    std::shared_ptr<BaseNodeType> replaced;
    {
        std::unique_lock lock(m_Mutex);
        // The handler in place has to go, since FindHandler looks at ready handlers first and
        // would not reach the new factory.
        auto it = m_ExecutionHandlers.find(typeId);
        if (it != m_ExecutionHandlers.end())
        {
            replaced = std::move(it->second);
            m_ExecutionHandlers.erase(it);
        }
        m_HandlerFactories[typeId] = create;
    }
    LogRegistration("Registered execution handler for node type: ", typeId);
}

// Finds a ready handler, or makes it from its factory. Ready handlers and unknown ids are answered
// under the shared lock; only the first use of a factory needs the exclusive one. A shared lock
// cannot be turned into an exclusive one, so it is dropped, and both lookups are repeated because
// another thread may have changed the maps in between.
std::shared_ptr<BaseNodeType> NodeRegistry::FindHandler(const std::string& typeId) const
{
    {
        std::shared_lock lock(m_Mutex);
        auto it = m_ExecutionHandlers.find(typeId);
        if (it != m_ExecutionHandlers.end())
            return it->second;
        if (m_HandlerFactories.find(typeId) == m_HandlerFactories.end())
            return nullptr;
    }
    std::unique_lock lock(m_Mutex);
    auto it = m_ExecutionHandlers.find(typeId);
    if (it != m_ExecutionHandlers.end())
        return it->second; // made by another thread meanwhile
    auto factory = m_HandlerFactories.find(typeId);
    if (factory == m_HandlerFactories.end())
        return nullptr; // unregistered meanwhile
    // Runs under the exclusive lock, so two threads cannot both make the handler. The factory must
    // not call back into the registry: the mutex is not recursive, and the thread would block
    // itself. If it throws, the maps are unchanged and the next lookup tries again.
    std::shared_ptr<BaseNodeType> handler = factory->second();
    m_HandlerFactories.erase(factory);
    m_ExecutionHandlers[typeId] = handler;
    return handler;
}

// The category list is not touched, so GetCategories goes on naming the category of a removed
// type.
void NodeRegistry::UnregisterNodeDefinition(const std::string& typeId)
{
    std::shared_ptr<const NodeDefinition> removed;
    {
        std::unique_lock lock(m_Mutex);
        auto it = m_NodeDefinitions.find(typeId);
        if (it == m_NodeDefinitions.end())
            return;
        removed = std::move(it->second.definition);
        m_NodeDefinitions.erase(it);
        m_DefinitionsRevision.fetch_add(1, std::memory_order_release);
    }
    Logger::Instance().Log(LogLevelDebug, "Unregistered node definition: " + typeId);
}

void NodeRegistry::UnregisterExecutionHandler(const std::string& typeId)
{
    std::shared_ptr<BaseNodeType> removed;
    {
        std::unique_lock lock(m_Mutex);
        // Both maps are tried, as the id may be in either. A factory that was never used leaves no
        // handler to release.
        const bool hadFactory = m_HandlerFactories.erase(typeId) > 0;
        auto it = m_ExecutionHandlers.find(typeId);
        if (it == m_ExecutionHandlers.end() && !hadFactory)
            return;
        if (it != m_ExecutionHandlers.end())
        {
            removed = std::move(it->second);
            m_ExecutionHandlers.erase(it);
        }
    }
    Logger::Instance().Log(LogLevelDebug, "Unregistered execution handler for node type: " + typeId);
}

// The caller shares ownership, so the definition stays valid after it is replaced or unregistered.
std::shared_ptr<const NodeDefinition> NodeRegistry::GetNodeDefinition(const std::string& typeId) const
{
    std::shared_lock lock(m_Mutex);
    auto it = m_NodeDefinitions.find(typeId);
    return it != m_NodeDefinitions.end() ? it->second.Get() : nullptr;
}

std::shared_ptr<BaseNodeType> NodeRegistry::GetExecutionHandler(const std::string& typeId) const
{
    return FindHandler(typeId);
}

// Makes no handler to answer. A type that has only a script-backed definition counts as having
// none, though ResolveExecutionHandler finds one for it.
bool NodeRegistry::HasExecutionHandler(const std::string& typeId) const
{
    std::shared_lock lock(m_Mutex);
    return m_ExecutionHandlers.count(typeId) > 0 || m_HandlerFactories.count(typeId) > 0;
}

// A registered handler or factory wins; only without one does the type's definition decide, and
// then it must name a script. Null means that nothing can run the type.
std::shared_ptr<BaseNodeType> NodeRegistry::ResolveExecutionHandler(const std::string& typeId) const
{
    if (std::shared_ptr<BaseNodeType> handler = FindHandler(typeId))
        return handler;
    std::shared_ptr<const NodeDefinition> definition;
    {
        std::shared_lock lock(m_Mutex);
        auto found = m_NodeDefinitions.find(typeId);
        if (found != m_NodeDefinitions.end())
            definition = found->second.Get();
        auto made = m_ScriptHandlers.find(typeId);
        // A cached handler serves only the very definition object it was made from. The cached
        // pair holds a reference to that object, so a later definition cannot reuse its address
        // and be mistaken for it.
        if (definition && made != m_ScriptHandlers.end() && made->second.first == definition)
            return made->second.second;
    }
    if (!definition || definition->script.empty())
        return nullptr;
    // One handler per definition, made on first use: a node in a loop would otherwise copy its
    // definition on every pass. A replaced definition gets a handler of its own.
    auto handler = std::make_shared<ScriptNodeType>(*definition);
    // The handler was made without the lock, so two threads may each make one; the last stored
    // stays cached and each caller's own remains valid. If the definition was replaced meanwhile,
    // the pointer comparison above rejects this entry next time.
    std::unique_lock lock(m_Mutex);
    m_ScriptHandlers[typeId] = {definition, handler};
    return handler;
}

// A snapshot: later registrations do not appear in it, and its definitions stay alive as long as
// the caller holds them.
std::vector<std::shared_ptr<const NodeDefinition>> NodeRegistry::GetAllNodeDefinitions() const
{
    std::shared_lock lock(m_Mutex);
    std::vector<std::shared_ptr<const NodeDefinition>> result;
    result.reserve(m_NodeDefinitions.size());
    for (const auto& entry : m_NodeDefinitions)
        result.push_back(entry.second.Get());
    return result;
}

std::vector<std::shared_ptr<const NodeDefinition>> NodeRegistry::GetNodeDefinitionsByCategory(
    const std::string& category) const
{
    std::shared_lock lock(m_Mutex);
    std::vector<std::shared_ptr<const NodeDefinition>> result;
    for (const auto& entry : m_NodeDefinitions)
    {
        std::shared_ptr<const NodeDefinition> definition = entry.second.Get();
        if (definition->category == category)
            result.push_back(std::move(definition));
    }
    return result;
}

std::vector<std::string> NodeRegistry::GetCategories() const
{
    std::shared_lock lock(m_Mutex);
    std::vector<std::string> categories;
    for (const CategorySource& source : m_Categories)
    {
        const std::string& category = source.builtin ? source.builtin()->category : source.category;
        // The linear search keeps the order of first registration: "Math", "Text", "Math" gives
        // "Math", "Text".
        if (std::find(categories.begin(), categories.end(), category) == categories.end())
            categories.push_back(category);
    }
    return categories;
}

// Loads the global definitions, then the flow's, so the flow's replace global ones of the same
// type. Nothing is remembered about what they replace; definitions that must go away with their
// flow belong in SetFlowNodes.
void NodeRegistry::LoadCustomNodes(const std::string& flowsDirectory, const std::string& flowId)
{
    Logger& logger = Logger::Instance();
    // Checked before any loading, so an invalid id also keeps the global nodes from being read. An
    // empty id is allowed and means global nodes only.
    if (!flowId.empty() && !FlowStore::IsValidId(flowId))
    {
        logger.Log(LogLevelError, "NodeRegistry::LoadCustomNodes - invalid flow id '" + flowId +
                                      "': a flow id must be a single directory name");
        return;
    }

    const std::filesystem::path globalNodes = FlowStore(flowsDirectory).NodesDirectory();
    if (std::filesystem::exists(globalNodes))
    {
        logger.Log(LogLevelInfo, "Loading global custom nodes from: " + globalNodes.string());
        LoadNodeDefinitionsFromDirectory(globalNodes.string());
    }
    if (flowId.empty())
        return;
    const std::filesystem::path flowNodes = FlowStore(flowsDirectory).NodesDirectoryOf(flowId);
    if (std::filesystem::exists(flowNodes))
    {
        logger.Log(LogLevelInfo, "Loading flow-specific custom nodes from: " + flowNodes.string());
        LoadNodeDefinitionsFromDirectory(flowNodes.string());
    }
}

void NodeRegistry::LoadNodeDefinitionsFromDirectory(const std::string& directory)
{
    // Registered in the order read, so the last definition of a type stays.
    for (auto& definition : ReadDefinitions(directory))
        RegisterNodeDefinition(std::move(definition));
}

std::vector<std::unique_ptr<NodeDefinition>> NodeRegistry::ReadDefinitions(const std::string& directory)
{
    Logger& logger = Logger::Instance();
    std::vector<std::unique_ptr<NodeDefinition>> definitions;
    if (!std::filesystem::exists(directory))
    {
        logger.Log(LogLevelWarn, "Node definition directory not found: " + directory);
        return definitions;
    }

    // Loaders are only added by Initialize and live as long as the registry, so they can run
    // without the lock while lookups go on.
    std::vector<NodeLoader*> loaders;
    {
        std::shared_lock lock(m_Mutex);
        for (const auto& loader : m_Loaders)
            loaders.push_back(loader.get());
    }
    // The loaders append to one list in the order they were added, which settles whose definition
    // is registered last.
    for (NodeLoader* loader : loaders)
    {
        const int32_t count = loader->LoadDirectory(directory, definitions);
        if (count > 0)
            logger.Log(LogLevelDebug, "Loader loaded " + std::to_string(count) + " node definitions from " + directory);
    }
    return definitions;
}

// Replaces the previous flow's definitions with this flow's. It first undoes the old flow, then
// has the loaders forget its files, then reads and installs the new ones. m_FlowNodeTypes holds,
// for each type the flow defined, the slot it hid, empty if the type was new. If a global "Greet"
// exists and the flow defines its own, the global slot waits there until the next call. The undo
// comes before any check of flowId, so an empty or invalid id or a missing directory leaves no
// flow nodes. Between undo and install, lookups see neither flow's nodes.
void NodeRegistry::SetFlowNodes(const std::string& flowsDirectory, const std::string& flowId)
{
    Logger& logger = Logger::Instance();
    // What goes is destroyed after the lock is let go.
    std::vector<std::shared_ptr<const NodeDefinition>> removed;
    std::string previousDirectory;
    {
        std::unique_lock lock(m_Mutex);
        for (auto& [typeId, replaced] : m_FlowNodeTypes)
        {
            auto it = m_NodeDefinitions.find(typeId);
            // A type unregistered since then stays gone; the definition it hid is not brought
            // back.
            if (it == m_NodeDefinitions.end())
                continue;
            removed.push_back(std::move(it->second.definition));
            // An empty slot means the type came with the flow, so it disappears with it.
            if (!replaced.Empty())
                it->second = std::move(replaced);
            else
                m_NodeDefinitions.erase(it);
        }
        m_FlowNodeTypes.clear();
        // Emptied here so that the early returns below leave no directory recorded.
        previousDirectory = std::exchange(m_FlowNodesDirectory, std::string());
        m_DefinitionsRevision.fetch_add(1, std::memory_order_release);
    }
    if (!previousDirectory.empty())
    {
        std::vector<NodeLoader*> loaders;
        {
            std::shared_lock lock(m_Mutex);
            for (const auto& loader : m_Loaders)
                loaders.push_back(loader.get());
        }
        // Without this, JsonNodeLoader would skip the files it has already read, and a return to
        // this flow would miss its JSON nodes.
        for (NodeLoader* loader : loaders)
            loader->Forget(previousDirectory);
        logger.Log(LogLevelDebug, "Removed " + std::to_string(removed.size()) + " flow-specific node definitions of " +
                                      previousDirectory);
    }
    if (flowId.empty())
        return;
    if (!FlowStore::IsValidId(flowId))
    {
        logger.Log(LogLevelError, "NodeRegistry::SetFlowNodes - invalid flow id '" + flowId +
                                      "': a flow id must be a single directory name");
        return;
    }
    const std::filesystem::path flowNodes = FlowStore(flowsDirectory).NodesDirectoryOf(flowId);
    // With an error code, a directory that cannot be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::exists(flowNodes, ec))
        return;
    logger.Log(LogLevelInfo, "Loading flow-specific custom nodes from: " + flowNodes.string());
    // Files are read before the lock is taken, so lookups are not held up by the disk.
    std::vector<std::unique_ptr<NodeDefinition>> definitions = ReadDefinitions(flowNodes.string());
    std::vector<std::string> registered;
    {
        std::unique_lock lock(m_Mutex);
        // Recorded even when no definition was read, and in the same spelling the loaders were
        // given, since Forget compares paths as text.
        m_FlowNodesDirectory = flowNodes.string();
        for (auto& definition : definitions)
        {
            const std::string typeId = definition->type;
            DefinitionSlot& slot = m_NodeDefinitions[typeId];
            // A type defined twice in the flow's directory still hides only what was there before.
            auto [entry, first] = m_FlowNodeTypes.try_emplace(typeId);
            // If two files define "Greet", the first moves the earlier slot into the entry. The
            // second finds the entry taken and only retires the first file's definition; saving
            // that one would make the next call restore a node of this flow.
            if (first)
                entry->second = std::move(slot);
            else
                removed.push_back(std::move(slot.definition));
            slot = {std::move(definition), nullptr};
            NoteCategory(slot.definition->category);
            registered.push_back(typeId);
        }
        // One revision for the whole batch: the lock is held throughout, so readers see all of the
        // flow's types or none.
        m_DefinitionsRevision.fetch_add(1, std::memory_order_release);
    }
    for (const std::string& typeId : registered)
        LogRegistration("Registered node definition: ", typeId);
}
