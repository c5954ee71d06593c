/*
 * Holds a run's values by key, each as one of four kinds, numbered by variant index: 0 string, 1
 * number, 2 boolean, 3 JSON. The typed getters do not convert: a missing key or another kind gives
 * the default, while GetText turns any kind into text through SessionValueText. Setters, removals
 * and the lookups that hand out a changeable pointer call DropDerived, so that nothing derived
 * from the old value is kept for the key.
 */
#include "engine/SessionState.h"

#include <charconv>
#include <cmath>
#include <string>

std::string SessionValueText(const SessionValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<double>(&value))
    {
        // Whole numbers that a double holds exactly read back as typed ("42", not "42.000000").
        if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) < 9007199254740992.0)
            return std::to_string(static_cast<long long>(*number));
        char buffer[64];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double, such as "2.5", which fits well within 64 characters.
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), *number);
        return std::string(buffer, result.ptr);
    }
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? "true" : "false";
    const nlohmann::json& json = std::get<nlohmann::json>(value);
    if (json.is_string())
        return json.get<std::string>();
    // Invalid UTF-8 is replaced by U+FFFD; the default handler would throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

SessionState& SessionState::operator=(const SessionState& other)
{
    if (this != &other)
    {
        m_Values = other.m_Values;
        // What was derived from the overwritten values no longer fits, and the other state's
        // derived data is not taken over.
        m_Derived.clear();
    }
    return *this;
}

bool SessionState::Contains(const std::string& key) const { return m_Values.find(key) != m_Values.end(); }

SessionValue SessionState::Get(const std::string& key) const
{
    auto it = m_Values.find(key);
    // A missing key looks the same as a stored empty string here; Contains tells them apart.
    if (it == m_Values.end())
        return SessionValue(std::in_place_index<0>, std::string());
    return it->second;
}

std::string SessionState::GetString(const std::string& key, const std::string& defaultValue) const
{
    auto it = m_Values.find(key);
    if (it == m_Values.end())
        return defaultValue;
    // A stored number 42 gives defaultValue here, but "42" from GetText.
    if (const std::string* text = std::get_if<std::string>(&it->second))
        return *text;
    return defaultValue;
}

double SessionState::GetNumber(const std::string& key, double defaultValue) const
{
    auto it = m_Values.find(key);
    if (it == m_Values.end())
        return defaultValue;
    if (const double* number = std::get_if<double>(&it->second))
        return *number;
    return defaultValue;
}

bool SessionState::GetBool(const std::string& key, bool defaultValue) const
{
    auto it = m_Values.find(key);
    if (it == m_Values.end())
        return defaultValue;
    if (const bool* flag = std::get_if<bool>(&it->second))
        return *flag;
    return defaultValue;
}

nlohmann::json SessionState::GetJson(const std::string& key, const nlohmann::json& defaultValue) const
{
    auto it = m_Values.find(key);
    if (it == m_Values.end())
        return defaultValue;
    if (const nlohmann::json* value = std::get_if<nlohmann::json>(&it->second))
        return *value;
    return defaultValue;
}

std::string SessionState::GetText(const std::string& key) const
{
    auto it = m_Values.find(key);
    return it == m_Values.end() ? std::string() : SessionValueText(it->second);
}

// The setters name the alternative explicitly so that, for example, a const char* or a JSON
// value can never land in the wrong kind through an implicit conversion.
void SessionState::SetString(const std::string& key, const std::string& value)
{
    // Creates the entry if needed and replaces a value of any kind. emplace destroys the old value
    // before building the new one, so value must not refer to the string stored under this key.
    m_Values[key].emplace<0>(value);
    DropDerived(key);
}

void SessionState::SetString(const std::string& key, std::string&& value)
{
    m_Values[key].emplace<0>(std::move(value));
    DropDerived(key);
}

void SessionState::SetNumber(const std::string& key, double value)
{
    m_Values[key].emplace<1>(value);
    DropDerived(key);
}

void SessionState::SetBool(const std::string& key, bool value)
{
    m_Values[key].emplace<2>(value);
    DropDerived(key);
}

void SessionState::SetJson(const std::string& key, const nlohmann::json& value)
{
    m_Values[key].emplace<3>(value);
    DropDerived(key);
}

void SessionState::SetJson(const std::string& key, nlohmann::json&& value)
{
    m_Values[key].emplace<3>(std::move(value));
    DropDerived(key);
}

const std::string* SessionState::FindString(const std::string& key) const
{
    auto it = m_Values.find(key);
    // Null for a missing key and for a value of another kind alike, since get_if tests the kind.
    return it == m_Values.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::string* SessionState::FindStringToChange(const std::string& key)
{
    auto it = m_Values.find(key);
    if (it == m_Values.end())
        return nullptr;
    // Dropped before the pointer goes out, as the change made through it is not seen here. The
    // pointer holds until the key is removed or set again.
    DropDerived(key);
    return std::get_if<std::string>(&it->second);
}

nlohmann::json* SessionState::FindJson(const std::string& key)
{
    DropDerived(key); // the caller may change the value through the pointer
    auto it = m_Values.find(key);
    return it == m_Values.end() ? nullptr : std::get_if<nlohmann::json>(&it->second);
}

const nlohmann::json* SessionState::FindJson(const std::string& key) const
{
    auto it = m_Values.find(key);
    return it == m_Values.end() ? nullptr : std::get_if<nlohmann::json>(&it->second);
}

void SessionState::Remove(const std::string& key)
{
    m_Values.erase(key);
    DropDerived(key);
}

void SessionState::RemoveWithPrefix(const std::string& prefix)
{
    // Keys are sorted, so those sharing a prefix are neighbours and the loop stops at the first
    // other key. The prefix should end in its separator: "foreach_7" also matches
    // "foreach_70_state". An empty prefix removes everything.
    for (auto it = m_Values.lower_bound(prefix); it != m_Values.end() && it->first.starts_with(prefix);)
    {
        // Must precede the erase, which destroys the key that it->first refers to.
        DropDerived(it->first);
        it = m_Values.erase(it);
    }
}

nlohmann::json SessionState::ToJson() const
{
    nlohmann::json result = nlohmann::json::object();
    for (const auto& [key, value] : m_Values)
    {
        // Each kind keeps its JSON type, so a number 42 is stored as a floating-point value and
        // dumps as 42.0, unlike the "42" of SessionValueText. The default branch is index 3, JSON,
        // which is nested as it stands.
        switch (value.index())
        {
        case 0:
            result[key] = std::get<0>(value);
            break;
        case 1:
            result[key] = std::get<1>(value);
            break;
        case 2:
            result[key] = std::get<2>(value);
            break;
        default:
            result[key] = std::get<3>(value);
            break;
        }
    }
    return result;
}
