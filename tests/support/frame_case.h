// One decode call as the decode tests' tables write it: an instance, one
// frame and a capacity, and everything the call must leave: the result word,
// the bytes reported, what lies behind them, uPendingBytes, the log lines and
// the host's frame afterwards. expect_frame_case() runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "wrapzubpcmcalbody.h"

namespace zub::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kReady = DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED;
inline constexpr std::uint32_t kEmpty = DEC_RESULT_INPUT_CONSUMED;
// The HDMV LPCM header that the frames of the cases carry.
inline const Bytes kHdmvHeader = {0xA0, 0xA1, 0xA2, 0xA3};
// uPendingBytes before each call, and the output buffer's bytes.
inline constexpr std::uint32_t kPendingBefore = 77;
inline constexpr std::uint8_t kOutputFill = 0xCC;

// What the output buffer holds behind the bytes reported.
enum class Tail : std::uint8_t {
    Untouched,  // the buffer's own bytes
    InPlace,    // anything below the capacity (a treatment in place may leave converted samples there)
    Exact,      // FrameCase::left_behind, then the buffer's own bytes
};

struct FrameCase {
    const char* name;
    std::uint32_t codec;
    std::uint32_t bits;
    std::uint32_t channels;
    bool wide;
    std::uint32_t channel_mode;
    Bytes payload;  // behind kHdmvHeader for HDMV LPCM
    std::uint32_t capacity;
    Bytes output;   // the bytes reported, from the buffer's start
    std::uint32_t result = kReady;
    std::optional<std::uint32_t> pending = 0;  // uPendingBytes afterwards; nullopt: kPendingBefore kept
    std::vector<std::string> log = {};
    std::optional<Bytes> payload_after = std::nullopt;  // nullopt: left as it was
    Tail tail = Tail::Untouched;
    Bytes left_behind = {};
};

inline void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// gtest's name for a case of a table.
template <class Info>
std::string case_name(const Info& info) {
    return info.param.name;
}

// Runs the case on a new instance (tests/support/decoder.h) four times: the
// frame against a guard page after it and the output against one before it,
// then the other way round, each through the C entry point (the shipping
// kernels) and through the portable loops alone; each run must leave
// everything the case says.
void expect_frame_case(const FrameCase& c);

}  // namespace zub::test
