// Sample formats as data: (codec type, bits per sample) -> one descriptor,
// resolved once per decode call. The conversion kernels are chosen from it.
#pragma once

#include <cstdint>

namespace zub::pcm {

inline constexpr std::uint32_t kCodecHdmvLpcm = 0x20210100;
inline constexpr std::uint32_t kHdmvHeaderBytes = 4;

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

struct Format {
    Encoding encoding;
    ByteOrder order;
    // The number that the capacity message carries for this input width.
    std::uint16_t message_tag;
};

enum class FormatStatus : std::uint8_t {
    Ok,
    NoConverter,        // a width without converter: result 0x5
    Refused20Bit,       // 20-bit input outside HDMV LPCM: the call returns -1
};

struct FormatLookup {
    FormatStatus status;
    Format format;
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
    {kCodecHdmvLpcm, Encoding::Signed8, ByteOrder::Big, true, ByteOrder::Big, Encoding::Int32, ByteOrder::Little},
    {0x20050200, Encoding::Signed8, ByteOrder::Big, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Little},
    {0x20050801, Encoding::Signed8, ByteOrder::Big, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Little},
    {0x20050300, Encoding::Unsigned8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Little},
    {0x20050601, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Big, Encoding::Int32, ByteOrder::Little},
    {0x20050400, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float32, ByteOrder::Little},
    {0x20050401, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float32, ByteOrder::Big},
    {0x20050500, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float64, ByteOrder::Little},
    {0x20050501, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Float64, ByteOrder::Big},
    {0x20050701, Encoding::Signed8, ByteOrder::Little, false, ByteOrder::Little, Encoding::Int32, ByteOrder::Big},
};

constexpr const CodecRow& codec_row(std::uint32_t codec) {
    for (const CodecRow& row : kCodecRows) {
        if (row.codec == codec) return row;
    }
    return kDefaultRow;
}

constexpr std::uint32_t header_bytes(std::uint32_t codec) {
    return codec == kCodecHdmvLpcm ? kHdmvHeaderBytes : 0;
}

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

constexpr FormatLookup format_of(std::uint32_t codec, std::uint32_t bits_per_sample) {
    const CodecRow& row = codec_row(codec);
    switch (bits_per_sample) {
        case 8:
            return {FormatStatus::Ok, {row.eight_bit, ByteOrder::Little, 1021}};
        case 16:
            return {FormatStatus::Ok, {Encoding::Int16, row.sixteen_bit, 952}};
        case 20:
            if (!row.packed_20_bit) return {FormatStatus::Refused20Bit, {}};
            return {FormatStatus::Ok, {Encoding::Packed20, ByteOrder::Big, 873}};
        case 24:
            return {FormatStatus::Ok, {Encoding::Int24, row.twenty_four_bit, 806}};
        case 32:
        case 64: {
            // The codec type fixes the unit; a width that disagrees with it
            // cannot be read whole and is refused like a width without converter.
            const std::uint32_t unit_bits = unit_bytes(row.wide) * 8;
            if (unit_bits != bits_per_sample) return {FormatStatus::NoConverter, {}};
            return {FormatStatus::Ok, {row.wide, row.wide_order, 570}};
        }
        default:
            return {FormatStatus::NoConverter, {}};
    }
}

// Output bytes per sample: 4 (a 32-bit full-scale word) for inputs of 24 bits
// or more under bWideOutput, else 2.
constexpr std::uint32_t output_bytes_per_sample(std::uint32_t bits_per_sample, bool wide_output) {
    return bits_per_sample >= 24 && wide_output ? 4 : 2;
}

}  // namespace zub::pcm
