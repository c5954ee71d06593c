#pragma once

#include <map>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

// One stored value: a string, a number, a boolean or a JSON value, in that index order.
// There is no integer kind; whole numbers are doubles. A JSON string is of the JSON kind.
using SessionValue = std::variant<std::string, double, bool, nlohmann::json>;

// The text form of a stored value, as a node publishes it: a string as is, a whole number without
// decimals, any other number in its shortest exact form, a boolean as "true"/"false", a JSON string
// as its content and other JSON compactly.
std::string SessionValueText(const SessionValue& value);

// The key-value store shared by the nodes and scripts of every run of one executor.
// It has no lock: the executor serialises the runs that use it.
class SessionState
{
public:
    SessionState() = default;

    bool Contains(const std::string& key) const;
    // A copy of the value; a missing key yields an empty string.
    SessionValue Get(const std::string& key) const;

    // Typed reads never convert between kinds: a missing key or another kind yields the default.
    std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
    double GetNumber(const std::string& key, double defaultValue = 0.0) const;
    bool GetBool(const std::string& key, bool defaultValue = false) const;
    nlohmann::json GetJson(const std::string& key, const nlohmann::json& defaultValue = nlohmann::json()) const;
    // Whatever the kind, the value's text form (SessionValueText); an absent key reads as the empty text.
    std::string GetText(const std::string& key) const;

    // Each setter replaces whatever kind the key held before.
    void SetString(const std::string& key, const std::string& value);
    void SetNumber(const std::string& key, double value);
    void SetBool(const std::string& key, bool value);
    void SetJson(const std::string& key, const nlohmann::json& value);
    void SetJson(const std::string& key, nlohmann::json&& value);

    // The stored JSON value itself, or null when the key is missing or holds another kind. Lets a
    // node read or update a large value (a loop's state) in place instead of copying it.
    nlohmann::json* FindJson(const std::string& key);
    const nlohmann::json* FindJson(const std::string& key) const;

    void Remove(const std::string& key);

    // One member per key in byte order; numbers are written as floating-point values.
    nlohmann::json ToJson() const;

    // Calls visit(key, value) for every entry, in key order, without copying the values.
    template <typename Visit>
    void ForEach(Visit&& visit) const
    {
        for (const auto& [key, value] : m_Values)
            visit(key, value);
    }

private:
    std::map<std::string, SessionValue> m_Values; // std::map<std::string> orders keys byte-wise
};
