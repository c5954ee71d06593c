#include "triggers/CronExpression.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

namespace cron
{
namespace
{
constexpr const char* kWeekdayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// "NIL" only holds place 0, so a month written "NIL" reads 0 and is refused as below January.
constexpr const char* kMonthNames[] = {"NIL", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The search gives up after the fourth year following the year of its start.
constexpr int kSearchYears = 4;

// Cut at every separator, keeping empty pieces.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start))
    {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// A number read the way strtoul reads one into a 32-bit unsigned long: leading white space, an
// optional sign, then digits; whatever follows the digits is ignored, and a minus sign wraps the
// value around (so "-1" is larger than any field).
uint64_t ReadNumber(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        throw bad_cronexpr("invalid stoul argument");
    constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
    uint64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
    {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        if (value > kLimit)
            throw bad_cronexpr("stoul argument out of range");
    }
    return negative ? (kLimit + 1 - value) & kLimit : value;
}

std::string ToUpperAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only the first occurrence of each name is replaced; a repeated name is left to fail as a number.
template <size_t N>
std::string ReplaceNames(std::string field, const char* const (&names)[N])
{
    field = ToUpperAscii(std::move(field));
    for (size_t number = 0; number < N; ++number)
    {
        const size_t at = field.find(names[number]);
        if (at != std::string::npos)
            field.replace(at, 3, std::to_string(number));
    }
    return field;
}

struct Range
{
    uint64_t first = 0;
    uint64_t last = 0;
};

Range ReadRange(const std::string& element, uint64_t minimum, uint64_t maximum)
{
    Range range;
    if (element == "*")
    {
        range = {minimum, maximum};
    }
    else if (element.find('-') == std::string::npos)
    {
        range.first = range.last = ReadNumber(element);
    }
    else
    {
        const std::vector<std::string> parts = Split(element, '-');
        if (parts.size() != 2)
            throw bad_cronexpr("Specified range requires two fields");
        range.first = ReadNumber(parts[0]);
        range.last = ReadNumber(parts[1]);
    }
    if (range.first > maximum || range.last > maximum)
        throw bad_cronexpr("Specified range exceeds maximum");
    if (range.first < minimum || range.last < minimum)
        throw bad_cronexpr("Specified range is less than minimum");
    if (range.first > range.last)
        throw bad_cronexpr("Specified range start exceeds range end");
    return range;
}

template <size_t N>
void ReadField(const std::string& field, uint64_t minimum, uint64_t maximum, std::bitset<N>& flags)
{
    if (!field.empty() && field.back() == ',')
        throw bad_cronexpr("Value cannot end with comma");
    if (field.empty())
        throw bad_cronexpr("Expression parsing error");
    for (const std::string& element : Split(field, ','))
    {
        Range range;
        uint64_t step = 1;
        if (element.find('/') == std::string::npos)
        {
            range = ReadRange(element, minimum, maximum);
        }
        else
        {
            const std::vector<std::string> parts = Split(element, '/');
            if (parts.size() != 2)
                throw bad_cronexpr("Incrementer must have two fields");
            range = ReadRange(parts[0], minimum, maximum);
            // "a/n" runs from a to the end of the field, as "*/n" does from its start.
            if (parts[0].find('-') == std::string::npos)
                range.last = maximum;
            step = ReadNumber(parts[1]);
            if (step == 0)
                throw bad_cronexpr("Incrementer must be a positive value");
        }
        for (uint64_t value = range.first; value <= range.last; value += step)
            flags.set(static_cast<size_t>(value - minimum));
    }
}

std::time_t ToTime(std::tm local)
{
    const std::time_t time = std::mktime(&local);
    if (time == -1)
        throw bad_cronexpr("Invalid time expression");
    return time;
}

// The first second of a local calendar day or month; mktime carries an overflowing day or month
// into the next larger field and decides daylight-saving time itself.
std::time_t StartOfDay(int year, int month, int day)
{
    std::tm local{};
    local.tm_year = year;
    local.tm_mon = month;
    local.tm_mday = day;
    local.tm_isdst = -1;
    return ToTime(local);
}

bool DayMatches(const cron_expression& expression, const std::tm& local)
{
    return expression.days_of_month.test(static_cast<size_t>(local.tm_mday - 1)) &&
           expression.days_of_week.test(static_cast<size_t>(local.tm_wday));
}
} // namespace

cron_expression parse_expression(const std::string& expression)
{
    if (expression.empty())
        throw bad_cronexpr("Invalid empty cron expression");
    std::vector<std::string> fields;
    for (std::string& piece : Split(expression, ' '))
    {
        if (!piece.empty())
            fields.push_back(std::move(piece));
    }
    if (fields.size() != 6)
        throw bad_cronexpr("cron expression must have six fields");

    std::string daysOfWeek = ReplaceNames(fields[5], kWeekdayNames);
    if (daysOfWeek == "?")
        daysOfWeek = "*";
    std::string daysOfMonth = fields[3] == "?" ? std::string("*") : fields[3];
    const std::string months = ReplaceNames(fields[4], kMonthNames);

    cron_expression result;
    ReadField(fields[0], 0, 59, result.seconds);
    ReadField(fields[1], 0, 59, result.minutes);
    ReadField(fields[2], 0, 23, result.hours);
    ReadField(daysOfWeek, 0, 6, result.days_of_week);
    ReadField(daysOfMonth, 1, 31, result.days_of_month);
    ReadField(months, 1, 12, result.months);
    result.expr = expression;
    return result;
}

// The search walks forward through real instants, never through wall-clock arithmetic, so a
// daylight-saving change can neither send it backwards nor skip a matching time: a field that does
// not match moves the candidate to the start of that field's next unit (the next second, minute,
// hour, day or month), which restarts every smaller field at its first value, and the local
// fields are read again from the new instant. Seconds, minutes and hours are stepped as elapsed
// time; days and months through mktime.
std::time_t next_occurrence(const cron_expression& expression, std::time_t after)
{
    std::tm start{};
    if (after == std::numeric_limits<std::time_t>::max() || !localtime_r(&after, &start))
        return -1;
    const int lastYear = start.tm_year + kSearchYears;

    std::time_t candidate = after + 1;
    for (;;)
    {
        std::tm local{};
        if (!localtime_r(&candidate, &local))
            return -1;
        if (local.tm_year > lastYear)
            return -1;

        std::time_t next;
        if (!expression.months.test(static_cast<size_t>(local.tm_mon)))
            next = StartOfDay(local.tm_year, local.tm_mon + 1, 1);
        else if (!DayMatches(expression, local))
            next = StartOfDay(local.tm_year, local.tm_mon, local.tm_mday + 1);
        else if (!expression.hours.test(static_cast<size_t>(local.tm_hour)))
            next = candidate - local.tm_min * 60 - local.tm_sec + 3600;
        else if (!expression.minutes.test(static_cast<size_t>(local.tm_min)))
            next = candidate - local.tm_sec + 60;
        else if (local.tm_sec > 59 || !expression.seconds.test(static_cast<size_t>(local.tm_sec)))
            next = candidate + 1; // a leap second (:60, in zones that count them) is never a cron time
        else
            return candidate;
        // Where the clocks go back across midnight, the start of the next day can lie before
        // the candidate; the search then goes on second by second.
        candidate = std::max(next, candidate + 1);
    }
}
} // namespace cron

CronNextRun NextCronRun(const std::string& expression, std::time_t after)
{
    CronNextRun next;
    try
    {
        next.next = cron::next_occurrence(cron::parse_expression(expression), after);
        next.outcome = CronNextRun::Outcome::Next;
    }
    catch (const cron::bad_cronexpr& e)
    {
        next.outcome = CronNextRun::Outcome::BadExpression;
        next.message = e.what();
    }
    catch (...)
    {
        next.outcome = CronNextRun::Outcome::Failed;
    }
    return next;
}
