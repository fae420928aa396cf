/*
 * Builds the frame to send and the frame expected back once, then plays the same decode call in
 * four separate runs. A run captures the log around the call, then compares the log lines, the
 * outcome words, the output bytes, the handle and the source copy. A failed EXPECT lets the run go
 * on, while a failed ASSERT leaves the function and drops the runs still to come.
 */
#include "tests/support/frame_case.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/decoder.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace zub::test {

void expect_frame_case(const FrameCase& c) {
    const bool hdmv = c.codec == ZUB_CODEC_HDMV_LPCM;
    Bytes frame = hdmv ? kHdmvHeader : Bytes{};
    frame.insert(frame.end(), c.payload.begin(), c.payload.end());
    Bytes frame_after = hdmv ? kHdmvHeader : Bytes{};
    const Bytes& payload_after = c.payload_after ? *c.payload_after : c.payload;
    frame_after.insert(frame_after.end(), payload_after.begin(), payload_after.end());

    for (const Guard frame_guard : kBothGuards) {
        for (const bool portable : {false, true}) {
            SCOPED_TRACE(std::string("frame with its ") + guard_name(frame_guard) +
                         (portable ? ", portable loops" : ", shipping kernels"));
            // Instance and buffers are made anew for each run, so a payload that one call converts
            // in place starts unchanged in the next.
            const auto d = make_decoder(c.codec, c.channels, c.bits, c.wide, c.channel_mode);
            ASSERT_NE(d->handle(), nullptr);
            d->handle()->uPendingBytes = kPendingBefore;
            GuardedBuffer source(frame, frame_guard);
            // The output takes the other placement; against a guard page
            // before it, 8 bytes behind the capacity show a write past it.
            const Guard out_guard = frame_guard == Guard::After ? Guard::Before : Guard::After;
            const std::uint32_t spare = out_guard == Guard::Before ? 8 : 0;
            GuardedBuffer out(c.capacity + spare, kOutputFill, out_guard);

            // Opened after make_decoder(), so lines logged by Init stay out of the comparison.
            LogCapture log;
            const std::uint32_t length = static_cast<std::uint32_t>(frame.size());
            const DecodeCall call =
                portable ? decode_with(pcm::kernels::Isa::Portable, d->handle(), source.data(), length, out.data(),
                                       c.capacity)
                         : decode(d->handle(), source.data(), length, out.data(), c.capacity);
            EXPECT_THAT(log.texts(), ::testing::ElementsAreArray(c.log));
            EXPECT_EQ(call.status, 0);
            EXPECT_EQ(call.result, c.result);
            // Must hold before the ranges below are cut: a size beyond the buffer would give
            // iterators past its end.
            ASSERT_EQ(call.size, c.output.size());
            const Bytes got = out.bytes();
            EXPECT_EQ(Bytes(got.begin(), got.begin() + call.size), c.output);
            switch (c.tail) {
                case Tail::Untouched:
                    EXPECT_EQ(Bytes(got.begin() + call.size, got.end()), Bytes(got.size() - call.size, kOutputFill));
                    break;
                case Tail::InPlace:
                    // With the guard page right behind the capacity, spare is 0 and both sides are
                    // empty; the page itself catches an overrun there.
                    EXPECT_EQ(Bytes(got.begin() + c.capacity, got.end()), Bytes(spare, kOutputFill));
                    break;
                case Tail::Exact: {
                    Bytes behind = c.left_behind;
                    // Pads with the fill up to the buffer's end: capacity 12 plus 8 spare, 8 bytes
                    // reported and 4 left behind give those 4, then 8 of fill.
                    behind.resize(got.size() - call.size, kOutputFill);
                    EXPECT_EQ(Bytes(got.begin() + call.size, got.end()), behind);
                    break;
                }
            }
            EXPECT_EQ(d->handle()->uPendingBytes, c.pending.value_or(kPendingBefore));
            EXPECT_EQ(source.bytes(), frame_after);
        }
    }
}

}  // namespace zub::test
