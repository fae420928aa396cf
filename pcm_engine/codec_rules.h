// The codec rules, written down once: which codec types the lookup accepts,
// how each codec type reads each sample width, the names of the sample
// formats, the HDMV LPCM header's code tables and sample groups, which
// treatment a channel count and channel-mode word get, and the size each
// treatment reports. Header-only constexpr data and functions with no link
// dependency: the library's C face and engine read them, and so do the host
// tool, the benchmarks and the tests, which otherwise reach the library only
// through its exported table.
#pragma once

#include <cstdint>

#include "services/modular.h"
#include "wrapzubpcmcalbody.h"

namespace zub::rules {

// x / n for the counts a frame is split by (channels, group slots, unit
// bytes): for 1 to 8 a multiplication by a constant, else a division. 32-bit
// ARM has no divide instruction; its division routine costs some 25
// instructions a call.
constexpr std::uint32_t divide(std::uint32_t x, std::uint32_t n) {
    switch (n) {
        case 1: return x;
        case 2: return x / 2;
        case 3: return x / 3;
        case 4: return x / 4;
        case 5: return x / 5;
        case 6: return x / 6;
        case 7: return x / 7;
        case 8: return x / 8;
        default: return x / n;
    }
}

// ------------------------------------------------------------ codec types

inline constexpr std::uint32_t kHdmvLpcm = ZUB_CODEC_HDMV_LPCM;

// The codec types that getZubCAL_Wrap_Body() hands a table out for (not HDMV
// LPCM, which any of their tables serves).
inline constexpr std::uint32_t kAcceptedCodecs[] = {
    ZUB_CODEC_PCM_20050100, ZUB_CODEC_PCM_20050200, ZUB_CODEC_PCM_20050300, ZUB_CODEC_PCM_20050400,
    ZUB_CODEC_PCM_20050401, ZUB_CODEC_PCM_20050500, ZUB_CODEC_PCM_20050501, ZUB_CODEC_PCM_20050600,
    ZUB_CODEC_PCM_20050601, ZUB_CODEC_PCM_20050700, ZUB_CODEC_PCM_20050701, ZUB_CODEC_PCM_20050800,
    ZUB_CODEC_PCM_20050801};

constexpr bool is_accepted_codec(std::uint32_t codec) {
    for (std::uint32_t accepted : kAcceptedCodecs) {
        if (accepted == codec) return true;
    }
    return false;
}

// Every HDMV LPCM frame starts with a header of its own; no other type has one.
inline constexpr std::uint32_t kHdmvHeaderBytes = 4;
constexpr std::uint32_t header_bytes(std::uint32_t codec) { return codec == kHdmvLpcm ? kHdmvHeaderBytes : 0; }

// ------------------------------------------------------- sample formats

// How the samples of a frame are laid out: the conversion path (one row of
// the kernel table each).
enum class Sample : std::uint8_t {
    None,   // the width has no converter
    U8,     // offset binary, 128 is silence
    S8,
    S16Le,
    S16Be,
    S24Le,
    S24Be,
    S32Le,  // already a full-scale word
    S32Be,
    F32Le,  // IEEE 754 binary32
    F32Be,
    F64Le,  // IEEE 754 binary64
    F64Be,
};

// Bytes of one input sample.
constexpr std::uint32_t unit_bytes(Sample sample) {
    switch (sample) {
        case Sample::U8:
        case Sample::S8: return 1;
        case Sample::S16Le:
        case Sample::S16Be: return 2;
        case Sample::S24Le:
        case Sample::S24Be: return 3;
        case Sample::None:
        case Sample::S32Le:
        case Sample::S32Be:
        case Sample::F32Le:
        case Sample::F32Be: return 4;
        case Sample::F64Le:
        case Sample::F64Be: return 8;
    }
    return 4;
}

// Whether the conversion of a format rewrites the host's frame in place: the
// big-endian 16- and 32-bit samples and the floats (a bit test, where the
// kernel table's own row would cost a load).
constexpr bool rewrites_frame(Sample sample) {
    constexpr std::uint32_t kRewriting = 1u << static_cast<unsigned>(Sample::S16Be) |
                                         1u << static_cast<unsigned>(Sample::S32Be) |
                                         1u << static_cast<unsigned>(Sample::F32Le) |
                                         1u << static_cast<unsigned>(Sample::F32Be) |
                                         1u << static_cast<unsigned>(Sample::F64Le) |
                                         1u << static_cast<unsigned>(Sample::F64Be);
    return (kRewriting >> static_cast<unsigned>(sample) & 1) != 0;
}

// The sample format of each width for one codec type. 20-bit samples exist
// only in HDMV LPCM, which carries them in 24-bit containers, the value in
// the upper 20 bits, as Blu-ray discs store them; a 32- or 64-bit width that
// is not the codec type's own unit has no converter.
struct CodecFormats {
    std::uint32_t codec;
    Sample at8, at16, at20, at24, at32, at64;
};

// A codec type that is not listed (the lookup refuses it, the decode call
// does not) reads as kOtherCodecs.
inline constexpr CodecFormats kOtherCodecs = {0, Sample::S8, Sample::S16Le, Sample::None,
                                              Sample::S24Le, Sample::S32Le, Sample::None};

using S = Sample;
inline constexpr CodecFormats kCodecFormats[] = {
    // codec                8 bits  16 bits   20 bits   24 bits   32 bits   64 bits
    {ZUB_CODEC_PCM_20050100, S::S8, S::S16Le, S::None,  S::S24Le, S::S32Le, S::None},
    {ZUB_CODEC_PCM_20050200, S::S8, S::S16Be, S::None,  S::S24Le, S::S32Le, S::None},
    {ZUB_CODEC_PCM_20050300, S::U8, S::S16Le, S::None,  S::S24Le, S::S32Le, S::None},
    {ZUB_CODEC_PCM_20050400, S::S8, S::S16Le, S::None,  S::S24Le, S::F32Le, S::None},
    {ZUB_CODEC_PCM_20050401, S::S8, S::S16Le, S::None,  S::S24Le, S::F32Be, S::None},
    {ZUB_CODEC_PCM_20050500, S::S8, S::S16Le, S::None,  S::S24Le, S::None,  S::F64Le},
    {ZUB_CODEC_PCM_20050501, S::S8, S::S16Le, S::None,  S::S24Le, S::None,  S::F64Be},
    {ZUB_CODEC_PCM_20050600, S::S8, S::S16Le, S::None,  S::S24Le, S::S32Le, S::None},
    {ZUB_CODEC_PCM_20050601, S::S8, S::S16Le, S::None,  S::S24Be, S::S32Le, S::None},
    {ZUB_CODEC_PCM_20050700, S::S8, S::S16Le, S::None,  S::S24Le, S::S32Le, S::None},
    {ZUB_CODEC_PCM_20050701, S::S8, S::S16Le, S::None,  S::S24Le, S::S32Be, S::None},
    {ZUB_CODEC_PCM_20050800, S::S8, S::S16Le, S::None,  S::S24Le, S::S32Le, S::None},
    {ZUB_CODEC_PCM_20050801, S::S8, S::S16Be, S::None,  S::S24Le, S::S32Le, S::None},
    {ZUB_CODEC_HDMV_LPCM,    S::S8, S::S16Be, S::S24Be, S::S24Be, S::S32Le, S::None},
};

constexpr const CodecFormats& codec_formats(std::uint32_t codec) {
    for (const CodecFormats& row : kCodecFormats) {
        if (row.codec == codec) return row;
    }
    return kOtherCodecs;
}

// The bits of the container a sample of this width travels in: 24 for the
// 20-bit samples of HDMV LPCM, else the width itself. The sample count of a
// payload of L bytes is (L * 8) / container bits.
constexpr std::uint32_t container_bits(std::uint32_t codec, std::uint32_t bits_per_sample) {
    return codec == kHdmvLpcm && bits_per_sample == 20 ? 24 : bits_per_sample;
}

// Output bytes per sample: 4 (a 32-bit full-scale word) for inputs of 24 bits
// or more under bWideOutput, else 2.
constexpr std::uint32_t output_bytes_per_sample(std::uint32_t bits_per_sample, bool wide_output) {
    return bits_per_sample >= 24 && wide_output ? 4 : 2;
}

// What the decode call reads of a codec type at a width, in one word: the
// sample format, its container's bits, the header's bytes and whether the
// width may give 32-bit output.
struct Format {
    Sample sample;
    std::uint8_t container_bits;  // 8, 16, 24, 32 or 64 (unset where the sample is None)
    std::uint8_t header_bytes;
    bool widens;                  // output_bytes_per_sample() is 4 under bWideOutput (24 bits or more)
};

// The widths that have a converter somewhere, as columns of the format table;
// every other width is the last column.
inline constexpr std::uint32_t kWidthColumns[] = {8, 16, 20, 24, 32, 64};
inline constexpr std::uint32_t kOtherWidth = 6;

// The listed codec types as rows of the format table: 0x20050100 + 0x100 * k
// + v, v 0 or 1, is row 2k + v (k 0 to 7); HDMV LPCM is row 16 and every other
// type row 17 (read as kOtherCodecs). Rows 2k + v of no listed type read as
// kOtherCodecs too.
inline constexpr std::uint32_t kFirstListedCodec = ZUB_CODEC_PCM_20050100;
inline constexpr std::uint32_t kHdmvRow = 16;
inline constexpr std::uint32_t kOtherRow = 17;

// The listed codec type that row 2k + v (below kHdmvRow) stands for.
constexpr std::uint32_t listed_codec_of_row(std::uint32_t row) { return kFirstListedCodec + (row >> 1) * 0x100 + (row & 1); }

constexpr std::uint32_t format_row(std::uint32_t codec) {
    const std::uint32_t c = modular_sub(codec, kFirstListedCodec);  // types below the first wrap to large values
    if ((c & ~0x701u) == 0) return (c >> 7) | (c & 1);
    return codec == kHdmvLpcm ? kHdmvRow : kOtherRow;
}

constexpr std::uint32_t width_column(std::uint32_t bits_per_sample) {
    for (std::uint32_t w = 0; w < kOtherWidth; ++w) {
        if (kWidthColumns[w] == bits_per_sample) return w;
    }
    return kOtherWidth;
}

constexpr Sample sample_at(const CodecFormats& row, std::uint32_t column) {
    const Sample at[] = {row.at8, row.at16, row.at20, row.at24, row.at32, row.at64, Sample::None};
    return at[column];
}

// The format table, made from kCodecFormats when the library is compiled.
struct FormatTable {
    Format at[kOtherRow + 1][kOtherWidth + 1];
    std::uint8_t column_of_width[65];  // width_column() for widths up to 64
};

constexpr FormatTable make_format_table() {
    FormatTable t{};
    for (std::uint32_t r = 0; r <= kOtherRow; ++r) {
        const std::uint32_t codec = r == kHdmvRow ? kHdmvLpcm : r == kOtherRow ? 0 : listed_codec_of_row(r);
        const CodecFormats& formats = codec_formats(codec);
        for (std::uint32_t w = 0; w <= kOtherWidth; ++w) {
            const std::uint32_t bits = w < kOtherWidth ? kWidthColumns[w] : 0;
            t.at[r][w] = {sample_at(formats, w), static_cast<std::uint8_t>(container_bits(codec, bits)),
                          static_cast<std::uint8_t>(header_bytes(codec)), output_bytes_per_sample(bits, true) == 4};
        }
    }
    for (std::uint32_t bits = 0; bits <= 64; ++bits) t.column_of_width[bits] = static_cast<std::uint8_t>(width_column(bits));
    return t;
}
inline constexpr FormatTable kFormatTable = make_format_table();

constexpr bool listed_codecs_have_rows() {
    for (const CodecFormats& row : kCodecFormats) {
        const std::uint32_t r = format_row(row.codec);
        if (row.codec == kHdmvLpcm ? r != kHdmvRow : r >= kHdmvRow || listed_codec_of_row(r) != row.codec) {
            return false;
        }
    }
    return true;
}
static_assert(listed_codecs_have_rows(), "a listed codec type outside the format table's rows");

// The format of a codec type at a width: two small index computations and one
// load. Inlined into the decode call.
[[gnu::always_inline]] constexpr Format format_of(std::uint32_t codec, std::uint32_t bits_per_sample) {
    const std::uint32_t column = bits_per_sample <= 64 ? kFormatTable.column_of_width[bits_per_sample] : kOtherWidth;
    return kFormatTable.at[format_row(codec)][column];
}

// The sample format of a codec type at a width; Sample::None for a width
// without converter (every width but 8, 16, 20, 24, 32 and 64 bits).
constexpr Sample sample_of(std::uint32_t codec, std::uint32_t bits_per_sample) {
    return format_of(codec, bits_per_sample).sample;
}

// 20-bit input outside HDMV LPCM is refused by the decode call itself (it
// returns -1); any other width without converter is a failed frame.
constexpr bool refused_20_bit(std::uint32_t codec, std::uint32_t bits_per_sample) {
    return bits_per_sample == 20 && sample_of(codec, bits_per_sample) == Sample::None;
}

// The names of the sample formats, as `zubpcm -f`, ffmpeg and sox call them,
// with the codec type and width that read each one.
struct SampleFormatName {
    const char* name;
    std::uint32_t codec;
    std::uint32_t bits;
    Sample sample;
    const char* description;
};

inline constexpr SampleFormatName kSampleFormats[] = {
    {"u8", ZUB_CODEC_PCM_20050300, 8, S::U8, "unsigned 8-bit"},
    {"s8", ZUB_CODEC_PCM_20050100, 8, S::S8, "signed 8-bit"},
    {"s16le", ZUB_CODEC_PCM_20050100, 16, S::S16Le, "signed 16-bit little-endian"},
    {"s16be", ZUB_CODEC_PCM_20050200, 16, S::S16Be, "signed 16-bit big-endian"},
    {"s24le", ZUB_CODEC_PCM_20050100, 24, S::S24Le, "signed 24-bit little-endian"},
    {"s24be", ZUB_CODEC_PCM_20050601, 24, S::S24Be, "signed 24-bit big-endian"},
    {"s32le", ZUB_CODEC_PCM_20050700, 32, S::S32Le, "signed 32-bit little-endian"},
    {"s32be", ZUB_CODEC_PCM_20050701, 32, S::S32Be, "signed 32-bit big-endian"},
    {"f32le", ZUB_CODEC_PCM_20050400, 32, S::F32Le, "32-bit float little-endian"},
    {"f32be", ZUB_CODEC_PCM_20050401, 32, S::F32Be, "32-bit float big-endian"},
    {"f64le", ZUB_CODEC_PCM_20050500, 64, S::F64Le, "64-bit float little-endian"},
    {"f64be", ZUB_CODEC_PCM_20050501, 64, S::F64Be, "64-bit float big-endian"},
};

// Each name reads as it says: its codec type and width give its format.
constexpr bool names_match_rows() {
    for (const SampleFormatName& f : kSampleFormats) {
        if (sample_of(f.codec, f.bits) != f.sample) return false;
    }
    return true;
}
static_assert(names_match_rows(), "a sample format name whose codec type and width read another format");

// The named format, or null.
constexpr const SampleFormatName* find_sample_format(const char* name) {
    for (const SampleFormatName& f : kSampleFormats) {
        const char* a = f.name;
        const char* b = name;
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == *b) return &f;
    }
    return nullptr;
}

// ------------------------------------------------------ HDMV LPCM header

// Byte 2 holds the channel assignment (high nibble) and the sampling
// frequency (low nibble), byte 3 the bits-per-sample code (top two bits).
// In each table 0 marks a code that Init refuses.
inline constexpr std::uint8_t kHdmvChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
inline constexpr std::uint32_t kHdmvRates[16] = {0, 48000, 0, 0, 96000, 192000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::uint8_t kHdmvBits[4] = {0, 16, 20, 24};

constexpr std::uint32_t hdmv_channel_code(std::uint8_t byte2) { return byte2 >> 4; }
constexpr std::uint32_t hdmv_rate_code(std::uint8_t byte2) { return byte2 & 0xFu; }
constexpr std::uint32_t hdmv_bits_code(std::uint8_t byte3) { return byte3 >> 6; }

// ------------------------------------------------- HDMV LPCM sample groups

// A group of an odd channel count (1, 3, 5 or 7) holds one more sample, a
// padding sample after the last channel, so that every group is an even
// number of samples. 5.1, 7.0 and 7.1 travel in an order of their own, and
// are brought into the WAV order that every channel treatment reads (and the
// host's own multichannel output has):
//  - 5.1  L R C Ls Rs LFE          to FL FR FC LFE SL SR,
//  - 7.0  L R C Ls Rls Rrs Rs      to FL FR FC BL BR SL SR,
//  - 7.1  L R C Ls Rls Rrs Rs LFE  to FL FR FC LFE BL BR SL SR.
// A trailing incomplete group keeps its samples in their places. Every other
// channel count is read as it lies.
inline constexpr std::uint32_t kHdmvMaxGroupSlots = 8;

struct HdmvGroups {
    std::uint32_t channels;  // audio samples of a group
    std::uint32_t slots;     // slots of a group in the payload: channels, plus one for the padding
    // The slot of each output channel of a whole group.
    std::uint8_t source[kHdmvMaxGroupSlots];
};

inline constexpr HdmvGroups kHdmvMono{1, 2, {0}};
inline constexpr HdmvGroups kHdmvThree{3, 4, {0, 1, 2}};
inline constexpr HdmvGroups kHdmvFive{5, 6, {0, 1, 2, 3, 4}};
inline constexpr HdmvGroups kHdmvSix{6, 6, {0, 1, 2, 5, 3, 4}};  // L R C LFE Ls Rs from L R C Ls Rs LFE
inline constexpr HdmvGroups kHdmvSeven{7, 8, {0, 1, 2, 4, 5, 3, 6}};
inline constexpr HdmvGroups kHdmvEight{8, 8, {0, 1, 2, 7, 4, 5, 3, 6}};

// The groups of an HDMV LPCM frame with this channel count and width, or null
// when its samples are read as they lie (two and four channels, counts the
// header cannot give, and widths other than the header's 16, 20 and 24 bits).
constexpr const HdmvGroups* hdmv_groups(std::uint32_t channels, std::uint32_t bits_per_sample) {
    if (bits_per_sample != 16 && bits_per_sample != 20 && bits_per_sample != 24) return nullptr;
    switch (channels) {
        case 1: return &kHdmvMono;
        case 3: return &kHdmvThree;
        case 5: return &kHdmvFive;
        case 6: return &kHdmvSix;
        case 7: return &kHdmvSeven;
        case 8: return &kHdmvEight;
        default: return nullptr;
    }
}

// The audio samples among the payload's first `slots` slots; a trailing
// incomplete group gives the audio samples it holds, its padding none.
constexpr std::uint32_t hdmv_audio_samples(const HdmvGroups& groups, std::uint32_t slots) {
    const std::uint32_t whole = divide(slots, groups.slots);
    const std::uint32_t rest = slots - whole * groups.slots;
    return whole * groups.channels + (rest < groups.channels ? rest : groups.channels);
}

// ------------------------------------------------------------- routing

// What happens to the converted samples of a frame.
enum class Treatment : std::uint8_t {
    Mono,         // down-mix path, 1 channel: duplicated by the converter; the size doubles
    Stereo,       // down-mix path, 2 channels (or a count of 0): as converted
    DownMix16,    // down-mix path, 3 to 8 channels to stereo, Q15
    DownMix32,    // down-mix path, 3 to 8 channels to stereo, Q31
    FirstPair,    // down-mix path, 9 or more channels: each group reduced to its first two samples
    PassThrough,  // as converted, size kept (mono: the duplicated pairs)
    FiveToSix,    // 5 channels to 6 with a silent slot, 16-bit
    FoldToSix,    // 7 or 8 channels folded to 6, 16-bit
};

// The down-mix path's treatment for a channel count and width. A count of 0
// (a handle whose word was cleared) keeps the samples as converted, since the
// converter duplicates only for exactly one channel.
constexpr Treatment down_mix_path(std::uint32_t channels, std::uint32_t out_bytes) {
    if (channels == 1) return Treatment::Mono;
    if (channels <= 2) return Treatment::Stereo;
    if (channels <= 8) return out_bytes == 4 ? Treatment::DownMix32 : Treatment::DownMix16;
    return Treatment::FirstPair;
}

// The routing step. The first rule that holds decides:
//  1. channel_mode is 0                                  -> down-mix path
//  2. CHANNEL_MODE_SIX_CHANNELS set and channels <= 4    -> down-mix path
//  3. CHANNEL_MODE_MULTICHANNEL set and channels <= 2    -> down-mix path
//  4. 32-bit output (out_bytes 4, only under bWideOutput) -> down-mix path
//  5. channels is 5                                      -> FiveToSix
//  6. CHANNEL_MODE_SIX_CHANNELS clear                    -> PassThrough
//  7. channels is 7 or 8                                 -> FoldToSix
//  8. otherwise (6, or 9 or more)                        -> PassThrough
// Other bits of channel_mode mean nothing but make the word non-zero.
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

// The channels of a treatment's output: its own for PassThrough, six for the
// treatments that make 5.1, two on the down-mix path.
constexpr std::uint32_t output_channels(Treatment treatment, std::uint32_t channels) {
    if (treatment == Treatment::PassThrough) return channels;
    if (treatment == Treatment::FiveToSix || treatment == Treatment::FoldToSix) return 6;
    return 2;
}

// Whether a treatment leaves the converted samples as they are.
constexpr bool leaves_samples(Treatment treatment) {
    return treatment == Treatment::Mono || treatment == Treatment::Stereo || treatment == Treatment::PassThrough;
}

// ------------------------------------------------------------ size rules

// The samples that the converter writes for `samples` (N) single-channel
// samples: one channel is written twice (every sample as a pair), any other
// count once. All counts are unsigned 32-bit and wrap as the decoder's do.
constexpr std::uint32_t converted_samples(std::uint32_t samples, std::uint32_t channels) {
    return channels == 1 ? modular_mul(2, samples) : samples;
}

// The output samples a treatment leaves when the whole frame reaches it
// (before the size is made even): the converted samples for those that leave
// them (Mono and a mono PassThrough keep the duplicated pairs); 2 a whole
// group on the down-mix path and 6 a whole group for FiveToSix and FoldToSix,
// an incomplete last group dropped.
constexpr std::uint32_t delivered_samples(Treatment treatment, std::uint32_t samples, std::uint32_t channels) {
    if (leaves_samples(treatment)) return converted_samples(samples, channels);
    if (treatment == Treatment::FiveToSix) return modular_mul(6, samples / 5);
    if (channels == 0) return 0;
    return modular_mul(output_channels(treatment, channels), samples / channels);
}

// The final size rule: an odd size is raised to even when that still fits in
// the capacity, otherwise lowered.
constexpr std::uint32_t even_size_within(std::uint32_t size, std::uint32_t capacity) {
    if (size % 2 == 0) return size;
    return size < capacity ? size + 1 : size - 1;
}

}  // namespace zub::rules
