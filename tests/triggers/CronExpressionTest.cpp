#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "NodePeers.h"
#include "TimeZoneScope.h"
#include "support/TempDir.h"
#include "triggers/CronExpression.h"

namespace
{
std::string ParseError(const std::string& expression)
{
    try
    {
        cron::parse_expression(expression);
        return "";
    }
    catch (const cron::bad_cronexpr& e)
    {
        return e.what();
    }
}

enum class Field
{
    Seconds,
    Hours,
    DaysOfMonth,
    Months,
    DaysOfWeek,
};

template <size_t N>
std::vector<int> Selected(const std::bitset<N>& flags, int minimum)
{
    std::vector<int> values;
    for (size_t i = 0; i < N; ++i)
    {
        if (flags.test(i))
            values.push_back(static_cast<int>(i) + minimum);
    }
    return values;
}

std::vector<int> Selected(const cron::cron_expression& expression, Field field)
{
    switch (field)
    {
    case Field::Seconds:
        return Selected(expression.seconds, 0);
    case Field::Hours:
        return Selected(expression.hours, 0);
    case Field::DaysOfMonth:
        return Selected(expression.days_of_month, 1);
    case Field::Months:
        return Selected(expression.months, 1);
    case Field::DaysOfWeek:
        return Selected(expression.days_of_week, 0);
    }
    return {};
}

std::vector<int> Span(int first, int last)
{
    std::vector<int> values;
    for (int v = first; v <= last; ++v)
        values.push_back(v);
    return values;
}
} // namespace

TEST(CronExpressionTest, ParseErrorsNameTheFirstFault)
{
    struct Case
    {
        const char* expression;
        const char* error;
    };
    const Case cases[] = {
        {"", "Invalid empty cron expression"},
        {"   ", "cron expression must have six fields"},
        {"0 0 12 * *", "cron expression must have six fields"},
        {"0 0 12 * * * 2024", "cron expression must have six fields"},
        {"0\t0 12 * * *", "cron expression must have six fields"}, // only spaces separate fields
        {"0 0 12 ? * 7", "Specified range exceeds maximum"},       // Sunday is 0 only
        {"0 0 24 * * *", "Specified range exceeds maximum"},
        {"0 0 260 * * *", "Specified range exceeds maximum"},
        {"0 0 0 0 * *", "Specified range is less than minimum"},
        {"0 0 0 * NIL *", "Specified range is less than minimum"},
        {"0 0 5-3 * * *", "Specified range start exceeds range end"},
        {"0 0 1,2, * * *", "Value cannot end with comma"},
        {"0 0 */0 * * *", "Incrementer must be a positive value"},
        {"0 0 1/2/3 * * *", "Incrementer must have two fields"},
        {"0 0 1-2-3 * * *", "Specified range requires two fields"},
        {"0 0 0 * * SUN,SUN", "invalid stoul argument"}, // only the first name is read as a name
        {"? 0 12 * * *", "invalid stoul argument"},      // "?" belongs to the day fields
        {"0 0 0 L * *", "invalid stoul argument"},
        {"0 0 0 1,,2 * *", "invalid stoul argument"},
        {"0 0 0 * FOO *", "invalid stoul argument"},
        {"99999999999 * * * * *", "stoul argument out of range"},
        // Fields are read seconds, minutes, hours, day of week, day of month, month: the
        // weekday's fault is reported before the day of month's.
        {"0 0 0 0 * 9", "Specified range exceeds maximum"},
        {"x 0 24 * * *", "invalid stoul argument"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.expression), c.error) << '"' << c.expression << '"';
}

TEST(CronExpressionTest, FieldsSelectTheValuesWritten)
{
    struct Case
    {
        const char* expression;
        Field field;
        std::vector<int> values;
    };
    const Case cases[] = {
        {"5/20 * * * * *", Field::Seconds, {5, 25, 45}},
        {"10-40/15 * * * * *", Field::Seconds, {10, 25, 40}},
        {"59/200 * * * * *", Field::Seconds, {59}},
        {"0/-1 * * * * *", Field::Seconds, {0}}, // a negative step is larger than any field
        {"1,2,3-5 * * * * *", Field::Seconds, {1, 2, 3, 4, 5}},
        {"  0   0 12 * * * ", Field::Hours, {12}},
        {"0 0 12 * * sunday", Field::DaysOfWeek, {0}},
        {"0 0 12 * * mon-FRI", Field::DaysOfWeek, {1, 2, 3, 4, 5}},
        {"0 0 12 * * ?", Field::DaysOfWeek, Span(0, 6)},
        {"0 0 12 ? * *", Field::DaysOfMonth, Span(1, 31)},
        {"0 0 12 * JUNE *", Field::Months, {6}},
        {"0 0 12 * jan-MAR,dec *", Field::Months, {1, 2, 3, 12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expression);
        ASSERT_EQ(ParseError(c.expression), "");
        EXPECT_EQ(Selected(cron::parse_expression(c.expression), c.field), c.values);
    }
}

TEST(CronExpressionTest, NextOccurrenceAwayFromClockChanges)
{
    struct Case
    {
        const char* expression;
        const char* after;    // local time
        const char* expected; // local time, or "none"
    };
    const Case cases[] = {
        {"0 0 12 * * ?", "2024-01-01 10:00:00", "2024-01-01 12:00:00"},
        {"0 0 12 * * ?", "2024-01-01 12:00:00", "2024-01-02 12:00:00"}, // always later than `after`
        {"0 0 12 * * MON-FRI", "2024-01-06 13:00:00", "2024-01-08 12:00:00"},
        {"0 0 12 * * sunday", "2024-01-01 00:00:00", "2024-01-07 12:00:00"},
        {"0 0 0 13 * FRI", "2024-01-01 00:00:00", "2024-09-13 00:00:00"},
        {"0 0 0 29 2 *", "2023-03-01 00:00:00", "2024-02-29 00:00:00"},
        {"0 30 9 1 * *", "2024-01-31 10:00:00", "2024-02-01 09:30:00"},
        {"0 0 0 31 * *", "2024-02-01 00:00:00", "2024-03-31 00:00:00"},
        {"0 0 0 1 1 *", "2024-06-01 00:00:00", "2025-01-01 00:00:00"},
        {"59 59 23 31 12 *", "2024-12-31 23:59:59", "2025-12-31 23:59:59"},
        // A field that advances restarts every smaller field at its first value.
        {"*/30 */5 * * * *", "2024-05-01 10:01:10", "2024-05-01 10:05:00"},
        {"0 */5 * * * *", "2024-05-01 10:01:10", "2024-05-01 10:05:00"},
        {"15,45 * 10 * * *", "2024-05-01 09:59:59", "2024-05-01 10:00:15"},
        // Both day fields must hold; a combination that no day within the bound meets has no
        // next time, and none is ever a day that meets only one of them.
        {"0 0 0 31 * MON", "2024-01-30 23:59:59", "2025-03-31 00:00:00"},
        {"0 0 0 30 2 *", "2024-01-01 00:00:00", "none"},
        {"0 0 0 29 2 MON", "2024-01-01 00:00:00", "none"}, // the next is in 2044
        // The search ends with the fourth year after the year it starts in.
        {"0 0 0 29 2 TUE", "2024-03-01 00:00:00", "2028-02-29 00:00:00"},
        {"0 0 0 29 2 SUN", "2024-03-01 00:00:00", "none"}, // 2032
    };
    TimeZoneScope zone("Europe/Berlin");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.expression) + " after " + c.after);
        const std::time_t expected = std::string(c.expected) == "none" ? -1 : ReadTime(c.expected, false);
        const std::time_t next = cron::next_occurrence(cron::parse_expression(c.expression), ReadTime(c.after, false));
        EXPECT_EQ(FormatUtc(next), FormatUtc(expected));
    }
}

// An occurrence is an instant whose local date and time match: a time the clocks skip has none, a
// time they pass twice has two.
TEST(CronExpressionTest, NextOccurrenceAcrossClockChanges)
{
    struct Case
    {
        const char* zone;
        const char* expression;
        const char* after;    // UTC
        const char* expected; // UTC
    };
    const Case cases[] = {
        // New York, 2024-03-10: 02:00 EST becomes 03:00 EDT.
        {"America/New_York", "0 30 2 * * *", "2024-03-10 05:00:00", "2024-03-11 06:30:00"},
        {"America/New_York", "0 0 * * * *", "2024-03-10 06:30:00", "2024-03-10 07:00:00"},
        {"America/New_York", "0 */15 * * * *", "2024-03-10 06:50:00", "2024-03-10 07:00:00"},
        {"America/New_York", "0 0 3 * * *", "2024-03-10 05:00:00", "2024-03-10 07:00:00"},
        // New York, 2024-11-03: 02:00 EDT becomes 01:00 EST; 01:30 comes twice.
        {"America/New_York", "0 30 1 * * *", "2024-11-03 04:00:00", "2024-11-03 05:30:00"},
        {"America/New_York", "0 30 1 * * *", "2024-11-03 05:30:00", "2024-11-03 06:30:00"},
        {"America/New_York", "0 30 1 * * *", "2024-11-03 06:30:00", "2024-11-04 06:30:00"},
        {"America/New_York", "0 0 * * * *", "2024-11-03 05:00:00", "2024-11-03 06:00:00"},
        {"America/New_York", "0 0 2 * * *", "2024-11-03 04:00:00", "2024-11-03 07:00:00"},
        // Berlin, 2024-03-31 (02:00 CET becomes 03:00 CEST) and 2024-10-27 (03:00 CEST becomes 02:00 CET).
        {"Europe/Berlin", "0 30 2 * * *", "2024-03-30 23:00:00", "2024-04-01 00:30:00"},
        {"Europe/Berlin", "0 0 3 * * *", "2024-10-26 22:00:00", "2024-10-27 02:00:00"},
        {"Europe/Berlin", "0 30 2 27 10 *", "2024-10-26 22:00:00", "2024-10-27 00:30:00"},
        {"Europe/Berlin", "0 30 2 27 10 *", "2024-10-27 00:30:00", "2024-10-27 01:30:00"},
        // Lord Howe Island moves its clocks by half an hour: 02:00 becomes 02:30 on 2024-10-06,
        // and 02:00 becomes 01:30 on 2024-04-07.
        {"Australia/Lord_Howe", "0 15 2 * * *", "2024-10-05 13:30:00", "2024-10-06 15:15:00"},
        {"Australia/Lord_Howe", "0 45 2 * * *", "2024-10-05 13:30:00", "2024-10-05 15:45:00"},
        {"Australia/Lord_Howe", "0 45 1 * * *", "2024-04-06 13:30:00", "2024-04-06 14:45:00"},
        {"Australia/Lord_Howe", "0 45 1 * * *", "2024-04-06 14:45:00", "2024-04-06 15:15:00"},
        // Samoa skipped 2011-12-30 entirely.
        {"Pacific/Apia", "0 0 12 * * *", "2011-12-29 22:00:00", "2011-12-30 22:00:00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.expression + " after " + c.after + " UTC");
        TimeZoneScope zone(c.zone);
        const std::time_t next = cron::next_occurrence(cron::parse_expression(c.expression), ReadTime(c.after, true));
        EXPECT_EQ(FormatUtc(next), c.expected);
    }
}

// Random expressions and start times in several zones, each followed for a few occurrences,
// against npm's cron-parser. Only where the two sets of rules agree: one day field is always "*"
// or "?" (cron-parser fires on either day field when both are restricted, this system on both),
// days of the month stop at 28, and a case whose times come near a clock change is left out
// (cron-parser moves a skipped time past the change and fires a repeated time once).
TEST(CronExpressionTest, NextOccurrencesAgreeWithCronParser)
{
    const std::string node = FindNodeExecutable();
    if (node.empty())
        GTEST_SKIP() << "node is not installed (scripts/setup-deps.sh installs it)";

    std::mt19937 random(20250611);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto field = [&](int minimum, int maximum, bool allowNames, const std::vector<std::string>& names = {}) {
        const int span = maximum - minimum + 1;
        switch (below(6))
        {
        case 0:
            return std::string("*");
        case 1:
        {
            // A name is read only once per field, so names stand alone.
            const int v = below(span);
            return allowNames && below(2) == 0 ? names[v] : std::to_string(minimum + v);
        }
        case 2:
        {
            const int a = minimum + below(span);
            const int b = a + below(maximum - a + 1);
            return std::to_string(a) + "-" + std::to_string(b);
        }
        case 3:
            return "*/" + std::to_string(1 + below(span / 2 + 1));
        case 4:
        {
            const int a = minimum + below(span);
            const int b = a + below(maximum - a + 1);
            return std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(1 + below(5));
        }
        default:
        {
            // cron-parser refuses a value listed twice.
            std::set<int> values;
            for (int i = below(3); i >= -1; --i)
                values.insert(minimum + below(span));
            std::string list;
            for (int v : values)
                list += (list.empty() ? "" : ",") + std::to_string(v);
            return list;
        }
        }
    };
    const std::vector<std::string> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::vector<std::string> weekdays = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    const std::vector<std::string> zones = {"UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata",
                                            "Australia/Sydney"};
    const std::time_t first = ReadTime("2024-01-01 00:00:00", true);
    const std::time_t span = 3 * 366 * 24 * 3600;
    constexpr int kOccurrences = 4;

    nlohmann::json input = {{"cases", nlohmann::json::array()}};
    std::vector<std::vector<std::time_t>> ours;
    for (int i = 0; i < 600; ++i)
    {
        std::string seconds = below(3) == 0 ? field(0, 59, false) : std::string("0");
        std::string minutes = field(0, 59, false);
        std::string hours = field(0, 23, false);
        std::string daysOfMonth = field(1, 28, false);
        std::string daysOfWeek = field(0, 6, true, weekdays);
        if (below(2) == 0)
            daysOfMonth = below(2) ? "*" : "?";
        else
            daysOfWeek = below(2) ? "*" : "?";
        const std::string expression = seconds + " " + minutes + " " + hours + " " + daysOfMonth + " " +
                                       field(1, 12, true, months) + " " + daysOfWeek;
        const std::string zone = zones[below(static_cast<int>(zones.size()))];
        const std::time_t after = first + std::uniform_int_distribution<std::time_t>(0, span)(random);

        TimeZoneScope scope(zone);
        const cron::cron_expression parsed = cron::parse_expression(expression);
        std::vector<std::time_t> times;
        std::time_t at = after;
        for (int n = 0; n < kOccurrences && at != -1; ++n)
            times.push_back(at = cron::next_occurrence(parsed, at));
        ours.push_back(times);
        input["cases"].push_back(
            {{"zone", zone}, {"expression", expression}, {"after", after}, {"count", kOccurrences}});
    }

    TempDir dir;
    const std::string inputFile = dir.WriteFile("cases.json", input.dump()).string();
    const ProcessResult peer = RunNodeScript(node, "cron_next.cjs", {inputFile});
    ASSERT_EQ(peer.exitCode, 0) << "cron-parser from tests/npm (scripts/setup-deps.sh installs it): " << peer.err;
    const nlohmann::json theirs = nlohmann::json::parse(peer.out);
    ASSERT_EQ(theirs.size(), ours.size());

    // Whether the zone's offset changes within a day of the instant.
    const auto nearClockChange = [](const std::string& zone, std::time_t instant) {
        TimeZoneScope scope(zone);
        std::tm before{}, after{};
        const std::time_t earlier = instant - 24 * 3600, later = instant + 24 * 3600;
        localtime_r(&earlier, &before);
        localtime_r(&later, &after);
        return before.tm_gmtoff != after.tm_gmtoff;
    };
    int compared = 0;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        const nlohmann::json& c = input["cases"][i];
        ASSERT_TRUE(theirs[i].is_array()) << c.dump() << ": cron-parser says " << theirs[i].dump();
        bool nearChange = nearClockChange(c["zone"], c["after"].get<std::time_t>());
        for (const nlohmann::json& t : theirs[i])
            nearChange = nearChange || nearClockChange(c["zone"], t.get<std::time_t>());
        for (std::time_t t : ours[i])
            nearChange = nearChange || (t != -1 && nearClockChange(c["zone"], t));
        if (nearChange)
            continue;
        std::vector<std::string> expected, actual;
        for (const nlohmann::json& t : theirs[i])
            expected.push_back(FormatUtc(t.get<std::time_t>()));
        for (std::time_t t : ours[i])
            actual.push_back(FormatUtc(t));
        EXPECT_EQ(actual, expected) << c.dump();
        ++compared;
    }
    EXPECT_GT(compared, 400);
}
