#pragma once

#include <mutex>
#include <utility>

// The plain accessors of a field that its owner guards with a mutex: the lock is held for the
// copy or the assignment only.
template <typename Field>
Field ReadLocked(std::mutex& mutex, const Field& field)
{
    std::lock_guard<std::mutex> lock(mutex);
    return field;
}

template <typename Field, typename Value>
void WriteLocked(std::mutex& mutex, Field& field, Value&& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    field = std::forward<Value>(value);
}
