#pragma once

#include "core/CronNextRun.h"

#include <bitset>
#include <ctime>
#include <stdexcept>
#include <string>

// Six-field cron expressions: seconds, minutes, hours, day of month, month, day of week (0 =
// Sunday). Both operations are pure functions of their arguments and the process's local time
// zone, safe on any thread.
namespace cron
{
// Every error of the cron code; the message says what was wrong.
class bad_cronexpr : public std::runtime_error
{
public:
    explicit bad_cronexpr(const std::string& message) : std::runtime_error(message) {}
};

// A parsed expression. Flag i of a set stands for the field's minimum + i: day of month 1 and
// January are flag 0, Sunday is flag 0 of the days of week.
struct cron_expression
{
    std::bitset<60> seconds;
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<7> days_of_week;
    std::bitset<31> days_of_month;
    std::bitset<12> months;
    std::string expr;
};

// Throws bad_cronexpr on the first error found.
cron_expression parse_expression(const std::string& expression);

// The earliest local time later than `after` that the expression matches, searched up to the end
// of the fourth year after the year of `after`; -1 when there is none within that bound or
// `after` has no local time. A day matches when it is in both day sets; a leap second never matches. Throws bad_cronexpr
// ("Invalid time expression") when a local time cannot be converted back during the search.
std::time_t next_occurrence(const cron_expression& expression, std::time_t after);
}

// The next run of the expression after `after`, with the parser's message for an expression it
// refuses; never throws.
CronNextRun NextCronRun(const std::string& expression, std::time_t after);
