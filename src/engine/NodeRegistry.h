#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/BaseNodeType.h"
#include "engine/BuiltinNodeList.h"
#include "engine/NodeDefinition.h"
#include "engine/NodeLoader.h"

// The catalogue of node types: per type id one definition and, independently, one execution
// handler. Written on the UI thread (start-up, opening a flow, plugins) and read by runs on any
// thread. Lookups hand out shared ownership, so a run keeps what it uses alive even when a reload
// or a plugin unload replaces or removes the entry meanwhile.
class NodeRegistry
{
public:
    NodeRegistry() = default;
    ~NodeRegistry();
    NodeRegistry(const NodeRegistry&) = delete;
    NodeRegistry& operator=(const NodeRegistry&) = delete;

    // Adds the YAML and JSON definition loaders and registers the given built-in node types (in
    // their registration order). Call once.
    void Initialize(const std::vector<BuiltinNodeEntry>& builtins);

    // Stores or replaces; an empty pointer is ignored. Definitions and handlers never touch each other.
    void RegisterNodeDefinition(std::shared_ptr<const NodeDefinition> definition);
    // Stores or replaces a built-in type whose definition is built on its first lookup (see
    // BuiltinNodeEntry); a null function is ignored.
    void RegisterBuiltinNodeDefinition(const std::string& typeId,
                                       const std::shared_ptr<const NodeDefinition>& (*definition)());
    void RegisterExecutionHandler(const std::string& typeId, std::shared_ptr<BaseNodeType> handler);
    // A handler made on first use: a short run needs only the few types its flow holds.
    void RegisterExecutionHandlerFactory(const std::string& typeId, std::shared_ptr<BaseNodeType> (*create)());
    void UnregisterNodeDefinition(const std::string& typeId);
    void UnregisterExecutionHandler(const std::string& typeId);

    std::shared_ptr<const NodeDefinition> GetNodeDefinition(const std::string& typeId) const;
    std::shared_ptr<BaseNodeType> GetExecutionHandler(const std::string& typeId) const;
    // Whether a handler is registered, without making one that waits for its first use.
    bool HasExecutionHandler(const std::string& typeId) const;
    // What runs a node of this type: its registered handler, else, for a definition with a
    // script, a script handler over that definition; null when neither exists.
    std::shared_ptr<BaseNodeType> ResolveExecutionHandler(const std::string& typeId) const;
    // Both in byte order of type id.
    std::vector<std::shared_ptr<const NodeDefinition>> GetAllNodeDefinitions() const;
    std::vector<std::shared_ptr<const NodeDefinition>> GetNodeDefinitionsByCategory(const std::string& category) const;
    // Every category ever registered, in order of first registration.
    std::vector<std::string> GetCategories() const;
    // Grows whenever a definition is registered, replaced or removed: what is built from
    // definitions (the editor's drawing of nodes) is rebuilt only when it moved.
    uint64_t DefinitionsRevision() const { return m_DefinitionsRevision.load(std::memory_order_acquire); }

    // Loads <flowsDir>/nodes, then, when flowId is not empty, <flowsDir>/<flowId>/nodes. flowId is
    // the flow's directory name (its id), never its display name; an id that is not one plain
    // path element is refused before any file is touched.
    void LoadCustomNodes(const std::string& flowsDirectory, const std::string& flowId);
    // The open flow's own node types, from <flowsDir>/<flowId>/nodes: registered while that flow is
    // open. The types of the flow opened before go first, and what they had replaced (a global or
    // built-in definition of the same type) comes back. An empty flowId only removes them.
    void SetFlowNodes(const std::string& flowsDirectory, const std::string& flowId);

private:
    using BuiltinDefinition = const std::shared_ptr<const NodeDefinition>& (*)();
    // A registered definition, or a built-in type's, which is built when first asked for.
    struct DefinitionSlot
    {
        std::shared_ptr<const NodeDefinition> definition;
        BuiltinDefinition builtin = nullptr;

        std::shared_ptr<const NodeDefinition> Get() const { return builtin ? builtin() : definition; }
        bool Empty() const { return !definition && !builtin; }
    };
    // A category as registered: by name, or as the category of a built-in type's definition.
    struct CategorySource
    {
        std::string category;
        BuiltinDefinition builtin = nullptr;
    };

    void RegisterBuiltinNodes(const std::vector<BuiltinNodeEntry>& builtins);
    void AddLoader(std::unique_ptr<NodeLoader> loader);
    void LoadNodeDefinitionsFromDirectory(const std::string& directory);
    std::vector<std::unique_ptr<NodeDefinition>> ReadDefinitions(const std::string& directory);

    // Guards every member below; never held while logging, running a loader or destroying an entry.
    mutable std::shared_mutex m_Mutex;
    std::map<std::string, DefinitionSlot> m_NodeDefinitions;
    std::atomic<uint64_t> m_DefinitionsRevision{0};
    // Handlers made on first use (mutable: a const lookup may make one); a registered handler or
    // an unregistration of the type drops the factory.
    mutable std::map<std::string, std::shared_ptr<BaseNodeType>> m_ExecutionHandlers;
    mutable std::map<std::string, std::shared_ptr<BaseNodeType> (*)()> m_HandlerFactories;
    // The script handler made for each script-backed definition, with the definition it was made for.
    mutable std::map<std::string, std::pair<std::shared_ptr<const NodeDefinition>, std::shared_ptr<BaseNodeType>>>
        m_ScriptHandlers;
    std::shared_ptr<BaseNodeType> FindHandler(const std::string& typeId) const;
    std::vector<std::unique_ptr<NodeLoader>> m_Loaders;
    // In order of registration; names repeat when a built-in type's category is also registered by name.
    std::vector<CategorySource> m_Categories;
    void NoteCategory(const std::string& category);
    // The open flow's own types, each with the definition it replaced (null: none), and the
    // directory they came from.
    std::map<std::string, DefinitionSlot> m_FlowNodeTypes;
    std::string m_FlowNodesDirectory;
};
