// Reading and writing flow.json.
#include "engine/Flow.h"

#include "core/AtomicFile.h"
#include "core/JsonNesting.h"
#include "core/JsonWriter.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/Utf8Text.h"
#include "engine/FlowFileLock.h"
#include "engine/RunSaves.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>
#include <variant>

using json = nlohmann::json;

namespace
{

// Numbers read into ids and counts: any JSON number or a boolean, fractions truncated toward
// zero. Out-of-range values are clamped instead of overflowing.
int32_t ReadInt(const json& value)
{
    if (value.is_number_float())
    {
        double number = std::trunc(value.get<double>());
        if (number <= std::numeric_limits<int32_t>::min())
            return std::numeric_limits<int32_t>::min();
        if (number >= std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(number);
    }
    if (value.is_number_unsigned())
    {
        uint64_t number = value.get<uint64_t>();
        return number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                                   : static_cast<int32_t>(number);
    }
    if (value.is_number_integer())
    {
        int64_t number = value.get<int64_t>();
        if (number < std::numeric_limits<int32_t>::min())
            return std::numeric_limits<int32_t>::min();
        if (number > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(number);
    }
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return static_cast<int32_t>(value.get<int64_t>()); // throws type_error for non-numbers
}

// Numbers beyond the single-precision range are clamped: infinity would be saved as null,
// which the next load refuses.
float ReadFloat(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    double number = value.get<double>(); // throws type_error for non-numbers
    return static_cast<float>(std::clamp(number, -static_cast<double>(std::numeric_limits<float>::max()),
                                         static_cast<double>(std::numeric_limits<float>::max())));
}

// Moves a string member out of the parsed document, or throws type_error when it is not one.
std::string TakeString(json& value) { return std::move(value.get_ref<std::string&>()); }

template <typename Apply>
void WithMember(json& object, std::string_view key, Apply apply)
{
    auto it = object.find(key);
    if (it != object.end())
        apply(*it);
}

// A plain member of a record in the file, read and written through one table.
template <class Record>
struct Field
{
    JsonName key;
    std::variant<int32_t Record::*, float Record::*, bool Record::*, std::string Record::*> member;
};

// The plain fields of each record type, in the order they are read, which decides the error
// reported for a file with several bad members; they are written in byte order of their keys.
template <class Record>
struct Fields;
template <>
struct Fields<FlowLink>
{
    static constexpr Field<FlowLink> kList[] = {{"id", &FlowLink::id},
                                                {"fromNode", &FlowLink::fromNode},
                                                {"fromPin", &FlowLink::fromPin},
                                                {"toNode", &FlowLink::toNode},
                                                {"toPin", &FlowLink::toPin}};
};
template <>
struct Fields<ExecutionHistoryEntry>
{
    using Entry = ExecutionHistoryEntry;
    static constexpr Field<Entry> kList[] = {
        {"timestamp", &Entry::timestamp},         {"triggerType", &Entry::triggerType},
        {"triggerNodeId", &Entry::triggerNodeId}, {"success", &Entry::success},
        {"nodeCount", &Entry::nodeCount},         {"errorMessage", &Entry::errorMessage}};
};
template <>
struct Fields<FlowMetadata>
{
    static constexpr Field<FlowMetadata> kList[] = {{"created", &FlowMetadata::created},
                                                    {"modified", &FlowMetadata::modified}};
};
template <>
struct Fields<FlowViewport>
{
    static constexpr Field<FlowViewport> kList[] = {
        {"panX", &FlowViewport::panX}, {"panY", &FlowViewport::panY}, {"zoom", &FlowViewport::zoom}};
};
// A node's own fields are read by hand; these are the members of its "position".
template <>
struct Fields<FlowNode>
{
    static constexpr Field<FlowNode> kList[] = {{"x", &FlowNode::x}, {"y", &FlowNode::y}};
};

void ReadValue(json& value, int32_t& field) { field = ReadInt(value); }
void ReadValue(json& value, float& field) { field = ReadFloat(value); }
void ReadValue(json& value, bool& field) { field = value.get<bool>(); } // throws type_error for non-booleans
void ReadValue(json& value, std::string& field) { field = TakeString(value); }

// Fills the record's fields from the members present; an object is expected.
template <class Record>
void ReadFields(json& object, Record& record)
{
    for (const Field<Record>& field : Fields<Record>::kList)
    {
        WithMember(object, field.key.Text(), [&](json& value) {
            std::visit([&](auto member) { ReadValue(value, record.*member); }, field.member);
        });
    }
}

std::string RenameOldTypeId(std::string type)
{
    if (type == "Text")
        return "String";
    if (type == "TextToJson")
        return "StringToJson";
    if (type == "IsTextValidJson")
        return "IsStringValidJson";
    return type;
}

FlowNode ReadNode(json& value)
{
    FlowNode node;
    if (!value.is_object())
        return node;
    WithMember(value, "id", [&](json& v) { node.id = ReadInt(v); });
    WithMember(value, "type", [&](json& v) { node.type = RenameOldTypeId(TakeString(v)); });
    WithMember(value, "position", [&](json& position) {
        if (position.is_object())
            ReadFields(position, node);
    });
    WithMember(value, "properties", [&](json& properties) {
        if (!properties.is_object())
            return;
        // Members arrive already in key order, so each insert lands at the end. Extracting each
        // member lets its key move over too; the parsed document is thrown away afterwards.
        json::object_t& members = properties.get_ref<json::object_t&>();
        while (!members.empty())
        {
            auto member = members.extract(members.begin());
            node.properties.emplace_hint(node.properties.end(), std::move(member.key()), TakeString(member.mapped()));
        }
    });
    return node;
}

// A record that is not an object reads as its defaults.
template <class Record>
Record ReadRecord(json& value)
{
    Record record;
    if (value.is_object())
        ReadFields(value, record);
    return record;
}

void ReadDocument(json& document, Flow& flow)
{
    if (!document.is_object())
        return;
    WithMember(document, "name", [&](json& v) { flow.name = TakeString(v); });
    WithMember(document, "version", [&](json& v) { flow.version = TakeString(v); });
    WithMember(document, "logLevel",
               [&](json& v) { flow.logLevel = Logger::LevelFromName(v.get_ref<std::string&>()); });
    WithMember(document, "nodes", [&](json& nodes) {
        if (!nodes.is_array())
            return;
        flow.nodes.reserve(nodes.size());
        for (json& node : nodes)
            flow.AddNode(ReadNode(node)); // moved in, so the property map is not copied
    });
    WithMember(document, "links", [&](json& links) {
        if (!links.is_array())
            return;
        flow.links.reserve(links.size());
        for (json& link : links)
            flow.AddLink(ReadRecord<FlowLink>(link));
    });
    WithMember(document, "metadata", [&](json& metadata) { flow.metadata = ReadRecord<FlowMetadata>(metadata); });
    WithMember(document, "viewport", [&](json& viewport) { flow.viewport = ReadRecord<FlowViewport>(viewport); });
    WithMember(document, "executionHistory", [&](json& history) {
        if (!history.is_array())
            return;
        flow.executionHistory.reserve(std::min(history.size(), Flow::kMaxHistoryEntries));
        for (json& entry : history)
            flow.AddHistoryEntry(ReadRecord<ExecutionHistoryEntry>(entry));
    });
}

void WriteValue(JsonWriter& w, int32_t value) { w.Int(value); }
void WriteValue(JsonWriter& w, float value) { w.Double(static_cast<double>(value)); }
void WriteValue(JsonWriter& w, bool value) { w.Bool(value); }
void WriteValue(JsonWriter& w, const std::string& value) { w.String(value); }

template <class Record>
void WriteRecord(JsonWriter& w, const Record& record)
{
    constexpr size_t kCount = std::size(Fields<Record>::kList);
    static const std::array<const Field<Record>*, kCount> byKey = [] {
        std::array<const Field<Record>*, kCount> sorted;
        for (size_t i = 0; i < kCount; ++i)
            sorted[i] = &Fields<Record>::kList[i];
        std::sort(sorted.begin(), sorted.end(),
                  [](const Field<Record>* a, const Field<Record>* b) { return a->key.Text() < b->key.Text(); });
        return sorted;
    }();
    w.BeginObject();
    for (const Field<Record>* field : byKey)
    {
        w.Key(field->key);
        std::visit([&](auto member) { WriteValue(w, record.*member); }, field->member);
    }
    w.EndObject();
}

void WriteNode(JsonWriter& w, const FlowNode& node)
{
    w.BeginObject();
    w.Key("id");
    w.Int(node.id);
    w.Key("position");
    WriteRecord(w, node);
    w.Key("properties");
    if (node.properties.empty())
    {
        w.Null(); // the file has always had null for a node without properties
    }
    else
    {
        w.BeginObject();
        for (const auto& [key, value] : node.properties)
        {
            w.Key(key);
            w.String(value);
        }
        w.EndObject();
    }
    w.Key("type");
    w.String(node.type);
    w.EndObject();
}

// The layout of nlohmann's dump with an indent of four and members in byte order of their keys,
// as the file has always been written.
std::string RenderFlow(const Flow& flow)
{
    std::string text;
    text.reserve(256 + flow.nodes.size() * 320 + flow.links.size() * 180 + flow.executionHistory.size() * 260);
    JsonWriter w(text, 4);
    w.BeginObject();
    w.Key("executionHistory");
    w.BeginArray();
    for (const ExecutionHistoryEntry& entry : flow.executionHistory)
        WriteRecord(w, entry);
    w.EndArray();
    w.Key("links");
    w.BeginArray();
    for (const FlowLink& link : flow.links)
        WriteRecord(w, link);
    w.EndArray();
    w.Key("logLevel");
    w.String(Logger::LevelName(flow.logLevel));
    w.Key("metadata");
    WriteRecord(w, flow.metadata);
    w.Key("name");
    w.String(flow.name);
    w.Key("nodes");
    w.BeginArray();
    for (const FlowNode& node : flow.nodes)
        WriteNode(w, node);
    w.EndArray();
    w.Key("version");
    w.String(flow.version);
    w.Key("viewport");
    WriteRecord(w, flow.viewport);
    w.EndObject();
    w.Flush();
    return text;
}

bool CreateParentDirectory(const std::string& path)
{
    const std::filesystem::path target(path);
    if (!target.has_parent_path())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec)
    {
        Logger::Instance().Error("Failed to create flow file: " + path + " (" + ec.message() + ")");
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<Flow> Flow::LoadFromFile(const std::string& path, bool logLoaded)
{
    // A FIFO would block the read forever and a device such as /dev/zero never ends; a directory
    // cannot be read at all. Each is a file that cannot be opened.
    std::string text;
    std::string reason;
    FileIdentity identity;
    if (!ReadRegularFile(path, kMaxFileBytes, text, &reason, nullptr, nullptr, &identity))
    {
        Logger::Instance().Error("Failed to open flow file: " + path + " (" + reason + ")");
        return nullptr;
    }

    auto flow = std::make_unique<Flow>();
    try
    {
        json document = ParseJsonWithinNesting(text); // strict; skips a leading byte-order mark
        text = std::string();
        ReadDocument(document, *flow);
    }
    catch (const json::exception& e)
    {
        Logger::Instance().Error(std::string("JSON parsing error: ") + e.what());
        return nullptr;
    }
    catch (const JsonNestingError& e)
    {
        Logger::Instance().Error(std::string("JSON parsing error: ") + e.what());
        return nullptr;
    }
    flow->directory = std::filesystem::path(path).parent_path().string();
    flow->file = path;
    flow->fileStamp = FlowFileStamp{identity, flow->ContentFingerprint()};
    if (logLoaded)
        Logger::Instance().Info("Loaded flow from " + path);
    return flow;
}

bool Flow::LoadsBackUnchanged() const
{
    if (logLevel < LogLevelError || logLevel > LogLevelDebug)
        return false;
    if (!IsValidUtf8(name) || !IsValidUtf8(version) || !IsValidUtf8(metadata.created) ||
        !IsValidUtf8(metadata.modified))
        return false;
    if (!std::isfinite(viewport.panX) || !std::isfinite(viewport.panY) || !std::isfinite(viewport.zoom))
        return false;
    // Loading adds every node and link again, so the next free ids follow the largest ids only.
    const auto after = [](int32_t next, int32_t id) {
        return id >= next ? (id < std::numeric_limits<int32_t>::max() ? id + 1 : id) : next;
    };
    int32_t nextNode = 1;
    int32_t nextLink = 1;
    for (const FlowNode& node : nodes)
    {
        if (RenameOldTypeId(node.type) != node.type || !IsValidUtf8(node.type) || !std::isfinite(node.x) ||
            !std::isfinite(node.y))
            return false;
        for (const auto& [key, value] : node.properties)
        {
            if (!IsValidUtf8(key) || !IsValidUtf8(value))
                return false;
        }
        nextNode = after(nextNode, node.id);
    }
    for (const FlowLink& link : links)
    {
        if (!IsValidUtf8(link.fromPin) || !IsValidUtf8(link.toPin))
            return false;
        nextLink = after(nextLink, link.id);
    }
    if (nextNode != nextNodeId || nextLink != nextLinkId || executionHistory.size() > kMaxHistoryEntries)
        return false;
    return std::all_of(executionHistory.begin(), executionHistory.end(), [](const ExecutionHistoryEntry& entry) {
        return IsValidUtf8(entry.timestamp) && IsValidUtf8(entry.triggerType) && IsValidUtf8(entry.errorMessage);
    });
}

bool Flow::SaveToFile(Flow* flow, const std::string& path)
{
    if (!flow)
        return false;
    // The directory must exist before it can be locked.
    if (!CreateParentDirectory(path))
        return false;
    FlowFileLock lock(path);
    return SaveToFileLocked(flow, path);
}

bool Flow::SaveToFileLocked(Flow* flow, const std::string& path, FileWrite write,
                            const std::function<bool()>& beforeReplace)
{
    if (!flow)
        return false;

    std::string text;
    try
    {
        flow->UpdateModifiedTime();
        // Node outputs carry outside text; a stray invalid byte is replaced, never a failed save.
        text = RenderFlow(*flow);
    }
    catch (const json::exception& e)
    {
        Logger::Instance().Error(std::string("JSON serialization error: ") + e.what());
        return false;
    }

    if (!CreateParentDirectory(path))
        return false;
    const std::filesystem::path target(path);
    // A flow.json that is a symbolic link is saved into the file it points to, and stays a link.
    std::string reason;
    FileIdentity written;
    AtomicWriteOptions options;
    options.beforeReplace = beforeReplace;
    const bool saved = write == FileWrite::RunEnd ? RunSaves::Save(path, text, &reason, &written, beforeReplace)
                                                  : WriteFileAtomically(target, text, &reason, &written, options);
    if (!saved)
    {
        Logger::Instance().Error("Failed to create flow file: " + path + " (" + reason + ")");
        return false;
    }
    flow->directory = target.parent_path().string();
    flow->file = path;
    flow->fileStamp = FlowFileStamp{written, flow->ContentFingerprint()};
    Logger::Instance().Info("Saved flow to " + path);
    return true;
}
