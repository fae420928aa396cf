#include "pcm_engine/decode.h"

#include "pcm_engine/channels.h"
#include "pcm_engine/convert.h"
#include "pcm_engine/format.h"
#include "pcm_engine/hdmv_groups.h"
#include "services/log.h"
#include "services/modular.h"

namespace zub::pcm {
namespace {

constexpr DecodeOutcome unchanged_size(std::int32_t status, std::uint32_t result) {
    return {status, result, false, 0};
}

constexpr DecodeOutcome sized(std::uint32_t result, std::uint32_t size) {
    return {0, result, true, size};
}

constexpr DecodeOutcome delivered(std::uint32_t size, std::uint32_t pending_bytes) {
    return {0, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED, true, size, false, true, pending_bytes};
}

// What follows the conversion: the size check, the channel treatment, the
// capacity message and the pending bytes, and the even size.
template <KernelSet Kernels>
DecodeOutcome finish(const DecodeJob& in, const ConvertJob& job, std::uint32_t written, Source source = {}) {
    const std::uint32_t N = job.samples;
    const std::uint32_t B = job.out_bytes;
    const std::uint32_t M = job.capacity;
    const std::uint32_t S = modular_mul(N, B);
    if (S == 0) return sized(DEC_RESULT_INPUT_CONSUMED, 0);

    const ChannelResult channel =
        post_process<Kernels>(job.dest, M, written, N, in.channels, B, in.channel_mode, source);

    std::uint32_t pending_bytes = 0;
    if (written < N || channel.cut()) {
        zub::log::debug(kCapacityMessage, job.format.message_tag, static_cast<int>(M), static_cast<int>(S));
        const std::uint32_t undelivered = channel.cut() ? channel.undelivered : N - written;
        pending_bytes = modular_mul(undelivered, B);
    }
    return delivered(even_size_within(channel.size, M), pending_bytes);
}

// The samples the conversion wrote (or left to the channel treatment) and
// where the treatment reads them.
struct Converted {
    std::uint32_t written;
    Source source;
};

// The conversion, but for what the channel treatment does better itself:
//  - HDMV LPCM 5.1 is down-mixed in its own channel order, without the
//    reordering of its groups, and groups of five or seven channels with
//    their padding, without the padding dropped first;
//  - a conversion that would only copy the samples, or swap 16-bit ones, is
//    left to the down-mix or the fold when they can read them from the frame.
template <KernelSet Kernels>
Converted convert_for(const ConvertJob& job, const HdmvGroups* groups, Treatment treatment, std::uint32_t channels) {
    const bool hdmv_six = groups == &rules::kHdmvSix &&
                          (treatment == Treatment::DownMix16 || treatment == Treatment::DownMix32);
    if (groups != nullptr && !hdmv_six) {
        if (treatment == Treatment::DownMix16) {
            if (const auto padded = hdmv_padded_for_down_mix(job, *groups, Kernels)) {
                const bool frame = padded->from_frame;
                return {padded->written, {frame ? job.payload : nullptr, frame, false, true}};
            }
        }
        return {convert_hdmv_groups(job, *groups, Kernels), {}};
    }

    const std::uint32_t B = job.out_bytes;
    const ConvertPath path = job.format.path;
    const bool plain_copy = !job.mono && (B == 2 ? path == ConvertPath::Int16Little : path == ConvertPath::Int32Little);
    const bool swap16 = !job.mono && B == 2 && path == ConvertPath::Int16Big;
    if (!reads_frame(treatment, plain_copy, swap16)) return {convert(job, Kernels), {nullptr, false, hdmv_six}};

    const std::uint32_t written = samples_that_fit(job.samples, B, false, job.capacity);
    if (swap16) {
        // The down-mix swaps the samples of the groups it reads; the rest of
        // the frame is swapped here, every whole pair as always.
        const std::uint32_t mixed = written / channels * channels;
        swap_pairs_from(job, mixed, Kernels);
    }
    return {written, {job.payload, swap16, hdmv_six}};
}

}  // namespace

template <KernelSet Kernels>
DecodeOutcome decode(const DecodeJob& in, Frame frame, Output output) {
    if (in.skip_requested) {
        DecodeOutcome skipped = unchanged_size(0, DEC_RESULT_SKIPPED);
        skipped.skip_consumed = true;
        return skipped;
    }
    const std::uint32_t bits = in.bits_per_sample;
    const std::uint32_t B = output_bytes_per_sample(bits, in.wide_output);
    if (!in.has_work_buffer) return unchanged_size(1, 0);

    const FormatLookup& lookup = format_of(in.codec, bits);
    if (lookup.status == FormatStatus::Refused20Bit) return unchanged_size(-1, 0);
    if (lookup.status != FormatStatus::Ok) {
        return sized(DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED, 0);
    }

    // The payload; a frame too short for its header (or none at all) is empty.
    const std::uint32_t header = header_bytes(in.codec);
    if (frame.bytes == nullptr || frame.length < header) {
        return sized(DEC_RESULT_INPUT_CONSUMED, 0);
    }
    std::uint8_t* const payload = frame.bytes + header;
    const std::uint32_t L = frame.length - header;

    const std::uint32_t slots = divide(sample_count_of(bits), modular_mul(L, 8));  // L * 8 modulo 2^32, as N is defined
    // HDMV LPCM groups with padding or their own channel order; null for
    // every other codec type.
    const HdmvGroups* const groups = header != 0 ? hdmv_groups(in.channels, bits) : nullptr;
    const std::uint32_t N = groups != nullptr ? hdmv_audio_samples(*groups, slots) : slots;
    std::uint8_t* const dest = output.bytes;
    // The job stays in memory across the call, and what follows reads its
    // words back from there rather than keeping them all in registers.
    const ConvertJob job{lookup.format, payload, L,    N, B, in.channels == 1,
                         dest,          dest == nullptr ? 0 : output.capacity};
    const Converted converted = convert_for<Kernels>(job, groups, route(in.channel_mode, in.channels, B), in.channels);
    return finish<Kernels>(in, job, converted.written, converted.source);
}

template DecodeOutcome decode<KernelSet::Shipping>(const DecodeJob&, Frame, Output);
template DecodeOutcome decode<KernelSet::Portable>(const DecodeJob&, Frame, Output);

}  // namespace zub::pcm
