#pragma once

#include <initializer_list>
#include <string_view>

// A short note per thread that the crash handler adds to its line when the thread dies of a
// signal, for instance which plugin's code the thread was running. Kept in a fixed buffer (longer
// notes are cut), so setting it allocates nothing and the handler reads it safely.
void SetThreadCrashNote(std::initializer_list<std::string_view> parts);
// The calling thread's note; empty when none. Safe to call from a signal handler.
const char* GetThreadCrashNote();
