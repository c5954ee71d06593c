#pragma once

#include <string>

// How one run ended, as the executor saw it while the run still held its lock: a run started on
// another thread meanwhile cannot change it. A caller that drops it loses the run's failure, so
// the compiler refuses to let it.
struct [[nodiscard]] RunOutcome
{
    bool success = false;
    // "_flow_status_code" as the run left it, 500 when it stored none.
    int statusCode = 500;
    // The run's error text: a refusal, or the failure of the run's last failing node.
    std::string error;
    // "_flow_failure_reason" as the run left it.
    std::string failureReason;
    // The directory of the run's execution record; empty when it wrote none (a refusal, a nested
    // run, a flow without a directory).
    std::string recordDirectory;

    // Reads as the run's success in a test (`if (outcome)`), never as a silent conversion.
    explicit operator bool() const { return success; }
};
