/*
 * Checks incoming JSON-RPC messages and builds the outgoing ones. from_json turns parsed JSON into
 * a request or throws; the two make_ functions fill a response with a result or an error, and
 * to_json then decides by the error member which of the two is written, before dump_compact makes
 * the text.
 */
#include "triggers/McpMessages.h"

namespace mcp
{
bool is_null_or_empty(const json& value)
{
    // Numbers, booleans and strings count as set, even 0, false and "".
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

request request::from_json(const json& message)
{
    request result;
    if (!message.is_object() || !message.contains("jsonrpc") || !message["jsonrpc"].is_string() ||
        message["jsonrpc"].get<std::string>() != "2.0")
        throw mcp_exception(kInvalidRequest, "Invalid or missing jsonrpc version");
    result.jsonrpc = message["jsonrpc"].get<std::string>();
    // A missing id and an explicit null both leave the id null, so callers cannot tell them apart.
    if (message.contains("id"))
        result.id = message["id"];
    if (!message.contains("method") || !message["method"].is_string())
        throw mcp_exception(kInvalidRequest, "Missing or invalid method");
    result.method = message["method"].get<std::string>();
    result.params = message.contains("params") ? message["params"] : json::object();
    return result;
}

json response::to_json() const& { return response(*this).to_json(); }

json response::to_json() &&
{
    json answer = json::object();
    answer["jsonrpc"] = jsonrpc;
    answer["id"] = std::move(id);
    // The error wins if both are set; with neither, "result" is written as null.
    if (is_null_or_empty(error))
        answer["result"] = std::move(result);
    else
        answer["error"] = std::move(error);
    return answer;
}

response make_result_response(const json& id, json result)
{
    response answer;
    answer.id = id;
    answer.result = std::move(result);
    return answer;
}

response make_error_response(const json& id, int code, const std::string& message, const json& data)
{
    response answer;
    answer.id = id;
    answer.error = json{{"code", code}, {"message", message}};
    if (!is_null_or_empty(data))
        answer.error["data"] = data;
    return answer;
}

std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
}
