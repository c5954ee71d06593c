#pragma once

#include <any>
#include <map>
#include <memory>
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
    // A copy holds the values only: what was derived from them stays with the original.
    SessionState(const SessionState& other) : m_Values(other.m_Values) {}
    SessionState& operator=(const SessionState& other);
    SessionState(SessionState&&) = default;
    SessionState& operator=(SessionState&&) = default;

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
    void SetString(const std::string& key, std::string&& value);
    void SetNumber(const std::string& key, double value);
    void SetBool(const std::string& key, bool value);
    void SetJson(const std::string& key, const nlohmann::json& value);
    void SetJson(const std::string& key, nlohmann::json&& value);

    // The stored text itself, or null when the key is missing or holds another kind; valid until
    // the key is next set or removed.
    const std::string* FindString(const std::string& key) const;

    // The stored text to change in place (a long text grown at its end, say), or null as above.
    // What was derived from the value is dropped, as the caller may change it.
    std::string* FindStringToChange(const std::string& key);

    // The stored JSON value itself, or null when the key is missing or holds another kind. Lets a
    // node read or update a large value (a loop's state) in place instead of copying it.
    nlohmann::json* FindJson(const std::string& key);
    const nlohmann::json* FindJson(const std::string& key) const;

    void Remove(const std::string& key);
    // Removes every key that begins with the prefix.
    void RemoveWithPrefix(const std::string& prefix);

    // A form worked out from a stored value (a parsed document, say), kept beside it so that the
    // next reader need not work it out again. It lasts as long as the value does: any setter or
    // Remove of the key, and the non-const FindJson, drop it; so does copying the state.
    template <typename T>
    void KeepDerived(const std::string& key, std::shared_ptr<T> derived)
    {
        if (derived && Contains(key))
            m_Derived[key] = std::move(derived);
    }
    // The form kept for the key's value, when one of type T is kept; null otherwise.
    template <typename T>
    std::shared_ptr<T> FindDerived(const std::string& key) const
    {
        auto it = m_Derived.find(key);
        if (it == m_Derived.end())
            return nullptr;
        const auto* kept = std::any_cast<std::shared_ptr<T>>(&it->second);
        return kept ? *kept : nullptr;
    }
    // As FindDerived, but the state no longer keeps it: the caller may change it.
    template <typename T>
    std::shared_ptr<T> TakeDerived(const std::string& key)
    {
        std::shared_ptr<T> kept = FindDerived<T>(key);
        if (kept)
            m_Derived.erase(key);
        return kept;
    }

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
    void DropDerived(const std::string& key)
    {
        if (!m_Derived.empty())
            m_Derived.erase(key);
    }

    std::map<std::string, SessionValue> m_Values; // std::map<std::string> orders keys byte-wise
    std::map<std::string, std::any> m_Derived;    // each a std::shared_ptr<T>
};
