#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// What the MCP endpoint answers one HTTP POST with: a status and, unless empty, a JSON body.
struct McpHttpAnswer
{
    int status = 200;
    std::string body;
};

// JSON-RPC 2.0 messages of the MCP endpoint.
namespace mcp
{
using json = nlohmann::json;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// A JSON-RPC error: the message is what(), with its error code beside it.
class mcp_exception : public std::runtime_error
{
public:
    mcp_exception(int code, const std::string& message) : std::runtime_error(message), m_Code(code) {}
    int code() const { return m_Code; }

private:
    int m_Code;
};

struct request
{
    std::string jsonrpc = "2.0";
    json id; // null for a notification
    std::string method;
    json params; // an empty object when the message has none

    // Throws mcp_exception (-32600) for anything but an object with "jsonrpc" exactly the string
    // "2.0" and a string "method".
    static request from_json(const json& message);
};

struct response
{
    std::string jsonrpc = "2.0";
    json id;
    json result;
    json error;

    // "jsonrpc" and "id" always; then "error" when it is set, else "result".
    json to_json() const&;
    json to_json() &&; // moves the result or error instead of copying it
};

response make_result_response(const json& id, json result);
// "data" is written only when it is neither null nor an empty object or array.
response make_error_response(const json& id, int code, const std::string& message, const json& data = json::object());

// Null, or an empty object or array: an optional member that is not set.
bool is_null_or_empty(const json& value);

// Compact JSON text with non-ASCII characters written as UTF-8; invalid UTF-8 in a string becomes
// replacement characters instead of failing the answer.
std::string dump_compact(const json& value);
}
