/*
 * Exercises a key-value store whose values are a string, a number, a boolean or JSON. Typed reads
 * return the caller's default unless the stored kind matches, and storing under an existing key
 * replaces both value and kind. A value may also carry a derived form, such as a parsed version of
 * its text, which is dropped as soon as the value might have changed. The remaining tests cover
 * copying, JSON and text output, and updating stored JSON in place.
 */
#include "engine/SessionState.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

TEST(SessionState, MissingKeyReadsAsEmptyStringAndDefaults)
{
    SessionState state;
    EXPECT_FALSE(state.Contains("absent"));
    // A missing key and a stored empty string look the same through Get, so only Contains can tell
    // them apart.
    const SessionValue value = state.Get("absent");
    // An assertion is used because std::get throws if the variant holds another kind.
    ASSERT_EQ(value.index(), 0u);
    EXPECT_EQ(std::get<std::string>(value), "");
    EXPECT_EQ(state.GetString("absent", "d"), "d");
    EXPECT_EQ(state.GetNumber("absent", 500), 500);
    EXPECT_TRUE(state.GetBool("absent", true));
    EXPECT_EQ(state.GetJson("absent", nlohmann::json{1, 2}), (nlohmann::json{1, 2}));
}

// Each typed read sees only its own kind; everything else yields the caller's default.
TEST(SessionState, TypedReadsNeverConvertBetweenKinds)
{
    SessionState state;
    state.SetString("s", "12");
    state.SetNumber("n", 3);
    state.SetBool("b", true);
    // A JSON value that happens to be a string is still of the JSON kind, so GetString will not
    // return it.
    state.SetJson("j", nlohmann::json("text"));

    struct Case
    {
        const char* key;
        // The position in the variant: 0 for string, 1 for number, 2 for boolean and 3 for JSON.
        size_t kind;
        std::string asString;
        double asNumber;
        bool asBool;
        nlohmann::json asJson;
    };
    const nlohmann::json jsonDefault = nlohmann::json::array();
    const Case cases[] = {
        {"s", 0, "12", -1, false, jsonDefault},
        {"n", 1, "default", 3, false, jsonDefault},
        {"b", 2, "default", -1, true, jsonDefault},
        {"j", 3, "default", -1, false, nlohmann::json("text")},
    };
    // The defaults differ from the stored values, so each row shows whether a read hit or fell
    // back. For "s", the text "12" must give -1 as a number, not 12.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(state.Contains(c.key));
        EXPECT_EQ(state.Get(c.key).index(), c.kind);
        EXPECT_EQ(state.GetString(c.key, "default"), c.asString);
        EXPECT_EQ(state.GetNumber(c.key, -1), c.asNumber);
        EXPECT_EQ(state.GetBool(c.key, false), c.asBool);
        EXPECT_EQ(state.GetJson(c.key, jsonDefault), c.asJson);
    }
}

TEST(SessionState, SettersReplaceTheKindAndRemoveErases)
{
    SessionState state;
    state.SetString("key", "text");
    state.SetBool("key", false);
    EXPECT_EQ(state.GetString("key", "default"), "default");
    // The default is true, so a false result can only come from the stored value.
    EXPECT_FALSE(state.GetBool("key", true));

    state.SetJson("key", nlohmann::json{{"a", 1}});
    state.SetNumber("key", 2.5);
    EXPECT_EQ(state.GetNumber("key", 0), 2.5);
    // The number has replaced the JSON object, so the read falls back to its default, a JSON null.
    EXPECT_EQ(state.GetJson("key", nullptr), nullptr);

    // Removing a missing key does nothing and leaves the others in place.
    state.Remove("absent");
    EXPECT_TRUE(state.Contains("key"));
    state.Remove("key");
    EXPECT_FALSE(state.Contains("key"));

    // The empty string is a key like any other.
    state.SetString("", "empty key");
    EXPECT_EQ(state.GetString("", "x"), "empty key");
}

TEST(SessionState, CopiesAreIndependent)
{
    SessionState state;
    state.SetString("a", "1");
    SessionState copy = state;
    state.SetString("a", "2");
    state.SetString("b", "3");
    EXPECT_EQ(copy.GetString("a"), "1");
    EXPECT_FALSE(copy.Contains("b"));
}

// A form derived from a value lasts only as long as that value: whatever replaces or removes the
// value drops it, and a copy of the state (a snapshot, a state loaded over it) never carries it.
TEST(SessionState, ADerivedFormNeverOutlivesItsValue)
{
    using Parsed = std::shared_ptr<std::string>;
    // The value has to be stored first, because KeepDerived keeps nothing for a key without a
    // value.
    const auto keep = [](SessionState& state) {
        state.SetString("doc", "text");
        state.KeepDerived("doc", std::make_shared<std::string>("parsed"));
    };
    // Storing the same text again also drops the form, so the contents are not compared. FindJson
    // drops it even though the value here is a string: on a state that is not const it can hand
    // out a pointer for changing the value.
    const std::pair<const char*, std::function<void(SessionState&)>> changes[] = {
        {"SetString", [](SessionState& s) { s.SetString("doc", "other"); }},
        {"SetString moved", [](SessionState& s) { s.SetString("doc", std::string("text")); }},
        {"SetNumber", [](SessionState& s) { s.SetNumber("doc", 1); }},
        {"SetBool", [](SessionState& s) { s.SetBool("doc", true); }},
        {"SetJson", [](SessionState& s) { s.SetJson("doc", nlohmann::json::object()); }},
        {"Remove", [](SessionState& s) { s.Remove("doc"); }},
        {"FindJson", [](SessionState& s) { s.FindJson("doc"); }},
        {"assigned a copy", [](SessionState& s) { s = SessionState(s); }},
        {"assigned another",
         [](SessionState& s) {
             SessionState loaded;
             loaded.SetString("doc", "text");
             s = loaded;
         }},
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        SessionState state;
        keep(state);
        // This makes sure the form was there, so its absence afterwards is due to the change.
        ASSERT_NE(state.FindDerived<std::string>("doc"), nullptr);
        change(state);
        EXPECT_EQ(state.FindDerived<std::string>("doc"), nullptr);
    }

    SessionState state;
    keep(state);
    state.SetString("other", "x"); // other keys leave it alone
    // The copy starts without the derived form, while the original keeps its own, as the checks
    // below show.
    const SessionState copy = state;
    EXPECT_EQ(copy.FindDerived<std::string>("doc"), nullptr);
    // Asking for the wrong type gives null but does not discard the form: the next line still
    // finds it.
    EXPECT_EQ(state.FindDerived<int>("doc"), nullptr) << "only under its own type";
    EXPECT_EQ(*state.FindDerived<std::string>("doc"), "parsed");
    // Taking passes the form to the caller and removes it from the state, so a second lookup finds
    // nothing.
    const Parsed taken = state.TakeDerived<std::string>("doc");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "parsed");
    EXPECT_EQ(state.FindDerived<std::string>("doc"), nullptr) << "handed over";
    state.KeepDerived("absent", taken);
    EXPECT_EQ(state.FindDerived<std::string>("absent"), nullptr) << "nothing is kept for a missing value";
}

TEST(SessionState, ToJsonListsKeysInByteOrderWithNumbersAsFloats)
{
    SessionState state;
    state.SetString("b", "text");
    state.SetNumber("_flow_status_code", 500);
    state.SetBool("a", true);
    state.SetJson("Z", nlohmann::json{{"k", "v"}});
    state.SetNumber("n", 2);
    // Byte order puts capitals before the underscore and the underscore before small letters,
    // hence Z, _flow_status_code, a. Numbers are held as doubles, so 500 is written as 500.0.
    EXPECT_EQ(state.ToJson().dump(), R"({"Z":{"k":"v"},"_flow_status_code":500.0,"a":true,"b":"text","n":2.0})");
}

TEST(SessionState, FindJsonGivesTheStoredValueToUpdateInPlace)
{
    SessionState state;
    EXPECT_EQ(state.FindJson("absent"), nullptr);
    state.SetString("text", "not json");
    EXPECT_EQ(state.FindJson("text"), nullptr);

    nlohmann::json big = nlohmann::json::array({1, 2, 3});
    state.SetJson("loop", std::move(big));
    nlohmann::json* stored = state.FindJson("loop");
    ASSERT_NE(stored, nullptr);
    // The pointer leads to the stored value itself, so the added 4 appears in the next read
    // without another SetJson.
    stored->push_back(4);
    EXPECT_EQ(state.GetJson("loop"), nlohmann::json::array({1, 2, 3, 4}));
    const SessionState& readOnly = state;
    // The const overload returns the same address, so no copy is made for reading either.
    EXPECT_EQ(readOnly.FindJson("loop"), stored);
}

// The text a Get node publishes, whatever the kind the value was stored as.
TEST(SessionState, TextFormOfEachKind)
{
    SessionState state;
    state.SetString("text", "as is");
    state.SetNumber("whole", -42.0);
    state.SetNumber("fraction", 0.1);
    state.SetNumber("huge", 1e300);
    state.SetNumber("beyond exact", 9007199254740992.0);
    state.SetBool("flag", false);
    state.SetJson("json text", nlohmann::json("content"));
    state.SetJson("json", nlohmann::json{{"b", 1}, {"a", "\xFF"}});
    // Whole numbers print without a fraction, and 9007199254740992, which is 2^53, keeps all its
    // digits, while 1e300 takes exponent form. A JSON string gives its bare content without
    // quotes. Other JSON is printed compactly, with sorted keys and invalid bytes replaced by
    // U+FFFD.
    const std::pair<const char*, const char*> cases[] = {
        {"text", "as is"},
        {"whole", "-42"},
        {"fraction", "0.1"},
        {"huge", "1e+300"},
        {"beyond exact", "9007199254740992"},
        {"flag", "false"},
        {"json text", "content"},
        {"json", "{\"a\":\"\xEF\xBF\xBD\",\"b\":1}"},
        {"absent", ""},
    };
    for (const auto& [key, text] : cases)
    {
        EXPECT_EQ(state.GetText(key), text) << key;
        if (state.Contains(key))
        {
            // Converting a value already fetched must give the same text as asking by key.
            EXPECT_EQ(SessionValueText(state.Get(key)), text) << key;
        }
    }
}
