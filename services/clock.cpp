#include "services/clock.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>

#include "services/modular.h"
#include "wrapzubpcmcalbody.h"

namespace zub::clock {
namespace {

// A step back of at most this many milliseconds holds the tick still.
constexpr std::uint32_t kMaxHeldBackStepMs = 99999;

TimeOfDay system_time_of_day() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_usec)};
}

std::atomic<TimeSource> g_time_source{system_time_of_day};

// The last tick handed out, shared by every caller.
std::atomic<std::uint32_t> g_last_tick{0};

}  // namespace

void set_time_source_for_testing(TimeSource source) {
    g_time_source.store(source ? source : system_time_of_day, std::memory_order_release);
}

void reset_last_tick_for_testing(std::uint32_t value) {
    g_last_tick.store(value, std::memory_order_relaxed);
}

std::uint32_t milliseconds_of(const TimeOfDay& reading) {
    // Both terms are reduced modulo 2^32 before the unsigned sum, which keeps
    // the whole expression modulo 2^32.
    const auto seconds = static_cast<std::uint32_t>(reading.seconds);
    const auto millis = static_cast<std::uint32_t>(reading.microseconds / 1000);
    return modular_add(modular_mul(seconds, 1000), millis);
}

std::uint32_t tick_count() {
    const TimeSource source = g_time_source.load(std::memory_order_acquire);
    const std::uint32_t now = milliseconds_of(source());

    // Compare-exchange, so a racing caller's older reading never overwrites a
    // newer tick; the word guards no other data, so relaxed order suffices.
    std::uint32_t last = g_last_tick.load(std::memory_order_relaxed);
    for (;;) {
        if (now < last && last - now <= kMaxHeldBackStepMs) return last;
        // Forward, or back by more than the hold window (the 32-bit wrap too).
        if (g_last_tick.compare_exchange_weak(last, now, std::memory_order_relaxed)) return now;
        // `last` now holds the other caller's tick; decide again against it.
    }
}

std::uint32_t sleep_microseconds(std::uint32_t milliseconds) { return modular_mul(milliseconds, 1000); }

}  // namespace zub::clock

extern "C" {

ZUB_API uint32_t zubCAL_GetTickCount(void) { return zub::clock::tick_count(); }

ZUB_API int32_t zubCAL_TaskSleep(uint32_t uMilliseconds) {
    const auto microseconds = static_cast<useconds_t>(zub::clock::sleep_microseconds(uMilliseconds));
    return static_cast<int32_t>(usleep(microseconds));
}

}  // extern "C"
