// Sample formats as data: (codec type, bits per sample) -> one descriptor,
// resolved once per decode call by a few table loads. The conversion kernels
// are chosen from it.
#pragma once

#include <cstdint>

#include "pcm_engine/codec_rules.h"

namespace zub::pcm {

using rules::header_bytes;
using rules::output_bytes_per_sample;

enum class Encoding : std::uint8_t {
    Unsigned8,  // offset binary, 128 is silence
    Signed8,
    Int16,
    Packed20,   // two signed 20-bit samples in 5 bytes, big-endian
    Int24,
    Int32,      // already a full-scale word
    Float32,    // IEEE 754 binary32
    Float64,    // IEEE 754 binary64
};

enum class ByteOrder : std::uint8_t { Little, Big };

// The conversion path of an encoding and byte order: the row of its kernels
// (kernels/table.h).
enum class ConvertPath : std::uint8_t {
    Unsigned8,
    Signed8,
    Int16Little,
    Int16Big,
    Packed20,
    Int24Little,
    Int24Big,
    Int32Little,
    Int32Big,
    Float32Little,
    Float32Big,
    Float64Little,
    Float64Big,
};

constexpr ConvertPath path_of(Encoding encoding, ByteOrder order) {
    const bool big = order == ByteOrder::Big;
    switch (encoding) {
        case Encoding::Unsigned8: return ConvertPath::Unsigned8;
        case Encoding::Signed8: return ConvertPath::Signed8;
        case Encoding::Int16: return big ? ConvertPath::Int16Big : ConvertPath::Int16Little;
        case Encoding::Packed20: return ConvertPath::Packed20;
        case Encoding::Int24: return big ? ConvertPath::Int24Big : ConvertPath::Int24Little;
        case Encoding::Int32: return big ? ConvertPath::Int32Big : ConvertPath::Int32Little;
        case Encoding::Float32: return big ? ConvertPath::Float32Big : ConvertPath::Float32Little;
        case Encoding::Float64: return big ? ConvertPath::Float64Big : ConvertPath::Float64Little;
    }
    return ConvertPath::Signed8;
}

struct Format {
    Encoding encoding;
    ByteOrder order;
    // The number that the capacity message carries for this input width.
    std::uint16_t message_tag;
    ConvertPath path = ConvertPath::Signed8;
};

constexpr Format make_format(Encoding encoding, ByteOrder order, std::uint16_t message_tag) {
    return {encoding, order, message_tag, path_of(encoding, order)};
}

enum class FormatStatus : std::uint8_t {
    Ok,
    NoConverter,        // a width without converter: result 0x5
    Refused20Bit,       // 20-bit input outside HDMV LPCM: the call returns -1
};

// Codec types that read their samples in a way of their own; every other id
// takes the defaults of kDefaultRow.
struct CodecRow {
    std::uint32_t codec;
    Encoding eight_bit;
    ByteOrder sixteen_bit;
    bool packed_20_bit;  // only HDMV LPCM carries 20-bit samples
    ByteOrder twenty_four_bit;
    Encoding wide;       // the encoding of 32- and 64-bit units
    ByteOrder wide_order;
};

inline constexpr CodecRow kDefaultRow{0,          Encoding::Signed8, ByteOrder::Little, false,
                                      ByteOrder::Little, Encoding::Int32, ByteOrder::Little};

inline constexpr CodecRow kCodecRows[] = {
    // codec        8-bit               16-bit             20-bit 24-bit             32/64-bit unit
    {ZUB_CODEC_HDMV_LPCM, Encoding::Signed8, ByteOrder::Big, true, ByteOrder::Big, Encoding::Int32, ByteOrder::Little},
    {ZUB_CODEC_PCM_20050200, Encoding::Signed8, ByteOrder::Big, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Little},
    {ZUB_CODEC_PCM_20050801, Encoding::Signed8, ByteOrder::Big, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Little},
    {ZUB_CODEC_PCM_20050300, Encoding::Unsigned8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Little},
    {ZUB_CODEC_PCM_20050601, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Big, Encoding::Int32, ByteOrder::Little},
    {ZUB_CODEC_PCM_20050400, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float32, ByteOrder::Little},
    {ZUB_CODEC_PCM_20050401, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float32, ByteOrder::Big},
    {ZUB_CODEC_PCM_20050500, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float64, ByteOrder::Little},
    {ZUB_CODEC_PCM_20050501, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float64, ByteOrder::Big},
    {ZUB_CODEC_PCM_20050701, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Big},
};

inline constexpr std::uint32_t kRowCount = sizeof kCodecRows / sizeof kCodecRows[0];
// The row number of every codec type that is not in kCodecRows.
inline constexpr std::uint32_t kDefaultRowNumber = kRowCount;

// The rows are found through a 16-slot index, so that a decode call finds its
// slot with one load and one comparison rather than a walk through the table.
// The slot is taken from the codec type's two low bytes, which tell these
// codec types apart.
inline constexpr std::uint32_t kSlots = 16;
constexpr std::uint32_t codec_slot(std::uint32_t codec) { return ((codec >> 7) | (codec & 1)) & (kSlots - 1); }

struct CodecIndex {
    std::uint32_t codec[kSlots];  // the codec type whose row the slot holds (0 for a free slot)
    std::uint8_t row[kSlots];     // its row number, or kDefaultRowNumber for a free slot
};

constexpr CodecIndex make_codec_index() {
    CodecIndex index{};
    for (std::uint8_t& r : index.row) r = kDefaultRowNumber;
    for (std::uint8_t i = 0; i < kRowCount; ++i) {
        const std::uint32_t slot = codec_slot(kCodecRows[i].codec);
        index.codec[slot] = kCodecRows[i].codec;
        index.row[slot] = i;
    }
    return index;
}

inline constexpr CodecIndex kCodecIndex = make_codec_index();

// The slot that holds the codec type's row, or kSlots when no slot does. (A
// codec type that matches a free slot's 0 finds a slot without a row, which
// reads as the defaults everywhere.)
constexpr std::uint32_t slot_of(std::uint32_t codec) {
    const std::uint32_t slot = codec_slot(codec);
    return kCodecIndex.codec[slot] == codec ? slot : kSlots;
}

constexpr std::uint32_t row_number(std::uint32_t codec) {
    const std::uint32_t slot = slot_of(codec);
    return slot == kSlots ? kDefaultRowNumber : kCodecIndex.row[slot];
}

// Every row must have a slot of its own.
constexpr bool codec_slots_distinct() {
    for (std::uint32_t i = 0; i < kRowCount; ++i) {
        if (row_number(kCodecRows[i].codec) != i) return false;
    }
    return true;
}
static_assert(codec_slots_distinct(), "two codec rows share an index slot: change codec_slot()");

// The row of a row number (kDefaultRowNumber: kDefaultRow), and of a codec type.
constexpr const CodecRow& row_at(std::uint32_t r) { return r == kDefaultRowNumber ? kDefaultRow : kCodecRows[r]; }
constexpr const CodecRow& codec_row(std::uint32_t codec) { return row_at(row_number(codec)); }

// Bytes of one input unit: a sample, or for packed 20-bit input a pair of them.
constexpr std::uint32_t unit_bytes(Encoding encoding) {
    switch (encoding) {
        case Encoding::Unsigned8:
        case Encoding::Signed8: return 1;
        case Encoding::Int16: return 2;
        case Encoding::Packed20: return 5;
        case Encoding::Int24: return 3;
        case Encoding::Int32:
        case Encoding::Float32: return 4;
        case Encoding::Float64: return 8;
    }
    return 1;
}

// floor(x / bits) for the width of a format, as a shift, a multiplication and
// a shift: ((x >> pre_shift) * multiplier) >> post_shift, exact for every
// 32-bit x (20 = 4 * 5 and 24 = 8 * 3 take the usual reciprocals of 5 and 3).
struct SampleCount {
    std::uint8_t pre_shift;
    std::uint8_t post_shift;
    std::uint32_t multiplier;
};

constexpr std::uint32_t divide(const SampleCount& count, std::uint32_t x) {
    return static_cast<std::uint32_t>((std::uint64_t{x >> count.pre_shift} * count.multiplier) >> count.post_shift);
}

constexpr SampleCount sample_count_for(std::uint32_t bits) {
    switch (bits) {
        case 8: return {3, 0, 1};
        case 16: return {4, 0, 1};
        case 20: return {2, 34, 0xCCCCCCCDu};
        case 24: return {3, 33, 0xAAAAAAABu};
        case 32: return {5, 0, 1};
        case 64: return {6, 0, 1};
        default: return {0, 0, 0};
    }
}

// What a decode call needs to know of its codec type and width (the sample
// count, which depends on the width alone, comes from sample_count_of()).
struct alignas(8) FormatLookup {
    FormatStatus status;
    Format format;
};

// The format of a codec row at a width, as the table below holds it.
constexpr FormatLookup format_for(const CodecRow& row, std::uint32_t bits_per_sample) {
    switch (bits_per_sample) {
        case 8:
            return {FormatStatus::Ok, make_format(row.eight_bit, ByteOrder::Little, 1021)};
        case 16:
            return {FormatStatus::Ok, make_format(Encoding::Int16, row.sixteen_bit, 952)};
        case 20:
            if (!row.packed_20_bit) return {FormatStatus::Refused20Bit, {}};
            return {FormatStatus::Ok, make_format(Encoding::Packed20, ByteOrder::Big, 873)};
        case 24:
            return {FormatStatus::Ok, make_format(Encoding::Int24, row.twenty_four_bit, 806)};
        case 32:
        case 64: {
            // The codec type fixes the unit; a width that disagrees with it
            // cannot be read whole and is refused like a width without converter.
            const std::uint32_t unit_bits = unit_bytes(row.wide) * 8;
            if (unit_bits != bits_per_sample) return {FormatStatus::NoConverter, {}};
            return {FormatStatus::Ok, make_format(row.wide, row.wide_order, 570)};
        }
        default:
            return {FormatStatus::NoConverter, {}};
    }
}

// The table itself, built from the rows when the library is compiled: one
// row per slot of the codec index (a free slot's row, and the last row, hold
// the default row's formats) and one column per width (8, 16, 20, 24, 32, 64
// bits, then every other width). The strides are powers of two, so that a
// decode call finds its entry from slot_of() with a shift and an add,
// without going through the codec row.
inline constexpr std::uint32_t kWidths[] = {8, 16, 20, 24, 32, 64};
inline constexpr std::uint32_t kWidthCount = sizeof kWidths / sizeof kWidths[0];
inline constexpr std::uint32_t kOtherWidthColumn = kWidthCount;
inline constexpr std::uint32_t kWidestBits = 64;
inline constexpr std::uint32_t kColumns = 8;  // the widths, the other widths, one unused
static_assert(kOtherWidthColumn < kColumns, "one column per width and one for the rest");

struct WidthColumns {
    std::uint8_t column[kWidestBits + 1];
};

constexpr WidthColumns make_width_columns() {
    WidthColumns columns{};
    for (std::uint8_t& c : columns.column) c = kOtherWidthColumn;
    for (std::uint8_t i = 0; i < kWidthCount; ++i) columns.column[kWidths[i]] = i;
    return columns;
}

inline constexpr WidthColumns kWidthColumns = make_width_columns();

constexpr std::uint32_t width_column(std::uint32_t bits_per_sample) {
    return bits_per_sample <= kWidestBits ? kWidthColumns.column[bits_per_sample] : kOtherWidthColumn;
}

inline constexpr std::uint32_t kDefaultTableRow = kSlots;  // slot_of() of a codec type without a row

struct FormatTable {
    FormatLookup entry[kSlots + 1][kColumns];
};

constexpr FormatTable make_format_table() {
    FormatTable table{};
    for (std::uint32_t r = 0; r <= kSlots; ++r) {
        const CodecRow& row = r == kDefaultTableRow ? kDefaultRow : row_at(kCodecIndex.row[r]);
        for (std::uint32_t c = 0; c < kWidthCount; ++c) table.entry[r][c] = format_for(row, kWidths[c]);
        for (std::uint32_t c = kWidthCount; c < kColumns; ++c) table.entry[r][c] = {FormatStatus::NoConverter, {}};
    }
    return table;
}

inline constexpr FormatTable kFormatTable = make_format_table();

constexpr const FormatLookup& format_of(std::uint32_t codec, std::uint32_t bits_per_sample) {
    return kFormatTable.entry[slot_of(codec)][width_column(bits_per_sample)];
}

// The sample count of a width alone, one load from the width's column, so
// that the count (and the conversion's length) does not wait for the codec
// row to be found.
struct SampleCounts {
    SampleCount column[kWidthCount + 1];
};

constexpr SampleCounts make_sample_counts() {
    SampleCounts counts{};
    for (std::uint32_t c = 0; c < kWidthCount; ++c) counts.column[c] = sample_count_for(kWidths[c]);
    return counts;
}

inline constexpr SampleCounts kSampleCounts = make_sample_counts();

constexpr const SampleCount& sample_count_of(std::uint32_t bits_per_sample) {
    return kSampleCounts.column[width_column(bits_per_sample)];
}

}  // namespace zub::pcm
