/*
 * Compares numbers, booleans and points in time that arrive as texts. Each Compare first reads
 * both texts into a small struct that also records what could be read, then lets AnswerMode apply
 * the chosen row of a mode table to it. The two date-time nodes share one Compare and one table
 * and differ in ReadInstant: one parses ISO 8601 by hand, the other reads an integer. The static
 * helpers of the ISO parser pass a cursor along the text, so the order of their calls is the
 * grammar.
 */
#include "nodes/text/ValueCompareNodes.h"

#include <cmath>
#include <ctime>
#include <string_view>

#include "engine/NodeValues.h"

namespace
{
// An absolute bound: 1.0 and 1.0000000005 count as equal. From about 8.4 million upwards
// neighbouring doubles lie further apart than this, so there only identical values are equal.
constexpr double kTolerance = 1e-9;

// valueReads is kept apart from bothRead because the existence and emptiness modes look at Value
// alone, while the others need both numbers.
struct Numbers
{
    bool valueReads = false;
    bool bothRead = false;
    double value = 0.0;
    double compareTo = 0.0;

    // bothRead is tested first so that the number field of an unread text never takes part in a
    // comparison.
    bool Close() const { return bothRead && std::fabs(value - compareTo) < kTolerance; }
};

// The tolerance test is false whenever a NaN is involved, as every IEEE comparison is.
const ComparisonMode<Numbers> kNumberModes[] = {
    {"exists", "Exists", [](const Numbers& n) { return n.valueReads; }},
    {"does_not_exist", "Does Not Exist", [](const Numbers& n) { return !n.valueReads; }},
    {"is_empty", "Is Empty", [](const Numbers& n) { return !n.valueReads; }},
    {"is_not_empty", "Is Not Empty", [](const Numbers& n) { return n.valueReads; }},
    {"is_equal_to", "Is Equal To", [](const Numbers& n) { return n.Close(); }},
    {"is_not_equal_to", "Is Not Equal To", [](const Numbers& n) { return !n.bothRead || std::fabs(n.value - n.compareTo) >= kTolerance; }},
    {"is_greater_than", "Is Greater Than", [](const Numbers& n) { return n.bothRead && n.value > n.compareTo; }},
    {"is_less_than", "Is Less Than", [](const Numbers& n) { return n.bothRead && n.value < n.compareTo; }},
    {"is_greater_than_or_equal_to", "Is Greater Than Or Equal To",
     [](const Numbers& n) { return n.bothRead && (n.value >= n.compareTo || n.Close()); }},
    {"is_less_than_or_equal_to", "Is Less Than Or Equal To", [](const Numbers& n) { return n.bothRead && (n.value <= n.compareTo || n.Close()); }},
};

// There is no flag for a failed read, since the boolean reading yields a value for any text.
// valueEmpty looks at the raw text, so a Value of "false" exists and is not empty.
struct Booleans
{
    bool valueEmpty = true;
    bool value = false;
    bool compareTo = false;
};

const ComparisonMode<Booleans> kBooleanModes[] = {
    {"exists", "Exists", [](const Booleans& b) { return !b.valueEmpty; }},
    {"does_not_exist", "Does Not Exist", [](const Booleans& b) { return b.valueEmpty; }},
    {"is_empty", "Is Empty", [](const Booleans& b) { return b.valueEmpty; }},
    {"is_not_empty", "Is Not Empty", [](const Booleans& b) { return !b.valueEmpty; }},
    {"is_true", "Is True", [](const Booleans& b) { return b.value; }},
    {"is_false", "Is False", [](const Booleans& b) { return !b.value; }},
    {"is_equal_to", "Is Equal To", [](const Booleans& b) { return b.value == b.compareTo; }},
    {"is_not_equal_to", "Is Not Equal To", [](const Booleans& b) { return b.value != b.compareTo; }},
};

// Whole seconds compared exactly, without a tolerance.
struct Instants
{
    bool valueReads = false;
    bool bothRead = false;
    int64_t value = 0;
    int64_t compareTo = 0;
};

// When either text does not read, "is_not_equal_to" is true and the four ordering modes are false.
// "is_after" and "is_before_or_equal_to" are therefore not opposites and cannot replace each other
// by negation.
const ComparisonMode<Instants> kInstantModes[] = {
    {"exists", "Exists", [](const Instants& i) { return i.valueReads; }},
    {"does_not_exist", "Does Not Exist", [](const Instants& i) { return !i.valueReads; }},
    {"is_empty", "Is Empty", [](const Instants& i) { return !i.valueReads; }},
    {"is_not_empty", "Is Not Empty", [](const Instants& i) { return i.valueReads; }},
    {"is_equal_to", "Is Equal To", [](const Instants& i) { return i.bothRead && i.value == i.compareTo; }},
    {"is_not_equal_to", "Is Not Equal To", [](const Instants& i) { return !i.bothRead || i.value != i.compareTo; }},
    {"is_after", "Is After", [](const Instants& i) { return i.bothRead && i.value > i.compareTo; }},
    {"is_before", "Is Before", [](const Instants& i) { return i.bothRead && i.value < i.compareTo; }},
    {"is_after_or_equal_to", "Is After Or Equal To", [](const Instants& i) { return i.bothRead && i.value >= i.compareTo; }},
    {"is_before_or_equal_to", "Is Before Or Equal To", [](const Instants& i) { return i.bothRead && i.value <= i.compareTo; }},
};

// Up to `maxDigits` decimal digits at `at`, stored only when at least one was read and the
// number lies in [low, high].
bool ReadField(std::string_view text, size_t& at, int maxDigits, int low, int high, int& field)
{
    // Cannot overflow as long as maxDigits stays small; the callers here pass 2 or 4.
    int number = 0;
    int digits = 0;
    while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9')
    {
        number = number * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    // The cursor stays behind the digits even on failure, so a caller that carries on after false
    // continues from there. The field keeps its earlier value.
    if (digits == 0 || number < low || number > high)
        return false;
    field = number;
    return true;
}

// Moves the cursor only on a match, so a failed test leaves the character for the next reader.
bool ReadLiteral(std::string_view text, size_t& at, char expected)
{
    if (at >= text.size() || text[at] != expected)
        return false;
    ++at;
    return true;
}

// Days from 1970-01-01 to the first of the month, in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month)
{
    // January and February count as the last months of the previous year, which puts the leap day
    // at the end of the counted year.
    year -= month <= 2 ? 1 : 0;
    // Integer division truncates towards zero, so negative years are shifted to round down:
    // January of year 0 becomes year -1 and falls in era -1.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Months are numbered from March as 0, and the formula spreads 153 days over each five months:
    // March gives 0, April 155 / 5 = 31, May 308 / 5 = 61.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For January 1970 the year is 1969, era 4 and day of era 135080: 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + dayOfEra - 719468;
}

// A zone at `at`: "Z", or a sign, two hour digits and optionally two minute digits with or
// without ":". False when there is none or it is malformed.
bool ReadZone(std::string_view text, size_t at, int64_t& offsetSeconds)
{
    if (at >= text.size())
        return false;
    if (text[at] == 'Z' || text[at] == 'z')
    {
        offsetSeconds = 0;
        return true;
    }
    if (text[at] != '+' && text[at] != '-')
        return false;
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int hours = 0;
    int minutes = 0;
    const size_t hourStart = at;
    // ReadField accepts a single digit, so the distance moved is checked too: "+5" is not a zone.
    if (!ReadField(text, at, 2, 0, 23, hours) || at - hourStart != 2)
        return false;
    if (at < text.size() && text[at] == ':')
        ++at;
    const size_t minuteStart = at;
    // Without minute digits ReadField returns false and minutes stays 0, so "+02" is two hours. A
    // lone digit, as in "+02:3", makes the zone malformed.
    if (at < text.size() && ReadField(text, at, 2, 0, 59, minutes) && at - minuteStart != 2)
        return false;
    // Seconds east of UTC: "-0530" gives -(18000 + 1800) = -19800.
    offsetSeconds = sign * (hours * 3600 + minutes * 60);
    return true;
}
}

NodeDefinition NumberCompareNodeType::Definition()
{
    return {.type = "NumberCompare",
            .name = "Number Compare",
            .category = "Comparison",
            .inputs = {{"Value", "number"}, {"CompareTo", "number"}},
            .outputs = {{"Result", "boolean"}},
            .color = {150, 200, 150},
            .options = {ComparisonModeOption("NumberCompare", kNumberModes)}};
}

std::optional<bool> NumberCompareNodeType::Compare(const std::string& mode, const std::string& value,
                                                   const std::string& compareTo) const
{
    Numbers numbers;
    numbers.valueReads = ReadDouble(value, numbers.value);
    // Read into its own flag so that an unreadable CompareTo still lets the existence modes answer
    // from Value.
    const bool compareToReads = ReadDouble(compareTo, numbers.compareTo);
    numbers.bothRead = numbers.valueReads && compareToReads;
    return AnswerMode(kNumberModes, mode, numbers);
}

NodeDefinition BooleanCompareNodeType::Definition()
{
    return {.type = "BooleanCompare",
            .name = "Boolean Compare",
            .category = "Comparison",
            .inputs = {{"Value", "boolean"}, {"CompareTo", "boolean"}},
            .outputs = {{"Result", "boolean"}},
            .color = {200, 200, 150},
            .options = {ComparisonModeOption("BooleanCompare", kBooleanModes)}};
}

std::optional<bool> BooleanCompareNodeType::Compare(const std::string& mode, const std::string& value,
                                                    const std::string& compareTo) const
{
    // The values are matched by position to valueEmpty, value and compareTo, so reordering the
    // struct's fields would silently change the result.
    return AnswerMode(kBooleanModes, mode, Booleans{value.empty(), ParseBoolean(value), ParseBoolean(compareTo)});
}

std::optional<bool> DateTimeComparisonNodeType::Compare(const std::string& mode, const std::string& value,
                                                        const std::string& compareTo) const
{
    // ReadInstant is the virtual step that decides how a text becomes seconds; everything after it
    // is the same for both date-time nodes.
    Instants instants;
    instants.valueReads = ReadInstant(value, instants.value);
    const bool compareToReads = ReadInstant(compareTo, instants.compareTo);
    instants.bothRead = instants.valueReads && compareToReads;
    return AnswerMode(kInstantModes, mode, instants);
}

NodeDefinition DateTimeCompareISONodeType::Definition()
{
    return {.type = "DateTimeCompareISO",
            .name = "Date/Time Compare (ISO)",
            .category = "Comparison",
            .inputs = {{"Value", "string"}, {"CompareTo", "string"}},
            .outputs = {{"Result", "boolean"}},
            .color = {200, 150, 200},
            .options = {ComparisonModeOption("DateTimeCompareISO", kInstantModes)}};
}

bool DateTimeCompareISONodeType::ReadInstant(const std::string& text, int64_t& seconds) const
{
    return ParseIsoDateTime(text, seconds);
}

bool DateTimeCompareISONodeType::ParseIsoDateTime(const std::string& text, int64_t& seconds)
{
    std::tm parts{};
    int year = 0;
    size_t at = 0;
    // The chain stops at the first part that does not fit, and without a full date there is no
    // result. Widths are upper limits, so "2024-1-5" reads as well. tm_mon holds 1 to 12 for now,
    // not the 0 to 11 that mktime expects.
    if (!ReadField(text, at, 4, 0, 9999, year) || !ReadLiteral(text, at, '-') ||
        !ReadField(text, at, 2, 1, 12, parts.tm_mon) || !ReadLiteral(text, at, '-') ||
        !ReadField(text, at, 2, 1, 31, parts.tm_mday))
        return false;

    // Time fields are taken as far as they read: "2024-01-15T10:30" is 10:30:00. A zone counts
    // only right after the last field read; anything else after the time is ignored.
    bool zoned = false;
    int64_t offset = 0;
    // The increment steps over the separator before the hour is read. If no hour follows, the time
    // stays 00:00:00 and no zone is looked for; the same holds for a date without a time.
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ') &&
        ReadField(text, ++at, 2, 0, 23, parts.tm_hour))
    {
        // Each field is stored as soon as it reads, so a later failure keeps the earlier ones.
        // Second 60 is allowed for leap seconds and carries into the next minute.
        if (ReadLiteral(text, at, ':') && ReadField(text, at, 2, 0, 59, parts.tm_min) && ReadLiteral(text, at, ':') &&
            ReadField(text, at, 2, 0, 60, parts.tm_sec))
        {
            // The fraction is skipped only to reach a zone behind it, so 10:30:00.9 and 10:30:00
            // are the same instant.
            if (at < text.size() && (text[at] == '.' || text[at] == ','))
            {
                ++at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                    ++at;
            }
        }
        zoned = ReadZone(text, at, offset);
    }

    const int month = parts.tm_mon;
    if (zoned)
    {
        // Days past the month's end carry into the next month, as mktime normalises them.
        const int64_t days = DaysFromCivil(year, month) + parts.tm_mday - 1;
        // The offset is subtracted because local time east of UTC is ahead:
        // "1970-01-02T00:00+01:00" gives 86400 - 3600 = 82800. The machine's own time zone plays
        // no part in this branch.
        seconds = days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec - offset;
        return true;
    }
    // Local standard time: the daylight-saving flag stays 0.
    parts.tm_year = year - 1900;
    // mktime counts months from 0 and years from 1900, so January 2024 is passed as month 0 of
    // year 124.
    parts.tm_mon = month - 1;
    parts.tm_isdst = 0;
    parts.tm_wday = -1; // mktime sets it only on success, and -1 is also a valid result
    const std::time_t converted = std::mktime(&parts);
    // Both conditions are needed: one second before the epoch also converts to -1, but then the
    // weekday has been filled in.
    if (converted == static_cast<std::time_t>(-1) && parts.tm_wday == -1)
        return false;
    seconds = static_cast<int64_t>(converted);
    return true;
}

NodeDefinition DateTimeCompareUnixNodeType::Definition()
{
    return {.type = "DateTimeCompareUnix",
            .name = "Date/Time Compare (Unix)",
            .category = "Comparison",
            .inputs = {{"Value", "number"}, {"CompareTo", "number"}},
            .outputs = {{"Result", "boolean"}},
            .color = {200, 150, 200},
            .options = {ComparisonModeOption("DateTimeCompareUnix", kInstantModes)}};
}

bool DateTimeCompareUnixNodeType::ReadInstant(const std::string& text, int64_t& seconds) const
{
    // The number is taken as it stands, so both texts must use the same unit for the ordering to
    // mean anything.
    return ReadInteger(text, seconds);
}
