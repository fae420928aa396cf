// The library's clock: the millisecond tick behind zubCAL_GetTickCount and
// the sleep behind zubCAL_TaskSleep.
#pragma once

#include <cstdint>

namespace zub::clock {

// A reading of the time of day.
struct TimeOfDay {
    std::int64_t seconds;
    std::int64_t microseconds;
};

// Where readings come from: gettimeofday unless a test installs its own.
using TimeSource = TimeOfDay (*)();

// Installs `source` (nullptr: gettimeofday again). Not exported.
void set_time_source_for_testing(TimeSource source);
// Sets the process-wide last tick (0 as at load). Not exported.
void reset_last_tick_for_testing(std::uint32_t value = 0);

// Milliseconds of a reading, modulo 2^32.
std::uint32_t milliseconds_of(const TimeOfDay& reading);

// zubCAL_GetTickCount: milliseconds of the time of day, held still while the
// clock has stepped back by less than 100 s.
std::uint32_t tick_count();

// The microseconds that zubCAL_TaskSleep passes to usleep: ms * 1000 modulo 2^32.
std::uint32_t sleep_microseconds(std::uint32_t milliseconds);

}  // namespace zub::clock
