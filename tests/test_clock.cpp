// The millisecond tick and the sleep: the tick follows the time of day modulo
// 2^32, holds still across small backward steps, and stays consistent when
// several threads read it at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "services/clock.h"
#include "wrapzubpcmcalbody.h"

namespace {

using zub::clock::TimeOfDay;

// The fake clock's reading, in milliseconds since the epoch.
std::atomic<std::uint64_t> g_fake_ms{0};

TimeOfDay fake_time_of_day() {
    const std::uint64_t ms = g_fake_ms.load();
    return {static_cast<std::int64_t>(ms / 1000), static_cast<std::int64_t>(ms % 1000 * 1000)};
}

// Leaves the library with the real clock and a fresh last tick, whatever the
// test installed.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { zub::clock::reset_last_tick_for_testing(); }
    void TearDown() override {
        zub::clock::set_time_source_for_testing(nullptr);
        zub::clock::reset_last_tick_for_testing();
    }
};

// ---------------------------------------------------------------------------
// Milliseconds of a reading

struct MillisecondsCase {
    const char* name;
    std::int64_t seconds;
    std::int64_t microseconds;
    std::uint32_t expected;
};

void PrintTo(const MillisecondsCase& c, std::ostream* os) { *os << c.name; }

class ClockMilliseconds : public ::testing::TestWithParam<MillisecondsCase> {};

TEST_P(ClockMilliseconds, SecondsTimesThousandPlusTruncatedMillisecondsModulo2To32) {
    const MillisecondsCase& c = GetParam();
    EXPECT_EQ(zub::clock::milliseconds_of({c.seconds, c.microseconds}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ClockReadings, ClockMilliseconds,
    ::testing::Values(MillisecondsCase{"Zero", 0, 0, 0u},
                      MillisecondsCase{"MicrosecondsBelowOneMillisecondAreDropped", 0, 999, 0u},
                      MillisecondsCase{"OneSecondAndOneMillisecond", 1, 1000, 1001u},
                      MillisecondsCase{"QuotientTruncates", 5, 999999, 5999u},
                      MillisecondsCase{"LargestCount", 4294967, 295000, 4294967295u},
                      MillisecondsCase{"FirstCountPastTheWrap", 4294967, 296000, 0u},
                      MillisecondsCase{"SecondsProductWraps", 4294968, 0, 704u},
                      MillisecondsCase{"PresentDay", 1700000000, 0, 3487918080u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockTest, ExportedTickFollowsTheTimeOfDay) {
    auto now_ms = [] {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return zub::clock::milliseconds_of({tv.tv_sec, tv.tv_usec});
    };
    const std::uint32_t before = now_ms();
    const std::uint32_t tick = zubCAL_GetTickCount();
    const std::uint32_t after = now_ms();
    // Unsigned differences keep the check right across the 32-bit wrap.
    EXPECT_LE(static_cast<std::uint32_t>(tick - before), static_cast<std::uint32_t>(after - before));
}

// ---------------------------------------------------------------------------
// Backward steps: each case is a series of fake clock readings (in ms) and the
// tick each one must give, starting from the tick at load (0).

struct TickStep {
    std::uint64_t reading_ms;
    std::uint32_t expected_tick;
};

struct TickCase {
    const char* name;
    std::vector<TickStep> steps;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class ClockTickSeries : public ClockTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(ClockTickSeries, GivesTheExpectedTicks) {
    zub::clock::set_time_source_for_testing(fake_time_of_day);
    const TickCase& c = GetParam();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        g_fake_ms = c.steps[i].reading_ms;
        EXPECT_EQ(zubCAL_GetTickCount(), c.steps[i].expected_tick)
            << "step " << i << ", reading " << c.steps[i].reading_ms << " ms";
    }
}

constexpr std::uint64_t kWrap = 1ull << 32;

INSTANTIATE_TEST_SUITE_P(
    ClockSteps, ClockTickSeries,
    ::testing::Values(
        TickCase{"OneSecondApartDifferByThousand", {{5000000, 5000000}, {5001000, 5001000}}},
        TickCase{"SameReadingRepeats", {{5000000, 5000000}, {5000000, 5000000}}},
        TickCase{"BackByOneMillisecondHolds", {{5000000, 5000000}, {4999999, 5000000}}},
        // Holding stores nothing: the later reading is still measured against
        // the first tick, so it is held too.
        TickCase{"BackBy99999HoldsWithoutStoring",
                 {{5000000, 5000000}, {4950000, 5000000}, {4900001, 5000000}, {5000001, 5000001}}},
        // The smaller value is stored: one millisecond later is a step forward.
        TickCase{"BackBy100000FollowsAndStores",
                 {{5000000, 5000000}, {4900000, 4900000}, {4900001, 4900001}}},
        TickCase{"LargeStepBackFollows", {{5000000000ull, 705032704u}, {1000, 1000}}},
        TickCase{"WrapPastTheLargestCountFollows",
                 {{kWrap - 1, 4294967295u}, {kWrap, 0u}, {kWrap + 5, 5u}}},
        // The comparison is unsigned: a reading just below the wrap counts as
        // ahead of a tick just past it.
        TickCase{"UnsignedComparisonAcrossTheWrap", {{kWrap + 10, 10u}, {kWrap - 10, 4294967286u}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Several threads at once, with a monotonic fake clock that advances on every
// reading. A thread's tick is never below the reading it took itself nor above
// the clock's latest reading, and each thread sees non-decreasing ticks.

std::atomic<std::uint64_t> g_monotonic_ms{0};
thread_local std::uint64_t t_own_reading_ms = 0;

TimeOfDay monotonic_time_of_day() {
    const std::uint64_t ms = g_monotonic_ms.fetch_add(1) + 1;
    t_own_reading_ms = ms;
    return {static_cast<std::int64_t>(ms / 1000), static_cast<std::int64_t>(ms % 1000 * 1000)};
}

TEST_F(ClockTest, ConcurrentReadersSeeNonDecreasingTicksWithinTheReadings) {
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 20000;
    // Far from the 32-bit wrap for the whole run.
    g_monotonic_ms = 1000000000;
    zub::clock::set_time_source_for_testing(monotonic_time_of_day);

    std::atomic<bool> go{false};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            std::uint32_t previous = 0;
            for (int i = 0; i < kCallsPerThread && failures[t].empty(); ++i) {
                const std::uint32_t tick = zubCAL_GetTickCount();
                const std::uint64_t latest = g_monotonic_ms.load();
                if (tick < previous) {
                    failures[t] = "tick " + std::to_string(tick) + " after " + std::to_string(previous);
                } else if (tick < t_own_reading_ms) {
                    failures[t] = "tick " + std::to_string(tick) + " below own reading " +
                                  std::to_string(t_own_reading_ms);
                } else if (tick > latest) {
                    failures[t] = "tick " + std::to_string(tick) + " above latest reading " +
                                  std::to_string(latest);
                }
                previous = tick;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(failures, ::testing::Each(::testing::IsEmpty()));
}

// ---------------------------------------------------------------------------
// Sleep

struct SleepMicrosecondsCase {
    std::uint32_t milliseconds;
    std::uint32_t microseconds;
};

void PrintTo(const SleepMicrosecondsCase& c, std::ostream* os) { *os << c.milliseconds << " ms"; }

class ClockSleepMicroseconds : public ::testing::TestWithParam<SleepMicrosecondsCase> {};

TEST_P(ClockSleepMicroseconds, MillisecondsTimesThousandModulo2To32) {
    EXPECT_EQ(zub::clock::sleep_microseconds(GetParam().milliseconds), GetParam().microseconds);
}

INSTANTIATE_TEST_SUITE_P(ClockCounts, ClockSleepMicroseconds,
                         ::testing::Values(SleepMicrosecondsCase{0, 0}, SleepMicrosecondsCase{2, 2000},
                                           SleepMicrosecondsCase{4294967, 4294967000u},
                                           SleepMicrosecondsCase{4294968, 704u},
                                           SleepMicrosecondsCase{0xFFFFFFFFu, 4294966296u}));

class ClockTaskSleep : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ClockTaskSleep, ReturnsZeroAfterTheFullTime) { EXPECT_EQ(zubCAL_TaskSleep(GetParam()), 0); }

INSTANTIATE_TEST_SUITE_P(ClockShortSleeps, ClockTaskSleep, ::testing::Values(0u, 1u, 2u));

extern "C" void ignore_alarm(int) {}

// A repeating 1 ms interval timer interrupts a long sleep at once, whenever
// the sleep starts, so the test does not depend on timing.
TEST(ClockTaskSleepInterrupted, ReturnsMinusOneWhenASignalEndsTheSleep) {
    struct sigaction handler{};
    handler.sa_handler = ignore_alarm;
    sigemptyset(&handler.sa_mask);
    struct sigaction saved{};
    ASSERT_EQ(sigaction(SIGALRM, &handler, &saved), 0);
    itimerval every_millisecond{{0, 1000}, {0, 1000}};
    itimerval saved_timer{};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_millisecond, &saved_timer), 0);

    const std::int32_t result = zubCAL_TaskSleep(60000);

    // Stop the timer and drain an alarm still pending before the earlier
    // handler (by default: terminate) comes back.
    setitimer(ITIMER_REAL, &saved_timer, nullptr);
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigset_t saved_mask;
    pthread_sigmask(SIG_BLOCK, &alarm_only, &saved_mask);
    const timespec no_wait{0, 0};
    while (sigtimedwait(&alarm_only, nullptr, &no_wait) == SIGALRM) {
    }
    sigaction(SIGALRM, &saved, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    EXPECT_EQ(result, -1);
}

}  // namespace
