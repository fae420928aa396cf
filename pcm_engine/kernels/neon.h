// The hand-written NEON kernels of 32-bit ARM (neon.cpp), named after the
// rows of the kernel table that run them (table.cpp). Each takes the whole
// blocks of its span and returns where it stopped.
#pragma once

#include <cstdint>

#include "pcm_engine/kernels/span.h"

namespace zub::pcm::kernels::neon {

// Conversions, in samples
std::uint32_t u8_to16(const Span&);
// Two copies of each sample go out side by side: sample k fills output slots 2k and 2k + 1, so
// mono becomes stereo pairs.
std::uint32_t u8_to16_twice(const Span&);
std::uint32_t s8_to16(const Span&);
std::uint32_t s8_to16_twice(const Span&);
std::uint32_t s16le_to16_twice(const Span&);
std::uint32_t s16be_to16(const Span&);
std::uint32_t s16be_to16_twice(const Span&);
// The portable counterpart writes no output in this case; its only result is the samples stored
// back into the frame in native order.
std::uint32_t s16be_frame(const Span&);
std::uint32_t p20be_to16(const Span&);
std::uint32_t s24le_to16(const Span&);
std::uint32_t s24le_to32(const Span&);
std::uint32_t s24be_to16(const Span&);
std::uint32_t s24be_to32(const Span&);
std::uint32_t s32le_to16(const Span&);
std::uint32_t s32be_to16(const Span&);
std::uint32_t s32be_to32(const Span&);
std::uint32_t s32be_frame(const Span&);
std::uint32_t f32le_to16(const Span&);
std::uint32_t f32le_to32(const Span&);
std::uint32_t f32le_frame(const Span&);
std::uint32_t f32be_to16(const Span&);
std::uint32_t f32be_to32(const Span&);
std::uint32_t f32be_frame(const Span&);
std::uint32_t f64le_to16(const Span&);
std::uint32_t f64le_to32(const Span&);
std::uint32_t f64le_frame(const Span&);
std::uint32_t f64be_to16(const Span&);
std::uint32_t f64be_to32(const Span&);
std::uint32_t f64be_frame(const Span&);

// HDMV LPCM groups, in groups
std::uint32_t hdmv_s16_mono(const Span&);
// An odd channel count carries a padding sample per group, so three channels take four samples in
// and give three out: group 2 is read from sample 8 and written from sample 6.
std::uint32_t hdmv_s16_ch3(const Span&);
std::uint32_t hdmv_s16_ch5(const Span&);
std::uint32_t hdmv_s16_six(const Span&);
std::uint32_t hdmv_s16_ch7(const Span&);
std::uint32_t hdmv_s24_mono_to16(const Span&);
std::uint32_t hdmv_s24_ch3_to16(const Span&);
std::uint32_t hdmv_s24_ch5_to16(const Span&);
std::uint32_t hdmv_s24_six_to16(const Span&);
std::uint32_t hdmv_s24_ch7_to16(const Span&);
std::uint32_t hdmv_s24_mono_to32(const Span&);
std::uint32_t hdmv_s24_ch3_to32(const Span&);
std::uint32_t hdmv_s24_ch5_to32(const Span&);
std::uint32_t hdmv_s24_ch7_to32(const Span&);

// Channel treatments, in groups
std::uint32_t down_mix16_ch3(const Span&);
std::uint32_t down_mix16_ch4(const Span&);
std::uint32_t down_mix16_ch5(const Span&);
std::uint32_t down_mix16_ch6(const Span&);
std::uint32_t down_mix16_ch7(const Span&);
// In the portable mix, eight channels use the seven-channel layout: samples 0 to 3 and 6
// contribute, while 4, 5 and 7 are left out.
std::uint32_t down_mix16_ch8(const Span&);
std::uint32_t down_mix32_ch3(const Span&);
std::uint32_t down_mix32_ch4(const Span&);
std::uint32_t down_mix32_ch5(const Span&);
std::uint32_t down_mix32_ch6(const Span&);
std::uint32_t down_mix32_ch7(const Span&);
std::uint32_t down_mix32_ch8(const Span&);
// The portable fold adds weighted x5 to x3 and x6 to x4, then clamps slots 2 to 5 symmetrically.
std::uint32_t fold_to_six_ch7(const Span&);
std::uint32_t fold_to_six_ch8(const Span&);
// Groups grow in place, so order matters: group 2 moves from samples 10-14 to 12-17, which would
// overwrite group 3 (from 15) if that had not moved already. Slot 3 is filled with zero.
std::uint32_t five_to_six(const Span&);  // back to front

// Fused forms, in groups
std::uint32_t down_mix16_be_ch3(const Span&);
std::uint32_t down_mix16_be_ch4(const Span&);
std::uint32_t down_mix16_be_ch5(const Span&);
std::uint32_t down_mix16_be_ch6(const Span&);
std::uint32_t down_mix16_be_ch7(const Span&);
std::uint32_t down_mix16_be_ch8(const Span&);
// Side terms come from samples 3 and 4, as with five channels; the LFE at 5 stays out of the mix.
std::uint32_t down_mix16_hdmv6_be(const Span&);
std::uint32_t down_mix16_hdmv6(const Span&);
std::uint32_t down_mix32_hdmv6(const Span&);

}  // namespace zub::pcm::kernels::neon
