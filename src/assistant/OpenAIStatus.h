#pragma once

#include <cstdint>

// The assistant's state, as the windows show it.
enum class OpenAIStatus : int32_t
{
    Disabled = 0,
    Initializing = 1,
    Ready = 2,
    Error = 3,
};
