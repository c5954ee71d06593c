#pragma once

// VESK_CHECK(condition, message): a programmer's error caught where it happens, in every build.
// `assert` compiles to nothing under NDEBUG, which every build here defines (RelWithDebInfo), so it
// would let the fault run on. A failed check writes the condition, the message and the place to the
// error stream and the application log, then aborts.
#define VESK_CHECK(condition, message)                                                                                 \
    ((condition) ? static_cast<void>(0) : ::CheckFailed(#condition, (message), __FILE__, __LINE__))

[[noreturn]] void CheckFailed(const char* condition, const char* message, const char* file, int line);
