#include "core/JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/Utf8Text.h"

using json = nlohmann::json;

namespace
{
enum ByteKind : unsigned char
{
    kCopied,   // written as it is
    kEscaped,  // quote, backslash and control characters
    kSequence, // the lead of a multi-byte sequence, or a stray byte: checked for UTF-8
};

constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int byte = 0; byte < 0x20; ++byte)
        kinds[byte] = kEscaped;
    kinds['"'] = kEscaped;
    kinds['\\'] = kEscaped;
    for (int byte = 0x80; byte < 0x100; ++byte)
        kinds[byte] = kSequence;
    return kinds;
}();

// Whether any of eight bytes asks for a closer look: a control character, a quote, a backslash or
// a byte of a multi-byte sequence.
inline bool NeedsLook(uint64_t bytes)
{
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    const auto hasZeroByte = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
    // With no high bit set, a byte below 0x20 is one that borrows when 0x20 is taken from it.
    return (bytes & kHighs) != 0 || ((bytes - kOnes * 0x20) & ~bytes & kHighs) != 0 ||
           hasZeroByte(bytes ^ (kOnes * '"')) || hasZeroByte(bytes ^ (kOnes * '\\'));
}

uint64_t Load8(const char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

uint64_t Load4(const char* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether the text is plain printable ASCII without a quote or backslash, read a word at a time
// (the last words overlapping the ones before) since nearly every text is.
bool IsPlainAscii(std::string_view text)
{
    const char* bytes = text.data();
    const size_t size = text.size();
    if (size >= 8)
    {
        for (size_t i = 0; i + 8 <= size; i += 8)
        {
            if (NeedsLook(Load8(bytes + i)))
                return false;
        }
        return !NeedsLook(Load8(bytes + size - 8));
    }
    if (size >= 4)
        return !NeedsLook(Load4(bytes) | Load4(bytes + size - 4) << 32);
    for (size_t i = 0; i < size; ++i)
    {
        if (kByteKinds[static_cast<unsigned char>(bytes[i])] != kCopied)
            return false;
    }
    return true;
}

// Whether the text stands between the quotes as it is: well-formed UTF-8 with nothing to escape.
bool IsVerbatim(std::string_view text)
{
    if (IsPlainAscii(text))
        return true;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char kind = kByteKinds[static_cast<unsigned char>(text[i])];
        if (kind == kCopied)
        {
            ++i;
            continue;
        }
        if (kind == kEscaped)
            return false;
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void AppendEscape(std::string& out, unsigned char byte)
{
    switch (byte)
    {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\t':
        out += "\\t";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\r':
        out += "\\r";
        break;
    default:
    {
        static const char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(escape, sizeof escape);
    }
    }
}

// A text that is not verbatim: with escapes, or, holding bytes that are not UTF-8, as the library
// writes it, which keeps its exact treatment of each bad sequence (or its error).
void AppendEscaped(std::string& out, std::string_view text, bool replaceInvalid)
{
    if (!IsValidUtf8(text))
    {
        out +=
            json(std::string(text))
                .dump(-1, ' ', false, replaceInvalid ? json::error_handler_t::replace : json::error_handler_t::strict);
        return;
    }
    out.push_back('"');
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (kByteKinds[byte] != kEscaped)
            continue;
        out.append(text.data() + copied, i - copied);
        AppendEscape(out, byte);
        copied = i + 1;
    }
    out.append(text.data() + copied, text.size() - copied);
    out.push_back('"');
}

// Room for any number's text.
constexpr size_t kNumberBytes = 64;

// Writes a double's text to digits (kNumberBytes of room); returns its end.
char* DoubleText(char* digits, double value)
{
    if (!std::isfinite(value))
        return std::copy_n("null", 4, digits);
    return nlohmann::detail::to_chars(digits, digits + kNumberBytes, value);
}
} // namespace

void AppendJsonString(std::string& out, std::string_view text, bool replaceInvalid)
{
    if (!IsVerbatim(text))
    {
        AppendEscaped(out, text, replaceInvalid);
        return;
    }
    out.push_back('"');
    out.append(text);
    out.push_back('"');
}

void AppendJsonNumber(std::string& out, double value)
{
    char digits[kNumberBytes];
    out.append(digits, DoubleText(digits, value));
}

namespace
{
// Texts up to this length are gathered in the buffer; longer ones are appended as they are.
constexpr size_t kShortText = 1024;

// Copies the bytes to the cursor: a short run as two overlapping copies of a fixed length, which
// need no call and no loop.
inline char8_t* Copy(char8_t* at, std::string_view bytes)
{
    const size_t size = bytes.size();
    const char* from = bytes.data();
    if (size > 16)
        std::memcpy(at, from, size);
    else if (size >= 8)
    {
        std::memcpy(at, from, 8);
        std::memcpy(at + size - 8, from + size - 8, 8);
    }
    else if (size >= 4)
    {
        std::memcpy(at, from, 4);
        std::memcpy(at + size - 4, from + size - 4, 4);
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
            at[i] = static_cast<char8_t>(from[i]);
    }
    return at + size;
}
} // namespace

JsonWriter::JsonWriter(std::string& out, int indent)
    : m_Out(out), m_Indent(indent), m_Capacity(4096), m_Buffer(std::make_unique_for_overwrite<char8_t[]>(m_Capacity))
{
}

void JsonWriter::Key(JsonName name)
{
    const std::string_view text = name.Text();
    Cursor at = BeginValue(text.size() + 4);
    *at++ = u8'"';
    at = Copy(at, text);
    *at++ = u8'"';
    Commit(EndKey(at));
}

void JsonWriter::DataKey(std::string_view name) { Commit(EndKey(Ensure(PutString(BeginValue(0), name), 2))); }

// The next value follows without a separator.
JsonWriter::Cursor JsonWriter::EndKey(Cursor at)
{
    *at++ = u8':';
    if (m_Indent >= 0)
        *at++ = u8' ';
    m_AfterKey = true;
    return at;
}

void JsonWriter::String(std::string_view text) { Commit(PutString(BeginValue(0), text)); }

JsonWriter::Cursor JsonWriter::PutString(Cursor at, std::string_view text)
{
    if (text.size() <= kShortText && IsVerbatim(text))
    {
        at = Ensure(at, text.size() + 2);
        *at++ = u8'"';
        at = Copy(at, text);
        *at++ = u8'"';
        return at;
    }
    Commit(at);
    Flush();
    AppendJsonString(m_Out, text, true);
    return At();
}

void JsonWriter::Int(int64_t value)
{
    char* digits = reinterpret_cast<char*>(BeginValue(kNumberBytes));
    Commit(reinterpret_cast<Cursor>(std::to_chars(digits, digits + kNumberBytes, value).ptr));
}

void JsonWriter::Unsigned(uint64_t value)
{
    char* digits = reinterpret_cast<char*>(BeginValue(kNumberBytes));
    Commit(reinterpret_cast<Cursor>(std::to_chars(digits, digits + kNumberBytes, value).ptr));
}

void JsonWriter::Double(double value)
{
    char* digits = reinterpret_cast<char*>(BeginValue(kNumberBytes));
    Commit(reinterpret_cast<Cursor>(DoubleText(digits, value)));
}

void JsonWriter::Bool(bool value)
{
    Commit(Copy(BeginValue(5), value ? std::string_view("true") : std::string_view("false")));
}

void JsonWriter::Null() { Commit(Copy(BeginValue(4), std::string_view("null"))); }

// Recursive as the library's own dump, which is what wrote these values before.
void JsonWriter::Value(const json& value)
{
    switch (value.type())
    {
    case json::value_t::object:
        BeginObject();
        for (const auto& [name, member] : value.get_ref<const json::object_t&>())
        {
            Key(name);
            Value(member);
        }
        EndObject();
        break;
    case json::value_t::array:
        BeginArray();
        for (const json& element : value.get_ref<const json::array_t&>())
            Value(element);
        EndArray();
        break;
    case json::value_t::string:
        String(value.get_ref<const std::string&>());
        break;
    case json::value_t::boolean:
        Bool(value.get<bool>());
        break;
    case json::value_t::number_integer:
        Int(value.get<int64_t>());
        break;
    case json::value_t::number_unsigned:
        Unsigned(value.get<uint64_t>());
        break;
    case json::value_t::number_float:
        Double(value.get<double>());
        break;
    case json::value_t::null:
        Null();
        break;
    default:
    {
        // Binary and discarded values, which no JSON text holds: the library's text, indented here.
        Commit(BeginValue(0));
        Flush();
        const std::string text = value.dump(m_Indent, ' ', false, json::error_handler_t::replace);
        const std::string lineStart = "\n" + std::string(static_cast<size_t>(m_Depth * std::max(m_Indent, 0)), ' ');
        size_t from = 0;
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from))
        {
            m_Out.append(text, from, at - from);
            m_Out += lineStart;
            from = at + 1;
        }
        m_Out.append(text, from, std::string::npos);
    }
    }
}

void JsonWriter::Open(char bracket)
{
    Cursor at = BeginValue(1);
    *at++ = static_cast<char8_t>(bracket);
    Commit(at);
    ++m_Depth;
    m_FirstInContainer = true;
}

void JsonWriter::Close(char bracket)
{
    --m_Depth;
    Cursor at = Ensure(At(), 2 + IndentBytes());
    if (!m_FirstInContainer && m_Indent >= 0)
        at = Break(at);
    *at++ = static_cast<char8_t>(bracket);
    Commit(at);
    m_FirstInContainer = false;
}

JsonWriter::Cursor JsonWriter::Separate(Cursor at)
{
    if (m_AfterKey)
    {
        m_AfterKey = false;
        return at;
    }
    if (m_Depth == 0)
        return at;
    if (!m_FirstInContainer)
        *at++ = u8',';
    m_FirstInContainer = false;
    return m_Indent >= 0 ? Break(at) : at;
}

JsonWriter::Cursor JsonWriter::Break(Cursor at)
{
    // Whole runs of spaces, each one move; what runs past the indentation lies in the spare room
    // and is written over next.
    static constexpr char8_t kSpaces[kSpare] = {u8' ', u8' ', u8' ', u8' ', u8' ', u8' ', u8' ', u8' ',
                                                u8' ', u8' ', u8' ', u8' ', u8' ', u8' ', u8' ', u8' '};
    *at++ = u8'\n';
    const size_t spaces = IndentBytes();
    for (size_t done = 0; done < spaces; done += kSpare)
        std::memcpy(at + done, kSpaces, kSpare);
    return at + spaces;
}

JsonWriter::Cursor JsonWriter::Grow(Cursor at, size_t bytes)
{
    Commit(at);
    Flush();
    if (bytes + kSpare > m_Capacity)
    {
        m_Capacity = std::max(2 * m_Capacity, bytes + kSpare);
        m_Buffer = std::make_unique_for_overwrite<char8_t[]>(m_Capacity);
    }
    return m_Buffer.get();
}
