/*
 * Holds JsonWriter to the JSON library's own dump, which serves as the expected text throughout.
 * Random values, very deep nesting, binary values and edge-case numbers are written both ways and
 * compared byte for byte, mostly at several indents. The writer gathers text before passing it to
 * the output string, so a test must call Flush or let the writer be destroyed before it reads the
 * complete output. Other tests check that building a document step by step equals writing whole
 * values, and that output can be taken away in portions.
 */
#include "core/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

using nlohmann::json;

namespace
{
// The replace handler puts U+FFFD where a string is not valid UTF-8; the default handler would
// throw on such texts.
std::string Dump(const json& value, int indent)
{
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string Written(const json& value, int indent)
{
    std::string out;
    JsonWriter writer(out, indent);
    writer.Value(value);
    // The writer's destructor would run only after the return value is formed, so the text has to
    // be put out before that.
    writer.Flush();
    return out;
}

// Random values with texts that need escapes, texts that are not UTF-8, long texts and every kind
// of number.
class RandomValue
{
public:
    // A fixed seed lets a failing run be repeated with the same values.
    explicit RandomValue(unsigned seed) : m_Random(seed) {}

    json Value(int depth)
    {
        // Past depth 5 only the scalar cases 0 to 5 can be picked, which ends the recursion:
        // containers nest at most six deep.
        switch (Pick(depth > 5 ? 6 : 8))
        {
        case 0:
            return nullptr;
        case 1:
            return Pick(2) == 0;
        case 2:
            // The generator yields 0 to 2^32-1, and subtracting 0, 2^31 or 2^32 spreads the result
            // from -2^32 to 2^32-1.
            return static_cast<int64_t>(m_Random()) - (int64_t{1} << 31) * Pick(3);
        case 3:
            // These five values lie above the int64_t range, so they must be written as unsigned.
            return std::uint64_t{18446744073709551615u} - Pick(5);
        case 4:
        {
            static const double numbers[] = {0.0, -0.0, 0.1, 1e21, 1e-7, 123456789.125, -2.5e300, 3.0};
            return numbers[Pick(8)];
        }
        case 5:
            return Text();
        case 6:
        {
            json array = json::array();
            for (int i = 0, n = Pick(5); i < n; ++i)
                array.push_back(Value(depth + 1));
            return array;
        }
        default:
        {
            json object = json::object();
            // Texts repeat, and a repeated name overwrites the earlier member, so an object may
            // end up with fewer than n members.
            for (int i = 0, n = Pick(6); i < n; ++i)
                object[Text()] = Value(depth + 1);
            return object;
        }
        }
    }

private:
    int Pick(int count) { return static_cast<int>(m_Random() % static_cast<unsigned>(count)); }
    std::string Text()
    {
        static const char* const texts[] = {"",
                                            "a",
                                            "name",
                                            "quote\" back\\slash",
                                            "\x01\x1f\x7f",
                                            "tab\t nl\n",
                                            "caf\xC3\xA9",
                                            "\xF0\x9F\x98\x80",
                                            "bad \xFF\xC3",
                                            "\xED\xA0\x80",
                                            "eight!!!",
                                            "sixteen chars..."};
        // Two more than the table holds: picks 12 and 13 build the long texts below.
        const int pick = Pick(14);
        if (pick == 12)
            return std::string(1500, 'x'); // longer than the writer gathers
        if (pick == 13)
            return std::string(2000, 'y') + "\"" + std::string(3000, '\xE9');
        return texts[pick];
    }

    std::mt19937 m_Random;
};
} // namespace

TEST(JsonWriter, WritesWhatTheDumpWritesCompactAndIndented)
{
    RandomValue random(20270101);
    for (int i = 0; i < 1500; ++i)
    {
        const json value = random.Value(0);
        // An indent of -1 is the compact form; 0 still breaks lines but adds no spaces.
        for (int indent : {-1, 0, 2, 4})
        {
            ASSERT_EQ(Written(value, indent), Dump(value, indent)) << "indent " << indent << ": " << Dump(value, -1);
        }
    }
}

TEST(JsonWriter, DeepIndentationAndValuesNoTextHolds)
{
    // Indentation wider than the writer's buffer.
    json deep = "leaf";
    // Each round adds an object and an array, so 530 rounds nest 1060 containers. At indent 4 the
    // innermost name stands behind 4240 spaces.
    for (int level = 0; level < 530; ++level)
    {
        json member = json::object();
        member["k"] = std::move(deep);
        deep = json::array();
        deep.push_back(std::move(member));
        deep.push_back(level);
    }
    for (int indent : {-1, 4})
        EXPECT_EQ(Written(deep, indent), Dump(deep, indent));

    // A binary value, which only a program builds, keeps the library's text and indentation.
    const json binary = {{"a", {{"b", json::binary({1, 2, 3}, 7)}}}, {"c", json::binary({})}};
    for (int indent : {-1, 0, 4})
        EXPECT_EQ(Written(binary, indent), Dump(binary, indent));
}

TEST(JsonWriter, NamesFromTheProgramAndFromDataAreWrittenAlike)
{
    for (int indent : {-1, 4})
    {
        std::string fromProgram;
        std::string fromData;
        {
            JsonWriter writer(fromProgram, indent);
            writer.BeginObject();
            writer.Key("id");
            writer.Int(-7);
            writer.Key("items");
            writer.BeginArray();
            writer.Unsigned(18446744073709551615u);
            writer.Double(0.5);
            writer.Bool(false);
            writer.Null();
            writer.EndArray();
            writer.EndObject();
        } // the destructor puts out what is left
        {
            JsonWriter writer(fromData, indent);
            writer.BeginObject();
            writer.Key(std::string("id"));
            writer.Int(-7);
            writer.Key(std::string_view("items"));
            writer.Value(json::array({18446744073709551615u, 0.5, false, nullptr}));
            writer.EndObject();
            writer.Flush();
        }
        EXPECT_EQ(fromProgram, fromData);
        // Parsing sorts members by name, so this comparison holds only while the names are written
        // in alphabetical order, as "id" and "items" are.
        EXPECT_EQ(fromProgram, Dump(json::parse(fromProgram), indent));
    }
}

// What the writer gathers is counted at once and reaches the output on Flush, in order with what
// the caller took away in between (as the record file is written in blocks).
TEST(JsonWriter, SizeCountsWhatIsGatheredAndFlushPutsItOut)
{
    std::string out;
    std::string taken;
    JsonWriter writer(out, 4);
    writer.BeginArray();
    for (int i = 0; i < 5000; ++i)
    {
        writer.String("element");
        // Taking the text away between calls must not disturb the commas and line breaks that
        // follow.
        if (out.size() >= 1000)
        {
            taken += out;
            out.clear();
        }
    }
    writer.EndArray();
    // Read before Flush, yet equal to the length of out afterwards: the count covers out plus the
    // gathered text, not what was moved to taken. The whole document is 75002 bytes, far more than
    // what remains here.
    const size_t size = writer.Size();
    writer.Flush();
    EXPECT_EQ(out.size(), size);
    EXPECT_EQ(taken + out, Dump(json(std::vector<std::string>(5000, "element")), 4));
}

TEST(JsonWriter, NumbersAreWrittenAsTheDumpWritesThem)
{
    // JSON has no form for infinity or NaN, and the library's dump writes null for both. The
    // finite values include the smallest and largest positive doubles.
    const double numbers[] = {0.0,
                              -0.0,
                              1.0,
                              0.1,
                              1e21,
                              1e-300,
                              5e-324,
                              1.7976931348623157e308,
                              -123.456,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double number : numbers)
    {
        std::string out;
        AppendJsonNumber(out, number);
        EXPECT_EQ(out, json(number).dump()) << number;
    }
}
