/*
 * Counts the live guards in one process-wide atomic, so overlapping saves add up.
 */
#include "core/SaveGuard.h"

#include <atomic>

namespace
{
std::atomic<int> g_SavesUnderWay{0};
}

SaveGuard::SaveGuard() { g_SavesUnderWay.fetch_add(1); }

SaveGuard::~SaveGuard() { g_SavesUnderWay.fetch_sub(1); }

bool SaveGuard::AnyUnderWay() { return g_SavesUnderWay.load() > 0; }
