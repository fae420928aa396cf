// The hand-written AVX2 kernels of x86-64 (avx2.cpp), named after the rows
// of the kernel table that run them (table.cpp). Each takes the whole blocks
// of its span and returns where it stopped.
#pragma once

#include <cstdint>

#include "pcm_engine/kernels/span.h"

namespace zub::pcm::kernels::avx2 {

std::uint32_t p20be_to16(const Span&);
std::uint32_t s24le_to16(const Span&);
std::uint32_t s24le_to32(const Span&);
std::uint32_t s24be_to16(const Span&);
std::uint32_t s24be_to32(const Span&);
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
std::uint32_t down_mix16_ch6(const Span&);
std::uint32_t down_mix16_ch8(const Span&);
std::uint32_t down_mix32_ch6(const Span&);
std::uint32_t down_mix32_ch8(const Span&);

}  // namespace zub::pcm::kernels::avx2
