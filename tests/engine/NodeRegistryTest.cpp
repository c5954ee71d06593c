/*
 * Exercises the registry that maps type names to node definitions and to the handlers that execute
 * them. The two sides are registered, replaced and removed independently, and either may be
 * supplied as a function that is called when first needed. Lookups hand out shared pointers, so an
 * entry in use survives its removal from the registry. The tests observe this through global
 * counters, captured log text and object lifetimes, and the last one runs lookups on several
 * threads against constant changes.
 */
#include "engine/NodeRegistry.h"
#include "engine/BuiltinNodeList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/NodeExecutionContext.h"
#include "support/LogCapture.h"

namespace
{
// The type doubles as the name, so a non-empty type also gives the non-empty name that the
// concurrent test checks. Tests that leave out the category rely on it being "Test".
std::shared_ptr<NodeDefinition> MakeDefinition(const std::string& type, const std::string& category = "Test")
{
    auto definition = std::make_shared<NodeDefinition>();
    definition->type = type;
    definition->name = type;
    definition->category = category;
    return definition;
}

// A handler that does no work but makes its calls and its destruction visible. The destruction
// counter belongs to the test and has to outlive the handler, because the destructor writes to it.
class CountingNodeType : public BaseNodeType
{
public:
    explicit CountingNodeType(std::atomic<int>* destroyed = nullptr) : m_Destroyed(destroyed) {}
    ~CountingNodeType() override
    {
        if (m_Destroyed)
            ++*m_Destroyed;
    }
    const NodeDefinition& GetDefinition() const override { return m_Definition; }
    NodeDefinition& GetDefinition() override { return m_Definition; }
    bool Execute(const NodeExecutionContext&) override
    {
        ++m_Calls;
        return true;
    }
    // Atomic because several reader threads may execute the same handler at once.
    std::atomic<int> m_Calls{0};

private:
    NodeDefinition m_Definition;
    // Not owned; null means that nobody is counting.
    std::atomic<int>* m_Destroyed;
};

// Factories are registered as plain function pointers that carry no state, so their calls are
// counted in a global. A test that checks the count must reset it first.
std::atomic<int> g_FactoryCalls{0};

std::shared_ptr<BaseNodeType> MakeCountingNodeType()
{
    ++g_FactoryCalls;
    return std::make_shared<CountingNodeType>();
}

// Keeps the order of the input, so comparing the result also checks how the registry sorted it.
std::vector<std::string> TypeIds(const std::vector<std::shared_ptr<const NodeDefinition>>& definitions)
{
    std::vector<std::string> ids;
    for (const auto& definition : definitions)
        ids.push_back(definition->type);
    return ids;
}
}

TEST(NodeRegistry, DefinitionsAndHandlersAreReplacedIndependently)
{
    LogCapture log;
    NodeRegistry registry;
    auto handler = std::make_shared<CountingNodeType>();
    registry.RegisterExecutionHandler("Branch", handler);
    registry.RegisterNodeDefinition(MakeDefinition("Branch", "Flow Control"));
    // A weak pointer watches the definition without keeping it alive, which a shared one would do.
    std::weak_ptr<const NodeDefinition> first = registry.GetNodeDefinition("Branch");

    registry.RegisterNodeDefinition(MakeDefinition("Branch", "Custom"));
    EXPECT_TRUE(first.expired()); // the replaced definition is released
    EXPECT_EQ(registry.GetNodeDefinition("Branch")->category, "Custom");
    EXPECT_EQ(registry.GetExecutionHandler("Branch"), handler);
    // The old category stays although no definition uses it any more: categories are collected at
    // registration and are not withdrawn on replacement or removal.
    EXPECT_EQ(registry.GetCategories(), (std::vector<std::string>{"Flow Control", "Custom"}));

    registry.UnregisterNodeDefinition("Branch");
    EXPECT_EQ(registry.GetNodeDefinition("Branch"), nullptr);
    EXPECT_EQ(registry.GetExecutionHandler("Branch"), handler);
    EXPECT_EQ(registry.GetCategories(), (std::vector<std::string>{"Flow Control", "Custom"}));

    auto replacement = std::make_shared<CountingNodeType>();
    registry.RegisterExecutionHandler("Branch", replacement);
    EXPECT_EQ(registry.GetExecutionHandler("Branch"), replacement);
    registry.UnregisterExecutionHandler("Branch");
    EXPECT_EQ(registry.GetExecutionHandler("Branch"), nullptr);
    EXPECT_EQ(registry.GetNodeDefinition("Missing"), nullptr);
    // The failed lookup of "Missing" must not leave an empty entry behind, as indexing a std::map
    // with operator[] would.
    EXPECT_EQ(registry.GetAllNodeDefinitions().size(), 0u); // lookups create nothing

    EXPECT_EQ(log.Count("Registered node definition: Branch"), 2u);
    EXPECT_EQ(log.Count("Registered execution handler for node type: Branch"), 2u);
    EXPECT_EQ(log.Count("Unregistered node definition: Branch"), 1u);
    EXPECT_EQ(log.Count("Unregistered execution handler for node type: Branch"), 1u);
}

TEST(NodeRegistry, EmptyRegistrationsAndUnknownUnregistrationsAreSilent)
{
    LogCapture log;
    NodeRegistry registry;
    registry.RegisterNodeDefinition(nullptr);
    registry.RegisterExecutionHandler("X", nullptr);
    registry.UnregisterNodeDefinition("X");
    registry.UnregisterExecutionHandler("X");
    // A null pointer is ignored rather than stored, and removing an unknown type is no event, so
    // not one log line may appear.
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(registry.GetCategories().empty());
}

TEST(NodeRegistry, ListsDefinitionsInByteOrderAndCategoriesInFirstRegistrationOrder)
{
    NodeRegistry registry;
    registry.RegisterNodeDefinition(MakeDefinition("StringCompare", "String"));
    registry.RegisterNodeDefinition(MakeDefinition("OpenAI_ChatCompletion", "OpenAI/Chat"));
    registry.RegisterNodeDefinition(MakeDefinition("String", "String"));
    registry.RegisterNodeDefinition(MakeDefinition("OpenAITriggered", "Events"));
    // The empty string is an ordinary type and category here; it is listed, and sorts first.
    registry.RegisterNodeDefinition(MakeDefinition("", ""));

    // In byte order "T" (0x54) comes before "_" (0x5F), which puts OpenAITriggered ahead of
    // OpenAI_ChatCompletion. A comparison by locale could turn them round.
    EXPECT_EQ(TypeIds(registry.GetAllNodeDefinitions()),
              (std::vector<std::string>{"", "OpenAITriggered", "OpenAI_ChatCompletion", "String", "StringCompare"}));
    EXPECT_EQ(TypeIds(registry.GetNodeDefinitionsByCategory("String")),
              (std::vector<std::string>{"String", "StringCompare"}));
    EXPECT_TRUE(registry.GetNodeDefinitionsByCategory("string").empty());
    EXPECT_EQ(registry.GetCategories(), (std::vector<std::string>{"String", "OpenAI/Chat", "Events", ""}));
}

TEST(NodeRegistry, InitializeAddsTheLoaderAndDestructionLogsItsSteps)
{
    LogCapture log;
    {
        // The inner scope ends the registry's life while the capture is still running. Clearing
        // the log just before that leaves nothing but the destructor's output for the checks
        // below.
        NodeRegistry registry;
        registry.Initialize(EngineNodeEntries());
        EXPECT_NE(log.Text().find("Registered node loader"), std::string::npos);
        EXPECT_NE(log.Text().find("Node registry initialized with builtin nodes"), std::string::npos);
        log.Clear();
    }
    const std::string expected[] = {
        "NodeRegistry destructor: clearing execution handlers",
        "NodeRegistry destructor: clearing node definitions",
        "NodeRegistry destructor: clearing loaders",
        "NodeRegistry destructor: clearing categories",
        "NodeRegistry destructor: complete",
    };
    const std::string text = log.Text();
    size_t at = 0;
    for (const std::string& line : expected)
    {
        // Each search starts behind the previous match, so the lines must appear in this order and
        // not merely somewhere in the text.
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + line.size();
    }
    // Five line ends for five expected lines: nothing else was logged during destruction.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

// A run holds what it looked up: replacing or removing an entry on another thread never frees
// the definition or the handler a run is still using.
TEST(NodeRegistry, LookedUpEntriesOutliveTheirRemoval)
{
    // Declared before the registry so that it is destroyed after it, since a handler still held
    // there would write to this counter.
    std::atomic<int> destroyed{0};
    NodeRegistry registry;
    registry.RegisterExecutionHandler("Plugin", std::make_shared<CountingNodeType>(&destroyed));
    registry.RegisterNodeDefinition(MakeDefinition("Plugin"));

    std::shared_ptr<BaseNodeType> handler = registry.GetExecutionHandler("Plugin");
    std::shared_ptr<const NodeDefinition> definition = registry.GetNodeDefinition("Plugin");
    registry.UnregisterExecutionHandler("Plugin");
    registry.RegisterNodeDefinition(MakeDefinition("Plugin", "Replaced"));

    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(handler->Execute(NodeExecutionContext{}));
    // The run still sees the definition it looked up, not the one registered since with the
    // category "Replaced".
    EXPECT_EQ(definition->category, "Test");
    // This was the last reference. The count reaching 1 shows that the registry had already given
    // up its own.
    handler.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(NodeRegistry, AHandlerFromAFactoryIsMadeOnceOnFirstLookup)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeRegistry registry;
    g_FactoryCalls = 0;
    registry.RegisterExecutionHandlerFactory("Lazy", &MakeCountingNodeType);
    EXPECT_EQ(g_FactoryCalls, 0);
    const auto first = registry.GetExecutionHandler("Lazy");
    ASSERT_NE(first, nullptr);
    // Both ways of looking up share one instance, so the factory is not called again.
    EXPECT_EQ(registry.ResolveExecutionHandler("Lazy"), first);
    EXPECT_EQ(g_FactoryCalls, 1);

    // A handler registered later replaces it; a factory registered later replaces that.
    const auto explicitHandler = std::make_shared<CountingNodeType>();
    registry.RegisterExecutionHandler("Lazy", explicitHandler);
    EXPECT_EQ(registry.GetExecutionHandler("Lazy"), explicitHandler);
    registry.RegisterExecutionHandlerFactory("Lazy", &MakeCountingNodeType);
    // The new factory discards the explicit handler, and this lookup makes a fresh one, which
    // brings the count to 2.
    EXPECT_NE(registry.GetExecutionHandler("Lazy"), explicitHandler);
    EXPECT_EQ(g_FactoryCalls, 2);

    // Unregistering a type whose handler was never made drops its factory.
    registry.RegisterExecutionHandlerFactory("Never", &MakeCountingNodeType);
    registry.UnregisterExecutionHandler("Never");
    EXPECT_EQ(registry.GetExecutionHandler("Never"), nullptr);
    EXPECT_EQ(g_FactoryCalls, 2);
}

// Raised when a built-in definition is constructed, not when it is registered or looked up again.
std::atomic<int> g_BuiltinDefinitionsBuilt{0};

// The static lives in the function, so a definition is built on the first call and shared from
// then on. The template gives each index a function of its own, and with it a separate address to
// register and a separate static. Index 1 has the category "Later", the others "First".
template <int Index>
const std::shared_ptr<const NodeDefinition>& CountedBuiltinDefinition()
{
    static const std::shared_ptr<const NodeDefinition> definition = [] {
        ++g_BuiltinDefinitionsBuilt;
        return std::shared_ptr<const NodeDefinition>(
            MakeDefinition("Builtin" + std::to_string(Index), Index == 1 ? "Later" : "First"));
    }();
    return definition;
}

// A start registers every built-in type; a short run looks up only the few its flow holds.
TEST(NodeRegistry, ABuiltinDefinitionIsBuiltOnItsFirstLookupAndKeepsItsPlaces)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeRegistry registry;
    g_BuiltinDefinitionsBuilt = 0;
    registry.RegisterNodeDefinition(MakeDefinition("Custom", "Custom"));
    registry.RegisterBuiltinNodeDefinition("Builtin0", &CountedBuiltinDefinition<0>);
    registry.RegisterBuiltinNodeDefinition("Builtin1", &CountedBuiltinDefinition<1>);
    registry.RegisterBuiltinNodeDefinition("Builtin2", &CountedBuiltinDefinition<2>);
    registry.RegisterBuiltinNodeDefinition("Null", nullptr);
    registry.RegisterNodeDefinition(MakeDefinition("Other", "First"));
    EXPECT_EQ(g_BuiltinDefinitionsBuilt, 0);
    // Registering a null function is ignored, so the lookup finds no entry and calls nothing.
    EXPECT_EQ(registry.GetNodeDefinition("Null"), nullptr);

    const auto first = registry.GetNodeDefinition("Builtin0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, "Builtin0");
    EXPECT_EQ(registry.GetNodeDefinition("Builtin0"), first);
    EXPECT_EQ(g_BuiltinDefinitionsBuilt, 1);

    // Listing builds the rest; categories keep the order their types were registered in.
    EXPECT_EQ(TypeIds(registry.GetAllNodeDefinitions()),
              (std::vector<std::string>{"Builtin0", "Builtin1", "Builtin2", "Custom", "Other"}));
    EXPECT_EQ(g_BuiltinDefinitionsBuilt, 3);
    // Builtin1 was built long after "Other" was registered, and still "Later" takes its place from
    // the registration. "First" comes before it through Builtin0, and further types of that
    // category add no second entry.
    EXPECT_EQ(registry.GetCategories(), (std::vector<std::string>{"Custom", "First", "Later"}));
    EXPECT_EQ(TypeIds(registry.GetNodeDefinitionsByCategory("First")),
              (std::vector<std::string>{"Builtin0", "Builtin2", "Other"}));

    // A registered definition replaces a built-in one; unregistering removes either.
    registry.RegisterNodeDefinition(MakeDefinition("Builtin1", "Replaced"));
    EXPECT_EQ(registry.GetNodeDefinition("Builtin1")->category, "Replaced");
    registry.UnregisterNodeDefinition("Builtin2");
    EXPECT_EQ(registry.GetNodeDefinition("Builtin2"), nullptr);
}

TEST(NodeRegistry, ConcurrentRegistrationAndLookupDoNotRace)
{
    Logger::Instance().SetConsoleOutputForTesting(false);
    NodeRegistry registry;
    std::atomic<bool> stop{false};
    std::atomic<int> executed{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back([&] {
            while (!stop)
            {
                for (int i = 0; i < 8; ++i)
                {
                    const std::string typeId = "Type" + std::to_string(i);
                    // The shared pointer keeps the handler alive through Execute even if the main
                    // thread removes it meanwhile. A null result is normal, since types come and
                    // go.
                    if (auto handler = registry.GetExecutionHandler(typeId))
                    {
                        handler->Execute(NodeExecutionContext{});
                        ++executed;
                    }
                    if (auto definition = registry.GetNodeDefinition(typeId))
                    {
                        EXPECT_EQ(definition->type, typeId);
                    }
                }
                for (const auto& definition : registry.GetAllNodeDefinitions())
                {
                    EXPECT_FALSE(definition->name.empty());
                }
                // The results of these two calls are not used; they are made so that their reads
                // overlap with the writes of the main thread.
                registry.GetNodeDefinitionsByCategory("Test");
                registry.GetCategories();
            }
        });
    }

    // The 300 rounds cycle through eight types and five categories, so entries are replaced again
    // and again. Even rounds register a finished handler and odd rounds a factory, and after each
    // third round both sides of the type are removed again.
    for (int round = 0; round < 300; ++round)
    {
        const std::string typeId = "Type" + std::to_string(round % 8);
        registry.RegisterNodeDefinition(MakeDefinition(typeId, "Category" + std::to_string(round % 5)));
        if (round % 2 == 0)
            registry.RegisterExecutionHandler(typeId, std::make_shared<CountingNodeType>());
        else
            registry.RegisterExecutionHandlerFactory(typeId, &MakeCountingNodeType);
        if (round % 3 == 0)
        {
            registry.UnregisterExecutionHandler(typeId);
            registry.UnregisterNodeDefinition(typeId);
        }
    }
    // Set before the joins, because the readers loop until they see it and join would wait
    // forever.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    // Removal does not withdraw categories, so Category0 to Category4 are all present, each once,
    // however the threads interleaved.
    EXPECT_EQ(registry.GetCategories().size(), 5u);
}
