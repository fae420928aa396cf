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

#include "pcm_engine/kernel_set.h"
#include "wrapzubpcmcalbody.h"

namespace zub::pcm {

struct ChannelJob {
    std::uint8_t* samples;        // the converted samples, interleaved by input channel
    std::uint32_t capacity;       // M: nothing is written at or beyond it
    std::uint32_t written;        // samples the converter wrote (mono: counted once)
    std::uint32_t frame_samples;  // N, the samples of the whole frame
    std::uint32_t channels;       // ch, at least 1
    std::uint32_t out_bytes;      // B: 2 or 4
    std::uint32_t channel_mode;   // CHANNEL_MODE_* bits (B is 4 only under bWideOutput)
};

struct ChannelResult {
    std::uint32_t size;          // the reported size, before the even rounding
    // Non-zero when the treatment itself delivered fewer whole groups than the
    // frame holds (a cut): the frame's samples it did not deliver.
    std::uint32_t undelivered = 0;

    constexpr bool cut() const { return undelivered != 0; }
};

enum class Treatment : std::uint8_t {
    Mono,            // down-mix path, 1 channel: duplicated by the converter; the size doubles
    Stereo,          // down-mix path, 2 channels (or a count of 0): as converted
    DownMix16,       // down-mix path, 3 to 8 channels to stereo, Q15
    DownMix32,       // down-mix path, 3 to 8 channels to stereo, Q31
    FirstPair,       // down-mix path, 9 or more channels: each group reduced to its first two samples
    PassThrough,     // as converted, size kept (mono: the first half of the duplicated pairs)
    FiveToSix,       // 5 channels to 6 with a silent slot, 16-bit
    FoldToSix,       // 7 or 8 channels folded to 6, 16-bit
};

// The routing step. The first rule that holds decides:
//  1. channel_mode is 0                                  -> down-mix path
//  2. CHANNEL_MODE_SIX_CHANNELS set and channels <= 4    -> down-mix path
//  3. CHANNEL_MODE_MULTICHANNEL set and channels <= 2    -> down-mix path
//  4. 32-bit output (out_bytes 4, only under bWideOutput) -> down-mix path
//  5. channels is 5                                      -> FiveToSix
//  6. CHANNEL_MODE_SIX_CHANNELS clear                    -> PassThrough
//  7. channels is 7 or 8                                 -> FoldToSix
//  8. otherwise (6, or 9 or more)                        -> PassThrough
// The down-mix path is Mono, Stereo, DownMix16/DownMix32 or FirstPair by the
// channel count and the width. Other bits of channel_mode mean nothing but
// make the word non-zero.
// The down-mix path's treatment for a channel count and width. A count of 0
// (a handle whose word was cleared) keeps the samples as converted, since the
// converter duplicates only for exactly one channel.
constexpr Treatment down_mix_path(std::uint32_t channels, std::uint32_t out_bytes) {
    if (channels == 1) return Treatment::Mono;
    if (channels <= 2) return Treatment::Stereo;
    if (channels <= 8) return out_bytes == 4 ? Treatment::DownMix32 : Treatment::DownMix16;
    return Treatment::FirstPair;
}

constexpr Treatment route(std::uint32_t channel_mode, std::uint32_t channels, std::uint32_t out_bytes) {
    const bool six = (channel_mode & CHANNEL_MODE_SIX_CHANNELS) != 0;
    const bool multi = (channel_mode & CHANNEL_MODE_MULTICHANNEL) != 0;
    if (channel_mode == 0) return down_mix_path(channels, out_bytes);
    if (six && channels <= 4) return down_mix_path(channels, out_bytes);
    if (multi && channels <= 2) return down_mix_path(channels, out_bytes);
    if (out_bytes == 4) return down_mix_path(channels, out_bytes);
    if (channels == 5) return Treatment::FiveToSix;
    if (!six) return Treatment::PassThrough;
    if (channels == 7 || channels == 8) return Treatment::FoldToSix;
    return Treatment::PassThrough;
}

// In: any channels. Out: the same samples, untouched.
constexpr std::uint32_t pass_through(std::uint32_t sample_count) { return sample_count; }

// Whether a treatment leaves the converted samples as they are (Mono, Stereo,
// PassThrough), and the size it reports then.
constexpr bool leaves_samples(Treatment treatment) {
    return treatment == Treatment::Mono || treatment == Treatment::Stereo || treatment == Treatment::PassThrough;
}
constexpr std::uint32_t left_size(Treatment treatment, std::uint32_t written, std::uint32_t channels,
                                  std::uint32_t out_bytes) {
    // Mono keeps the pairs its converter duplicated, under pass-through too:
    // reporting only S would drop the second half of the frame.
    if (treatment == Treatment::Mono) return 2 * written * out_bytes;
    if (treatment == Treatment::PassThrough) return pass_through(channels == 1 ? 2 * written : written) * out_bytes;
    return written * out_bytes;
}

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
                           std::uint32_t channel_mode) {
    const Treatment treatment = route(channel_mode, channels, out_bytes);
    if (leaves_samples(treatment)) return {left_size(treatment, written, channels, out_bytes)};
    return regroup<Kernels>({samples, capacity, written, frame_samples, channels, out_bytes, channel_mode}, treatment);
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

// In: 8: x0 ... x7; 7: x0 ... x6. Out, 16-bit: x0, x1, x2, x3 (7: x2 again),
// x4 + C*x6, x5 + C*x7 (7: x3 + C*x5, x4 + C*x6); slots 2 to 5 clamped to
// -32767 ... 32767, slots 0 and 1 as they are. `channels` 7 or 8; other counts
// write nothing.
std::uint32_t fold_to_six(std::uint8_t* samples, std::uint32_t sample_count,
                          std::uint32_t channels);

}  // namespace zub::pcm
