#pragma once

#include <ctime>
#include <string>

// The next run of a cron expression, as the application's cron parser works it out; shown by the
// editor, which does not parse cron expressions itself.
struct CronNextRun
{
    enum class Outcome
    {
        Next,          // `next` holds the time, or -1 when there is none
        BadExpression, // `message` holds the parser's text
        Failed,        // any other error
    };
    Outcome outcome = Outcome::Failed;
    std::time_t next = -1;
    std::string message;
};
