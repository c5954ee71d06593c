/*
 * Implements loop nodes that step through a collection held in JSON, one element per execution.
 * The first execution parses the input and stores a record in the session state; later ones read
 * the element at the record's position, write it to the outputs and advance the position.
 * CollectionLoopNodeType owns this sequence, while the concrete types supply PrepareCollection,
 * which moves their data into the record, and WriteElement, which reads one element back. The two
 * must agree on the record's field names. Problems travel as texts, where an empty string means
 * success.
 */
#include "nodes/data/CollectionLoopNodeTypes.h"

#include "core/Logger.h"
#include "core/TextCase.h"
#include "engine/NodeExecutionContext.h"
#include "engine/NodeValues.h"
#include "engine/SessionKeys.h"
#include "engine/SessionState.h"
#include "nodes/data/LoopNodeTypes.h"

namespace
{
// A collection loop's definition from its type, name, category, inputs, element outputs and
// colour: the position outputs and the loop's execution pins are the family's.
NodeDefinition CollectionLoopDefinition(NodeDefinition definition)
{
    const std::initializer_list<PinDefinition> position = {
        {"Index", "integer"}, {"IsFirst", "boolean"}, {"IsLast", "boolean"}};
    // Appended after the type's own outputs, so LoopJsonObject has Key, Value, Index, IsFirst and
    // IsLast in that order.
    definition.outputs.insert(definition.outputs.end(), position);
    return LoopNodeType::LoopDefinition(std::move(definition));
}

// A record position or size, or -1 when the record holds something else there.
int64_t RecordCount(const nlohmann::json& record, const char* field)
{
    const auto it = record.find(field);
    // Accepts signed and unsigned integers alike, as the size is stored from a size_t. A missing
    // field, a text or a fraction gives -1, which ExecuteLoop treats as a broken record.
    return it != record.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

// Element texts: a JSON string as its plain text, anything else as compact JSON.
std::string PlainText(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : CompactJson(value);
}

// Walks a path of member names joined by "." down from the parsed value: a "." at the end adds
// no segment, one at the start or two in a row name the member "". Array elements cannot be
// addressed. Null when a step finds no object or no such member.
nlohmann::json* WalkPath(nlohmann::json& root, const std::string& path)
{
    std::vector<std::string> segments;
    // "a.b." gives "a" and "b", while "a..b" gives "a", "" and "b". An empty path skips the loop,
    // leaves no segments and so selects the root itself.
    for (size_t start = 0; !path.empty();)
    {
        const size_t dot = path.find('.', start);
        if (dot == std::string::npos)
        {
            if (start < path.size())
                segments.push_back(path.substr(start));
            break;
        }
        segments.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    // Walks by pointer into the caller's value, so that the caller can move the found part out
    // without copying it. The result is valid only as long as root is.
    nlohmann::json* current = &root;
    for (const std::string& segment : segments)
    {
        if (!current->is_object())
            return nullptr;
        const auto member = current->find(segment);
        if (member == current->end())
            return nullptr;
        current = &*member;
    }
    return current;
}
} // namespace

CollectionLoopNodeType::CollectionLoopNodeType(NodeDefinition definition, const char* positionField, const char* noun)
    : LoopNodeType(std::move(definition)), m_PositionField(positionField), m_Noun(noun)
{
    // Set in the body because it reads the definition the base class has just taken over.
    // "LoopJsonArray" becomes "loopjsonarray".
    m_KeyPrefix = ToLowerAscii(GetDefinition().type);
}

// The key is made from both type and node id, so that two loop nodes in one session keep separate
// records. Start, ExecuteLoop and HasMoreIterations must all go through it to find the same
// record.
std::string CollectionLoopNodeType::StateKey(int32_t nodeId) const
{
    return NodeStateKey(m_KeyPrefix, nodeId, "_state");
}

// By default there is nothing more to check; a type with further required inputs overrides this
// and returns the problem's text.
std::string CollectionLoopNodeType::CheckInputs(const NodeExecutionContext&) const { return std::string(); }

// Checks run from cheap to costly: the inputs first, then the parsing, then the search for the
// collection. The record is stored only when all have passed, so a failing start never leaves a
// half-built one behind.
bool CollectionLoopNodeType::Start(const NodeExecutionContext& context, const std::string& key) const
{
    const std::string data = context.GetInput("Data", "");
    if (data.empty())
        return FailNode(context, GetDefinition().type + ": Data is required");
    const std::string inputProblem = CheckInputs(context);
    if (!inputProblem.empty())
        return FailNode(context, GetDefinition().type + ": " + inputProblem);
    nlohmann::json parsed;
    std::string error;
    // Parse errors include a number beyond a double's range, and nesting beyond the engine's limit.
    if (!ParseJsonText(data, parsed, error))
        return FailNode(context, GetDefinition().type + ": Invalid JSON: " + error);

    nlohmann::json record = nlohmann::json::object();
    size_t size = 0;
    // Fills the record with the type's own fields and sets size. The parsed value is handed over
    // for good and must not be read afterwards.
    const std::string problem = PrepareCollection(context, std::move(parsed), record, size);
    if (!problem.empty())
        return FailNode(context, GetDefinition().type + ": " + problem);
    // Written after the type's own fields, so a field that PrepareCollection gave one of these
    // names would be overwritten. An empty collection is stored as iterating with size 0, and
    // ExecuteLoop completes it in the same execution.
    record["mode"] = "iterating";
    record[m_PositionField] = 0;
    record["size"] = size;
    context.sessionState->SetJson(key, std::move(record));
    Logger::Instance().LogFlow(LogLevelDebug,
                               GetDefinition().type + ": Initialized loop with " + std::to_string(size) + " " + m_Noun);
    return true;
}

// Each execution handles one element, and one more ends the loop. With two elements, the start
// writes element 0 and sets the position to 1, the next writes element 1 and sets it to 2, and the
// third finds 2 >= 2, marks the record complete and writes no outputs. An execution after that
// fails, because the record is no longer iterating.
bool CollectionLoopNodeType::ExecuteLoop(const NodeExecutionContext& context, LoopEntry entry)
{
    const std::string key = StateKey(context.node->id);
    // Only a start builds a new record, replacing any under the same key; other entries go on with
    // the stored one.
    if (entry == LoopEntry::Start && !Start(context, key))
        return false;

    // The record is read and advanced where it is kept: a copy would copy the whole collection.
    nlohmann::json* record = context.sessionState->FindJson(key);
    const std::string& type = GetDefinition().type;
    if (!IsIteratingRecord(record) || record->empty())
        return FailNode(context, type + ": Loop state not found or completed");
    const int64_t index = RecordCount(*record, m_PositionField);
    const int64_t size = RecordCount(*record, "size");
    if (index < 0 || size < 0)
        return FailNode(context, type + ": Loop state not found or completed");

    Logger& logger = Logger::Instance();
    if (index >= size)
    {
        (*record)["mode"] = "complete";
        logger.LogFlow(LogLevelDebug, type + ": Loop completed");
        return true;
    }
    // WriteElement runs before the position advances, so a failure leaves the record where it was.
    try
    {
        WriteElement(context, *record, static_cast<size_t>(index));
    }
    catch (const nlohmann::json::exception&)
    {
        // Only a record that something else replaced lacks the element it announces.
        return FailNode(context, type + ": Loop state not found or completed");
    }
    OutputInteger(context, "Index", index);
    OutputBoolean(context, "IsFirst", index == 0);
    // With three elements this holds at index 2, as 2 + 1 = 3. A single element is both first and
    // last.
    OutputBoolean(context, "IsLast", index + 1 == size);
    (*record)[m_PositionField] = index + 1;
    // Checked here so that the message is not put together for each element when debug logging is
    // off.
    if (logger.GetLevel() >= LogLevelDebug)
        logger.LogFlow(LogLevelDebug, type + ": Iteration " + std::to_string(index) + " of " + std::to_string(size));
    return true;
}

// Looks at the mode and not at the position, so it stays true after the last element until the
// closing execution has marked the record complete.
bool CollectionLoopNodeType::HasMoreIterations(const SessionState& sessionState, int32_t nodeId) const
{
    return IsIteratingRecord(sessionState.FindJson(StateKey(nodeId)));
}

NodeDefinition LoopJsonArrayNodeType::Definition()
{
    return CollectionLoopDefinition({.type = "LoopJsonArray",
                                     .name = "Loop JSON Array",
                                     .category = "JSON",
                                     .inputs = {{"Data", "json"}, {"ArrayPath", "string"}},
                                     .outputs = {{"Value", "any"}},
                                     .color = {200, 200, 150}});
}

NodeDefinition LoopYamlArrayNodeType::Definition()
{
    // The Data pin is JSON here as well: Start parses JSON text for every collection loop, so YAML
    // has to be converted before it gets here.
    return CollectionLoopDefinition({.type = "LoopYamlArray",
                                     .name = "Loop YAML Array",
                                     .category = "YAML",
                                     .inputs = {{"Data", "json"}, {"ArrayPath", "string"}},
                                     .outputs = {{"Value", "any"}},
                                     .color = {200, 200, 100}});
}

// With {"a":{"items":[1,2]}} and the path "a.items", the record receives [1,2] and size becomes 2.
// Without a path the data itself must be the array.
std::string JsonArrayLoopNodeType::PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data,
                                                     nlohmann::json& record, size_t& size) const
{
    const std::string path = context.GetInput("ArrayPath", "");
    nlohmann::json* array = WalkPath(data, path);
    if (!array)
        return "Path not found: " + path;
    if (!array->is_array())
        return "Data must be an array";
    // Read before the move, which leaves the source without its elements.
    size = array->size();
    record["array"] = std::move(*array);
    return std::string();
}

void JsonArrayLoopNodeType::WriteElement(const NodeExecutionContext& context, const nlohmann::json& record,
                                         size_t index) const
{
    // The element goes out as JSON, so a text keeps its quotes, unlike the INI values that pass
    // through PlainText.
    context.SetOutput("Value", CompactJson(record.at("array").at(index)));
}

NodeDefinition LoopJsonObjectNodeType::Definition()
{
    return CollectionLoopDefinition({.type = "LoopJsonObject",
                                     .name = "Loop JSON Object",
                                     .category = "JSON",
                                     .inputs = {{"Data", "json"}, {"ObjectPath", "string"}},
                                     .outputs = {{"Key", "string"}, {"Value", "any"}},
                                     .color = {200, 200, 150}});
}

// Members have no position of their own, so their names are listed in an array that the loop can
// index. nlohmann::json sorts object members by name, so {"b":1,"a":2} yields "a" first.
std::string LoopJsonObjectNodeType::PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data,
                                                      nlohmann::json& record, size_t& size) const
{
    const std::string path = context.GetInput("ObjectPath", "");
    nlohmann::json* object = WalkPath(data, path);
    if (!object)
        return "Path not found: " + path;
    if (!object->is_object())
        return "Data must be an object";
    nlohmann::json keys = nlohmann::json::array();
    for (auto it = object->begin(); it != object->end(); ++it)
        keys.push_back(it.key());
    size = keys.size();
    record["keys"] = std::move(keys);
    record["object"] = std::move(*object);
    return std::string();
}

void LoopJsonObjectNodeType::WriteElement(const NodeExecutionContext& context, const nlohmann::json& record,
                                          size_t index) const
{
    // Both parts are read before either output is set, so a lookup that throws leaves neither
    // written.
    const std::string& key = record.at("keys").at(index).get_ref<const std::string&>();
    const std::string value = CompactJson(record.at("object").at(key));
    context.SetOutput("Key", key);
    context.SetOutput("Value", value);
}

NodeDefinition LoopCsvEntriesNodeType::Definition()
{
    return CollectionLoopDefinition({.type = "LoopCsvEntries",
                                     .name = "Loop CSV Entries",
                                     .category = "CSV",
                                     .inputs = {{"Data", "json"}},
                                     .outputs = {{"Row", "json"}},
                                     .color = {100, 200, 150}});
}

// Only the "rows" array is kept; other members of the data are dropped with it. An empty array is
// accepted and gives a loop without elements.
std::string LoopCsvEntriesNodeType::PrepareCollection(const NodeExecutionContext&, nlohmann::json&& data,
                                                      nlohmann::json& record, size_t& size) const
{
    if (!data.is_object())
        return "Data must contain 'rows' array";
    const auto rows = data.find("rows");
    if (rows == data.end() || !rows->is_array())
        return "Data must contain 'rows' array";
    size = rows->size();
    record["rows"] = std::move(*rows);
    return std::string();
}

void LoopCsvEntriesNodeType::WriteElement(const NodeExecutionContext& context, const nlohmann::json& record,
                                          size_t index) const
{
    context.SetOutput("Row", CompactJson(record.at("rows").at(index)));
}

NodeDefinition LoopIniCategoriesNodeType::Definition()
{
    return CollectionLoopDefinition({.type = "LoopIniCategories",
                                     .name = "Loop INI Categories",
                                     .category = "INI",
                                     .inputs = {{"Data", "json"}},
                                     .outputs = {{"Category", "string"}},
                                     .color = {200, 150, 100}});
}

// Every top-level name counts as a category, whatever its value is. Only the names are stored, as
// the values are not needed for the output.
std::string LoopIniCategoriesNodeType::PrepareCollection(const NodeExecutionContext&, nlohmann::json&& data,
                                                         nlohmann::json& record, size_t& size) const
{
    if (!data.is_object())
        return "Data must be an object";
    nlohmann::json categories = nlohmann::json::array();
    for (auto it = data.begin(); it != data.end(); ++it)
        categories.push_back(it.key());
    size = categories.size();
    record["categories"] = std::move(categories);
    return std::string();
}

void LoopIniCategoriesNodeType::WriteElement(const NodeExecutionContext& context, const nlohmann::json& record,
                                             size_t index) const
{
    context.SetOutput("Category", record.at("categories").at(index).get<std::string>());
}

NodeDefinition LoopIniKeyValueNodeType::Definition()
{
    return CollectionLoopDefinition({.type = "LoopIniKeyValue",
                                     .name = "Loop INI Key-Value",
                                     .category = "INI",
                                     .inputs = {{"Data", "json"}, {"Category", "string"}},
                                     .outputs = {{"Key", "string"}, {"Value", "string"}},
                                     .color = {200, 150, 100}});
}

// Called before the data is parsed, so a missing category is reported even when the JSON is
// invalid too.
std::string LoopIniKeyValueNodeType::CheckInputs(const NodeExecutionContext& context) const
{
    return context.GetInput("Category", "").empty() ? "Category is required" : std::string();
}

// Keeps the category's name in the record, so later executions stay with the category chosen at
// the start even if the input changes meanwhile.
std::string LoopIniKeyValueNodeType::PrepareCollection(const NodeExecutionContext& context, nlohmann::json&& data,
                                                       nlohmann::json& record, size_t& size) const
{
    const std::string category = context.GetInput("Category", "");
    if (!data.is_object())
        return "Category not found in data";
    const auto section = data.find(category);
    if (section == data.end() || !section->is_object())
        return "Category not found in data";
    nlohmann::json keys = nlohmann::json::array();
    for (auto it = section->begin(); it != section->end(); ++it)
        keys.push_back(it.key());
    size = keys.size();
    record["keys"] = std::move(keys);
    record["category"] = category;
    // Moved last, because section points into data and is still needed while the keys are
    // collected.
    record["data"] = std::move(data);
    return std::string();
}

void LoopIniKeyValueNodeType::WriteElement(const NodeExecutionContext& context, const nlohmann::json& record,
                                           size_t index) const
{
    const std::string& key = record.at("keys").at(index).get_ref<const std::string&>();
    // Finds the section by the stored name on each execution, as a reference and without copying
    // it.
    const nlohmann::json& section = record.at("data").at(record.at("category").get<std::string>());
    // INI data holds strings; a value of another kind, from JSON made elsewhere, is written as JSON.
    const std::string value = PlainText(section.at(key));
    context.SetOutput("Key", key);
    context.SetOutput("Value", value);
}

// Sets category and colour for flow control loops, overwriting whatever the caller put there; the
// other fields pass through to LoopDefinition.
NodeDefinition FlowControlLoopDefinition(NodeDefinition definition)
{
    definition.category = "Flow Control";
    definition.color = {150, 100, 200};
    return LoopNodeType::LoopDefinition(std::move(definition));
}

// Null, a value that is not an object and a missing mode all count as not iterating, so callers
// can pass a lookup's result directly. The string test has to come before get_ref, which throws on
// another kind.
bool IsIteratingRecord(const nlohmann::json* record)
{
    if (!record || !record->is_object())
        return false;
    const auto mode = record->find("mode");
    return mode != record->end() && mode->is_string() && mode->get_ref<const std::string&>() == "iterating";
}
