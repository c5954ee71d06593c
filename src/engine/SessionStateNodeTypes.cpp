/*
 * Implements the nodes that write, read and erase entries in the session state carried by the
 * execution context. Each refuses an empty key before it touches the state. The set node decides
 * the stored kind from the value's text, trying strict JSON, then boolean words, then plain
 * numbers, and keeps the text when none fits. The get node always publishes text, so a value may
 * come back spelled differently: "1.50" is stored as the number 1.5 and read as "1.5". Debug lines
 * mask values whose key looks secret.
 */
#include "engine/SessionStateNodeTypes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/JsonNesting.h"
#include "core/Logger.h"
#include "engine/NodeExecutionContext.h"
#include "engine/SecretMask.h"
#include "engine/SessionState.h"

namespace
{
const std::vector<int32_t> kSessionStateColor{150, 200, 100};

// Used for log lines only; the state keeps the number itself. The first snprintf call just
// measures, since "%f" can need over 300 characters for a large double. 2.5 gives "2.500000".
std::string FixedSixDecimals(double value)
{
    const int length = std::snprintf(nullptr, 0, "%f", value);
    // The extra byte takes the terminating zero that snprintf writes; the resize below drops it
    // again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", value);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The number rule for non-JSON texts: digits with an optional leading sign and at most one ".".
bool IsNumberText(const std::string& text)
{
    bool seenPoint = false;
    size_t significant = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            ++significant;
        else if (c == '.' && !seenPoint)
        {
            seenPoint = true;
            // The point counts as well, so a lone "." passes here; ConvertNumberText then refuses
            // it and the value stays text.
            ++significant;
        }
        else if (!(i == 0 && (c == '+' || c == '-')))
            return false;
    }
    // An empty text or a lone sign counts nothing and is no number.
    return significant > 0;
}

// from_chars is locale independent, so "." is the decimal point whatever the user's locale.
bool ConvertNumberText(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool negative = false;
    // from_chars takes no leading "+", so the sign is stripped here and applied after the
    // conversion.
    if (begin != end && (*begin == '+' || *begin == '-'))
    {
        negative = *begin == '-';
        ++begin;
    }
    // The end of the reading is not compared with the end of the text: IsNumberText must have
    // passed the text first. A number too large for a double fails here and is then stored as
    // text.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == begin)
        return false;
    if (negative)
        value = -value;
    return true;
}

// An input without a value reads as empty and fails like an empty one. typeId only names the node
// in the message.
bool ReadKey(const NodeExecutionContext& context, const char* typeId, std::string& key)
{
    key = context.GetInput("Key", "");
    if (key.empty())
        return FailNode(context, std::string(typeId) + ": Key is required");
    return true;
}
}

// The input names must match the strings Execute passes to GetInput.
NodeDefinition SessionStateSetNodeType::Definition()
{
    return {.type = "SessionStateSet",
            .name = "Set State",
            .category = "Session State",
            .inputs = {{"Key", "string"}, {"Value", "any"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = kSessionStateColor};
}

// Value is declared "any", yet Execute publishes text whatever kind was stored.
NodeDefinition SessionStateGetNodeType::Definition()
{
    return {.type = "SessionStateGet",
            .name = "Get State",
            .category = "Session State",
            .inputs = {{"Key", "string"}},
            .outputs = {{"Value", "any"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = kSessionStateColor};
}

NodeDefinition SessionStateDelNodeType::Definition()
{
    return {.type = "SessionStateDel",
            .name = "Delete State",
            .category = "Session State",
            .inputs = {{"Key", "string"}},
            .executionInputs = {kExecIn},
            .executionOutputs = {kExecOut},
            .color = kSessionStateColor};
}

bool SessionStateSetNodeType::Execute(const NodeExecutionContext& context)
{
    std::string key;
    std::string value = context.GetInput("Value", "");
    if (!ReadKey(context, "SessionStateSet", key))
        return false;
    // An execution pin wired into Value would otherwise store a pin name as data.
    if (value == "execution" || value.rfind("exec_", 0) == 0)
        return FailNode(context, "SessionStateSet: Execution flow types cannot be set as values");

    // The context must carry a session state; the pointer is used without a test.
    SessionState& state = *context.sessionState;
    Logger& logger = Logger::Instance();
    // The set line is built only when it will be logged: this node runs once per loop iteration.
    const bool debug = logger.GetLevel() >= LogLevelDebug;
    const std::string setLine = debug ? "SessionStateSet: Set " + key + " = " : std::string();
    // A value under a secret-looking key never reaches a log.
    const bool secret = debug && SecretMask::IsSecretKey(key);
    // Only the value is masked; the key is written as it is.
    auto logSet = [&](const std::string& text) {
        logger.LogFlow(LogLevelDebug, setLine + (secret ? std::string(SecretMask::kRedacted) : text));
    };

    // Strict JSON first: no comments, no trailing commas; a failed reading falls through to the
    // word and number rules below. So does a value nested too deeply to be held as JSON, which is
    // stored as its text.
    nlohmann::json parsed;
    if (TryParseJsonWithinNesting(value, parsed))
    {
        // The key then exists and holds an empty string, so a later read cannot tell null from
        // empty text.
        if (parsed.is_null())
        {
            state.SetString(key, "");
            if (debug)
                logSet("null");
            return true;
        }
        if (parsed.is_boolean())
        {
            state.SetBool(key, parsed.get<bool>());
            if (debug)
                logSet(parsed.get<bool>() ? "true" : "false");
            return true;
        }
        if (parsed.is_number())
        {
            // Integers beyond 2^53 may be rounded: 9007199254740993 is stored as 9007199254740992.
            const double number = parsed.get<double>();
            state.SetNumber(key, number);
            if (debug)
                logSet(FixedSixDecimals(number));
            return true;
        }
        if (parsed.is_object() || parsed.is_array())
        {
            // Passed as an lvalue, so parsed stays whole for the log line below.
            state.SetJson(key, parsed);
            if (debug)
                logSet(parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            return true;
        }
        // Only a JSON string is left. Its content goes through the word and number rules but is
        // not read as JSON again: "42" in quotes becomes the number 42, while "[1]" in quotes
        // stays text.
        value = parsed.get<std::string>();
    }

    // Bare true and false were taken as JSON above; these are the capitalised spellings and the
    // content of quoted strings. A mix such as "tRUE" stays text.
    if (value == "true" || value == "True" || value == "TRUE" || value == "false" || value == "False" ||
        value == "FALSE")
    {
        const bool flag = value[0] == 't' || value[0] == 'T';
        state.SetBool(key, flag);
        if (debug)
            logSet(flag ? "true" : "false");
        return true;
    }

    // Takes spellings JSON refuses, such as "+5", "007" and ".5". A quoted "1e3" stays text, as
    // exponents are not allowed here.
    double number = 0.0;
    if (IsNumberText(value) && ConvertNumberText(value, number))
    {
        state.SetNumber(key, number);
        if (debug)
            logSet(FixedSixDecimals(number));
        return true;
    }

    state.SetString(key, value);
    if (debug)
        logSet(value);
    return true;
}

bool SessionStateGetNodeType::Execute(const NodeExecutionContext& context)
{
    std::string key;
    if (!ReadKey(context, "SessionStateGet", key))
        return false;

    // A missing key reads as empty text, so the node succeeds and publishes that.
    const std::string text = context.sessionState->GetText(key);
    if (Logger::Instance().GetLevel() >= LogLevelDebug)
    {
        const bool secret = SecretMask::IsSecretKey(key);
        Logger::Instance().LogFlow(LogLevelDebug, "SessionStateGet: Get " + key + " = " +
                                                      (secret ? std::string(SecretMask::kRedacted) : text));
    }
    context.SetOutput("Value", text);
    return true;
}

bool SessionStateDelNodeType::Execute(const NodeExecutionContext& context)
{
    std::string key;
    if (!ReadKey(context, "SessionStateDel", key))
        return false;

    context.sessionState->Remove(key);
    // Logged for an absent key too, so the line does not prove that anything was erased.
    Logger::Instance().LogFlow(LogLevelDebug, "SessionStateDel: Deleted " + key);
    return true;
}
