// Channel post-processing: one routing step chooses a treatment from the
// channel mode, the channel count and the output width; each treatment works
// in place on the converted samples at the start of the destination.
//
// Common rules of every treatment:
//  - It sees only the samples that the converter wrote (after a cut at the
//    capacity, fewer than the frame holds) and reads nothing beyond them.
//  - It writes nothing at or beyond the capacity M.
//  - The treatments that regroup channels (down-mix, first pair, five to six,
//    fold) take whole groups of `channels` samples only; an incomplete last
//    group is dropped and counts in no size.
//  - Nothing is allocated: the down-mix, first-pair reduction and fold walk
//    front to back (each output group ends at or before the start of its own
//    input group's successor); five to six grows the data and walks back to
//    front (each output group starts at or after its input group).
//  - Samples are signed little-endian words of 2 or 4 bytes, loaded and stored
//    with memcpy, so the buffer may start at any address.
#pragma once

#include <cstdint>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/kernel_set.h"
#include "services/modular.h"
#include "wrapzubpcmcalbody.h"

namespace zub::pcm {

// Where the stereo down-mix and the fold read their samples, when not as
// the converter left them in the destination.
struct Source {
    // The host's frame, when the conversion would have copied it unchanged
    // or only swapped its 16-bit samples; null: the destination itself.
    std::uint8_t* frame = nullptr;
    bool swapped = false;  // big-endian 16-bit samples, stored back swapped into the frame as they are read
    bool hdmv_six = false;  // six channels in the HDMV LPCM order, L R C Ls Rs LFE (the down-mix only)
    // HDMV LPCM groups of five or seven channels with the padding sample
    // after their last (the 16-bit down-mix only).
    bool padded = false;
};

struct ChannelJob {
    std::uint8_t* samples;        // the converted samples, interleaved by input channel
    std::uint32_t capacity;       // M: nothing is written at or beyond it
    std::uint32_t written;        // samples the converter wrote (mono: counted once)
    std::uint32_t frame_samples;  // N, the samples of the whole frame
    std::uint32_t channels;       // ch, at least 1
    std::uint32_t out_bytes;      // B: 2 or 4
    std::uint32_t channel_mode;   // CHANNEL_MODE_* bits (B is 4 only under bWideOutput)
    Source source = {};
};

struct ChannelResult {
    std::uint32_t size;          // the reported size, before the even rounding
    // Non-zero when the treatment itself delivered fewer whole groups than the
    // frame holds (a cut): the frame's samples it did not deliver.
    std::uint32_t undelivered = 0;

    constexpr bool cut() const { return undelivered != 0; }
};

// The treatments, the routing step that chooses one and the sizes they
// report are codec rules (codec_rules.h).
using rules::route;
using rules::Treatment;

// The treatments that move samples: every routed treatment that does not
// leave them. Kernels picks the down-mix loops (kernel_set.h).
template <KernelSet Kernels = KernelSet::Shipping>
ChannelResult regroup(const ChannelJob& job, Treatment treatment);
extern template ChannelResult regroup<KernelSet::Shipping>(const ChannelJob&, Treatment);
extern template ChannelResult regroup<KernelSet::Portable>(const ChannelJob&, Treatment);

// Runs the routed treatment on job.samples and returns the reported size:
//  Mono 2 * written * B; Stereo and PassThrough written * B; the others the
//  bytes of the whole groups they wrote (2 or 6 samples a group). FiveToSix
//  reports a cut when fewer than floor(N / 5) groups reached the output.
// The job given word by word is built only for the treatments that move
// samples, which keeps it out of memory on the decode call's common path.
template <KernelSet Kernels = KernelSet::Shipping>
ChannelResult post_process(std::uint8_t* samples, std::uint32_t capacity, std::uint32_t written,
                           std::uint32_t frame_samples, std::uint32_t channels, std::uint32_t out_bytes,
                           std::uint32_t channel_mode, Source source = {}) {
    const Treatment treatment = route(channel_mode, channels, out_bytes);
    if (rules::leaves_samples(treatment)) {
        return {modular_mul(rules::delivered_samples(treatment, written, channels), out_bytes)};
    }
    return regroup<Kernels>({samples, capacity, written, frame_samples, channels, out_bytes, channel_mode, source},
                            treatment);
}

// Whether the down-mix or the fold may read the converted samples from the
// frame itself instead of the destination: when the conversion would only
// copy them there (little-endian samples of the output width, not mono), or
// for the 16-bit down-mix only swap them, and the treatment reads them once
// and writes fewer. The delivered bytes are the same; the destination then
// holds only them.
constexpr bool reads_frame(Treatment treatment, bool plain_copy, bool swap16 = false) {
    if (swap16) return treatment == Treatment::DownMix16;
    return plain_copy && (treatment == Treatment::DownMix16 || treatment == Treatment::DownMix32 ||
                          treatment == Treatment::FoldToSix);
}
inline ChannelResult post_process(const ChannelJob& job) {
    return post_process(job.samples, job.capacity, job.written, job.frame_samples, job.channels, job.out_bytes,
                        job.channel_mode);
}

// The treatments. Each takes `sample_count` converted samples at the start of
// `samples` and returns the number of output samples it leaves there.

// In: L R C, then 4: Rc (centre gain); 5: Ls Rs; 6: x3 unused, Ls Rs;
// 7, 8: Ls = x3, Rs = x6 (x4, x5, x7 unused). Out: L R. 16-bit samples:
// L = x0 + C*x2 + Ls/2, R = x1 + C*x2 + Rs/2 (4 channels: R = x1 + C*x3),
// saturated to 16 bits. `channels` 3 to 8; other counts write nothing.
std::uint32_t down_mix16(std::uint8_t* samples, std::uint32_t sample_count,
                         std::uint32_t channels);

// The same channel order and sums as down_mix16 for 32-bit samples with the
// Q31 centre and side gains, saturated to 32 bits for every channel count.
std::uint32_t down_mix32(std::uint8_t* samples, std::uint32_t sample_count,
                         std::uint32_t channels);

// down_mix16() and down_mix32() as the plain per-group loops, without the
// vector kernels: the reference those are tested against, byte for byte.
std::uint32_t down_mix16_reference(std::uint8_t* samples, std::uint32_t sample_count,
                                   std::uint32_t channels);
std::uint32_t down_mix32_reference(std::uint8_t* samples, std::uint32_t sample_count,
                                   std::uint32_t channels);

// In: x0 ... x(ch-1), 9 or more channels. Out: x0 x1 of each group.
// `out_bytes` is 2 or 4.
std::uint32_t keep_first_pair(std::uint8_t* samples, std::uint32_t sample_count,
                              std::uint32_t channels, std::uint32_t out_bytes);

// In: x0 x1 x2 x3 x4. Out: x0 x1 x2 0 x3 x4, 16-bit samples copied bit for bit.
// Writes only the whole six-sample groups that fit in `capacity` bytes.
std::uint32_t five_to_six(std::uint8_t* samples, std::uint32_t sample_count,
                          std::uint32_t capacity);
// five_to_six() as the plain per-group loop, without the vector kernel.
std::uint32_t five_to_six_reference(std::uint8_t* samples, std::uint32_t sample_count,
                                    std::uint32_t capacity);

// In: 8: x0 ... x7; 7: x0 ... x6. Out, 16-bit: x0, x1, x2, x3 (7: x2 again),
// x4 + C*x6, x5 + C*x7 (7: x3 + C*x5, x4 + C*x6); slots 2 to 5 clamped to
// -32767 ... 32767, slots 0 and 1 as they are. `channels` 7 or 8; other counts
// write nothing.
std::uint32_t fold_to_six(std::uint8_t* samples, std::uint32_t sample_count,
                          std::uint32_t channels);
// fold_to_six() as the plain per-group loop, without the vector kernels.
std::uint32_t fold_to_six_reference(std::uint8_t* samples, std::uint32_t sample_count,
                                    std::uint32_t channels);

}  // namespace zub::pcm
