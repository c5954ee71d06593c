#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

// Appends the text as a JSON string literal, escaped as nlohmann's dump escapes it (quote,
// backslash and control characters; UTF-8 written as it is). Bytes that are not UTF-8 become
// U+FFFD when replaceInvalid holds; otherwise nlohmann's type_error for them is thrown.
void AppendJsonString(std::string& out, std::string_view text, bool replaceInvalid = true);

// A double as nlohmann's dump writes it: the shortest digits that read back the same, "null" when
// not finite.
void AppendJsonNumber(std::string& out, double value);

// A member name spelled in the program: checked when the program is built, so that writing it
// needs no scan for characters to escape.
class JsonName
{
public:
    template <size_t Size>
    consteval JsonName(const char (&name)[Size]) : m_Text(name, Size - 1)
    {
        for (char c : m_Text)
        {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\')
                throw "a name with characters to escape is written as a name from data";
        }
    }
    std::string_view Text() const { return m_Text; }

private:
    std::string_view m_Text;
};

// Writes JSON text straight into a string, byte for byte what nlohmann's dump writes for the same
// value (non-ASCII as UTF-8, bytes that are not UTF-8 replaced): compact as dump(-1), or indented
// as dump(indent). Building a document tree first costs several times the writing for large
// files. Members are written in the order given: the caller writes them in byte order of their
// names, as the dump would.
//
// Millions of small members cost their appends more than their bytes, so the writer gathers a few
// kilobytes before it appends them: Flush (or the destructor) puts out the rest, and Size counts
// what has been written either way.
class JsonWriter
{
public:
    explicit JsonWriter(std::string& out, int indent = -1);
    ~JsonWriter() { Flush(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The name of the next member; its value comes next. A name spelled in the program takes the
    // first form (Key("id")), a name from data the second.
    void Key(JsonName name);
    template <class Text>
    requires(!std::is_array_v<Text>) void Key(const Text& name) { DataKey(name); }

    void String(std::string_view text);
    void Int(int64_t value);
    void Unsigned(uint64_t value);
    void Double(double value);
    void Bool(bool value);
    void Null();
    // A whole value at the current place, laid out as the rest of the text.
    void Value(const nlohmann::json& value);

    void Flush()
    {
        m_Out.append(reinterpret_cast<const char*>(m_Buffer.get()), m_Pending);
        m_Pending = 0;
    }
    size_t Size() const { return m_Out.size() + m_Pending; }

private:
    // The text is written through a cursor into the buffer. char8_t, not char: a store through char
    // may alias any object, which would make the compiler reload the members after every byte.
    using Cursor = char8_t*;

    Cursor At() { return m_Buffer.get() + m_Pending; }
    void Commit(Cursor end) { m_Pending = static_cast<size_t>(end - m_Buffer.get()); }
    // Where `bytes` more can go after the cursor, with kSpare more behind them for whole-word copies.
    Cursor Ensure(Cursor at, size_t bytes)
    {
        if (static_cast<size_t>(m_Buffer.get() + m_Capacity - at) < bytes + kSpare)
            return Grow(at, bytes);
        return at;
    }
    Cursor Grow(Cursor at, size_t bytes);
    // The separator, line break and indentation due before a member or an element.
    Cursor Separate(Cursor at);
    // A line break and the indentation of the current depth.
    Cursor Break(Cursor at);
    size_t IndentBytes() const
    {
        return m_Indent > 0 ? static_cast<size_t>(m_Depth) * static_cast<size_t>(m_Indent) : 0;
    }
    Cursor PutString(Cursor at, std::string_view text);
    void DataKey(std::string_view name);
    // The colon and space after a member's name.
    Cursor EndKey(Cursor at);
    // Starts a value: room for the separator and `bytes` of its own.
    Cursor BeginValue(size_t bytes) { return Separate(Ensure(At(), 2 + IndentBytes() + bytes)); }
    void Open(char bracket);
    void Close(char bracket);

    static constexpr size_t kSpare = 16;

    std::string& m_Out;
    int m_Indent;
    int m_Depth = 0;
    bool m_FirstInContainer = true;
    bool m_AfterKey = false;
    size_t m_Capacity;
    size_t m_Pending = 0;
    std::unique_ptr<char8_t[]> m_Buffer;
};
