// Reading and writing flow.json.
#include "engine/Flow.h"

#include "core/AtomicFile.h"
#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "engine/FlowFileLock.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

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
        return number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                   ? std::numeric_limits<int32_t>::max()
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
std::string TakeString(json& value)
{
    return std::move(value.get_ref<std::string&>());
}

template <typename Apply>
void WithMember(json& object, const char* key, Apply apply)
{
    auto it = object.find(key);
    if (it != object.end())
        apply(*it);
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
        if (!position.is_object())
            return;
        WithMember(position, "x", [&](json& v) { node.x = ReadFloat(v); });
        WithMember(position, "y", [&](json& v) { node.y = ReadFloat(v); });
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

FlowLink ReadLink(json& value)
{
    FlowLink link;
    if (!value.is_object())
        return link;
    WithMember(value, "id", [&](json& v) { link.id = ReadInt(v); });
    WithMember(value, "fromNode", [&](json& v) { link.fromNode = ReadInt(v); });
    WithMember(value, "fromPin", [&](json& v) { link.fromPin = TakeString(v); });
    WithMember(value, "toNode", [&](json& v) { link.toNode = ReadInt(v); });
    WithMember(value, "toPin", [&](json& v) { link.toPin = TakeString(v); });
    return link;
}

ExecutionHistoryEntry ReadHistoryEntry(json& value)
{
    ExecutionHistoryEntry entry;
    if (!value.is_object())
        return entry;
    WithMember(value, "timestamp", [&](json& v) { entry.timestamp = TakeString(v); });
    WithMember(value, "triggerType", [&](json& v) { entry.triggerType = TakeString(v); });
    WithMember(value, "triggerNodeId", [&](json& v) { entry.triggerNodeId = ReadInt(v); });
    WithMember(value, "success", [&](json& v) { entry.success = v.get<bool>(); });
    WithMember(value, "nodeCount", [&](json& v) { entry.nodeCount = ReadInt(v); });
    WithMember(value, "errorMessage", [&](json& v) { entry.errorMessage = TakeString(v); });
    return entry;
}

void ReadDocument(json& document, Flow& flow)
{
    if (!document.is_object())
        return;
    WithMember(document, "name", [&](json& v) { flow.name = TakeString(v); });
    WithMember(document, "version", [&](json& v) { flow.version = TakeString(v); });
    WithMember(document, "logLevel", [&](json& v) { flow.logLevel = Logger::LevelFromName(v.get_ref<std::string&>()); });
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
            flow.AddLink(ReadLink(link));
    });
    WithMember(document, "metadata", [&](json& metadata) {
        flow.metadata = FlowMetadata{};
        if (!metadata.is_object())
            return;
        WithMember(metadata, "created", [&](json& v) { flow.metadata.created = TakeString(v); });
        WithMember(metadata, "modified", [&](json& v) { flow.metadata.modified = TakeString(v); });
    });
    WithMember(document, "viewport", [&](json& viewport) {
        flow.viewport = FlowViewport{};
        if (!viewport.is_object())
            return;
        WithMember(viewport, "panX", [&](json& v) { flow.viewport.panX = ReadFloat(v); });
        WithMember(viewport, "panY", [&](json& v) { flow.viewport.panY = ReadFloat(v); });
        WithMember(viewport, "zoom", [&](json& v) { flow.viewport.zoom = ReadFloat(v); });
    });
    WithMember(document, "executionHistory", [&](json& history) {
        if (!history.is_array())
            return;
        for (json& entry : history)
            flow.AddHistoryEntry(ReadHistoryEntry(entry));
    });
}

// Writes flow.json text directly, in exactly the form of the JSON library's dump with an indent
// of four: building a whole document tree first made saving large flows several times slower.
class FlowJsonWriter
{
public:
    explicit FlowJsonWriter(std::string& out) : m_Out(out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // Starts a member or an element: separator, line break and indentation.
    void Key(std::string_view key)
    {
        Element();
        String(key);
        m_Out += ": ";
    }
    void Element()
    {
        if (!m_FirstInContainer)
            m_Out += ',';
        NewLine();
        m_FirstInContainer = false;
    }

    void String(std::string_view text)
    {
        if (!NeedsEscaping(text))
        {
            m_Out += '"';
            m_Out += text;
            m_Out += '"';
            return;
        }
        // Escapes and invalid UTF-8 are rare; leave them to the library so the text is the same.
        m_Out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    void Int(int32_t value)
    {
        char digits[16];
        auto result = std::to_chars(digits, digits + sizeof(digits), value);
        m_Out.append(digits, result.ptr);
    }
    // The library's own shortest round-trip form, as its dump writes a double; non-finite is null.
    void Float(float value)
    {
        double number = static_cast<double>(value);
        if (!std::isfinite(number))
        {
            Null();
            return;
        }
        char digits[64];
        char* end = nlohmann::detail::to_chars(digits, digits + sizeof(digits), number);
        m_Out.append(digits, end);
    }
    void Bool(bool value) { m_Out += value ? "true" : "false"; }
    void Null() { m_Out += "null"; }

private:
    void Open(char bracket)
    {
        m_Out += bracket;
        ++m_Depth;
        m_FirstInContainer = true;
    }
    void Close(char bracket)
    {
        --m_Depth;
        if (!m_FirstInContainer)
            NewLine();
        m_Out += bracket;
        m_FirstInContainer = false;
    }

    // A line break and the indentation in one append; this runs for every member written.
    void NewLine()
    {
        static const std::string kIndent = "\n" + std::string(64, ' ');
        size_t length = 1 + static_cast<size_t>(m_Depth) * 4;
        if (length <= kIndent.size())
        {
            m_Out.append(kIndent.data(), length);
            return;
        }
        m_Out += '\n';
        m_Out.append(length - 1, ' ');
    }

    // True for text that holds a quote, backslash, control character or anything not plain ASCII
    // that is not well-formed UTF-8.
    static bool NeedsEscaping(std::string_view text)
    {
        size_t i = 0;
        while (i < text.size())
        {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x80)
            {
                if (c < 0x20 || c == '"' || c == '\\')
                    return true;
                ++i;
                continue;
            }
            size_t length = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
            if (length == 0 || i + length > text.size())
                return true;
            unsigned char second = static_cast<unsigned char>(text[i + 1]);
            unsigned char low = 0x80, high = 0xBF;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
            else if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
            if (second < low || second > high)
                return true;
            for (size_t k = 2; k < length; ++k)
            {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                if (next < 0x80 || next > 0xBF)
                    return true;
            }
            i += length;
        }
        return false;
    }

    std::string& m_Out;
    int m_Depth = 0;
    bool m_FirstInContainer = true;
};

void WriteNode(FlowJsonWriter& w, const FlowNode& node)
{
    w.Element();
    w.BeginObject();
    w.Key("id");
    w.Int(node.id);
    w.Key("position");
    w.BeginObject();
    w.Key("x");
    w.Float(node.x);
    w.Key("y");
    w.Float(node.y);
    w.EndObject();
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

void WriteLink(FlowJsonWriter& w, const FlowLink& link)
{
    w.Element();
    w.BeginObject();
    w.Key("fromNode");
    w.Int(link.fromNode);
    w.Key("fromPin");
    w.String(link.fromPin);
    w.Key("id");
    w.Int(link.id);
    w.Key("toNode");
    w.Int(link.toNode);
    w.Key("toPin");
    w.String(link.toPin);
    w.EndObject();
}

void WriteHistoryEntry(FlowJsonWriter& w, const ExecutionHistoryEntry& entry)
{
    w.Element();
    w.BeginObject();
    w.Key("errorMessage");
    w.String(entry.errorMessage);
    w.Key("nodeCount");
    w.Int(entry.nodeCount);
    w.Key("success");
    w.Bool(entry.success);
    w.Key("timestamp");
    w.String(entry.timestamp);
    w.Key("triggerNodeId");
    w.Int(entry.triggerNodeId);
    w.Key("triggerType");
    w.String(entry.triggerType);
    w.EndObject();
}

// Members in byte order of their keys, as the file has always been written.
std::string RenderFlow(const Flow& flow)
{
    std::string text;
    text.reserve(256 + flow.nodes.size() * 320 + flow.links.size() * 180 + flow.executionHistory.size() * 260);
    FlowJsonWriter w(text);
    w.BeginObject();
    w.Key("executionHistory");
    w.BeginArray();
    for (const ExecutionHistoryEntry& entry : flow.executionHistory)
        WriteHistoryEntry(w, entry);
    w.EndArray();
    w.Key("links");
    w.BeginArray();
    for (const FlowLink& link : flow.links)
        WriteLink(w, link);
    w.EndArray();
    w.Key("logLevel");
    w.String(Logger::LevelName(flow.logLevel));
    w.Key("metadata");
    w.BeginObject();
    w.Key("created");
    w.String(flow.metadata.created);
    w.Key("modified");
    w.String(flow.metadata.modified);
    w.EndObject();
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
    w.BeginObject();
    w.Key("panX");
    w.Float(flow.viewport.panX);
    w.Key("panY");
    w.Float(flow.viewport.panY);
    w.Key("zoom");
    w.Float(flow.viewport.zoom);
    w.EndObject();
    w.EndObject();
    return text;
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

bool Flow::SaveToFile(Flow* flow, const std::string& path)
{
    if (!flow)
        return false;
    // The directory must exist before it can be locked.
    std::filesystem::path target(path);
    if (target.has_parent_path())
    {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
        {
            Logger::Instance().Error("Failed to create flow file: " + path + " (" + ec.message() + ")");
            return false;
        }
    }
    FlowFileLock lock(path);
    return SaveToFileLocked(flow, path);
}

bool Flow::SaveToFileLocked(Flow* flow, const std::string& path)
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

    std::filesystem::path target(path);
    if (target.has_parent_path())
    {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
        {
            Logger::Instance().Error("Failed to create flow file: " + path + " (" + ec.message() + ")");
            return false;
        }
    }
    // A flow.json that is a symbolic link is saved into the file it points to, and stays a link.
    std::string reason;
    FileIdentity written;
    if (!WriteFileAtomically(target, text, &reason, &written))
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
