#pragma once

// Marks a save under way for as long as it lives (every atomic file write holds one). The shutdown
// watchdog does not count the time while any save is under way against its grace period: a save
// is finished work, never something stuck that the watchdog must cut short.
class SaveGuard
{
public:
    SaveGuard();
    ~SaveGuard();
    SaveGuard(const SaveGuard&) = delete;
    SaveGuard& operator=(const SaveGuard&) = delete;

    // Whether a save is under way anywhere in the process.
    static bool AnyUnderWay();
};
