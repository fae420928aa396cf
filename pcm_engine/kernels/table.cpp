// The kernel table's rows (table.h says what a row is). One line a path:
// its name, its portable loop, its hand-written kernel for 32-bit ARM
// (ZUB_NEON) and, where one earns its place, for x86-64 (ZUB_AVX2).
#include "pcm_engine/kernels/table.h"

#include "pcm_engine/kernels/portable.h"

#if defined(__ARM_NEON)
// The hand-written NEON kernels (neon.cpp). Each takes the whole blocks of
// its span and returns where it stopped.
namespace zub::pcm::kernels::neon {
// Conversions, in samples
std::uint32_t u8_to16(SpanArg);
// Sample k fills output samples 2k and 2k + 1, so one channel comes out as a stereo pair: sample 5
// goes to bytes 20 to 23. The output needs twice the room of the plain form for the same span.
std::uint32_t u8_to16_twice(SpanArg);
std::uint32_t s8_to16(SpanArg);
std::uint32_t s8_to16_twice(SpanArg);
std::uint32_t s16le_to16(SpanArg);
std::uint32_t s16le_to16_twice(SpanArg);
std::uint32_t s16be_to16(SpanArg);
std::uint32_t s16be_to16_twice(SpanArg);
// Rewrites the frame alone, so `out` may be null. Each swapped sample covers exactly the two bytes
// it was read from. A second pass over the same samples would swap them back, so the portable loop
// has to resume at the returned sample.
std::uint32_t s16be_frame(SpanArg);
// From 24 bits up there is no doubled form here; the table gives those paths their portable loop
// and no NEON kernel.
std::uint32_t s24le_to16(SpanArg);
std::uint32_t s24le_to32(SpanArg);
std::uint32_t s24be_to16(SpanArg);
std::uint32_t s24be_to32(SpanArg);
std::uint32_t s32le_to16(SpanArg);
std::uint32_t s32le_to32(SpanArg);
std::uint32_t s32be_to16(SpanArg);
std::uint32_t s32be_to32(SpanArg);
std::uint32_t s32be_frame(SpanArg);
std::uint32_t f32le_to16(SpanArg);
std::uint32_t f32le_to32(SpanArg);
std::uint32_t f32le_frame(SpanArg);
std::uint32_t f32be_to16(SpanArg);
std::uint32_t f32be_to32(SpanArg);
std::uint32_t f32be_frame(SpanArg);
std::uint32_t f64le_to16(SpanArg);
std::uint32_t f64le_to32(SpanArg);
// The words are half the size of the units: word k lies at byte 4k, unit k at byte 8k. Word 3
// covers bytes 12 to 15, part of unit 1, which has been read by then. The walk must go forward,
// and converted samples cannot be converted again, as their units are gone.
std::uint32_t f64le_frame(SpanArg);
std::uint32_t f64be_to16(SpanArg);
std::uint32_t f64be_to32(SpanArg);
std::uint32_t f64be_frame(SpanArg);
// Reversal undoes itself, so a unit handled both here and by the portable loop would end up in its
// old byte order. The returned unit is where the rest must start.
std::uint32_t reverse64(SpanArg);

// HDMV LPCM groups, in groups
std::uint32_t hdmv_s16_mono(SpanArg);
// The 16-bit group kernels also leave the whole group byte-swapped in the frame, padding slots
// included, because the tail that follows reads the frame as little-endian.
std::uint32_t hdmv_s16_ch3(SpanArg);
std::uint32_t hdmv_s16_ch5(SpanArg);
std::uint32_t hdmv_s16_six(SpanArg);
std::uint32_t hdmv_s16_ch7(SpanArg);
std::uint32_t hdmv_s16_ch8(SpanArg);
// The 24-bit group kernels leave the frame as it was, so what follows them still reads big-endian
// units.
std::uint32_t hdmv_s24_mono_to16(SpanArg);
std::uint32_t hdmv_s24_ch3_to16(SpanArg);
std::uint32_t hdmv_s24_ch5_to16(SpanArg);
std::uint32_t hdmv_s24_six_to16(SpanArg);
std::uint32_t hdmv_s24_ch7_to16(SpanArg);
std::uint32_t hdmv_s24_ch8_to16(SpanArg);
std::uint32_t hdmv_s24_mono_to32(SpanArg);
std::uint32_t hdmv_s24_ch3_to32(SpanArg);
std::uint32_t hdmv_s24_ch5_to32(SpanArg);
std::uint32_t hdmv_s24_ch7_to32(SpanArg);

// Channel treatments, in groups
std::uint32_t down_mix16_ch3(SpanArg);
// Four channels have no side terms: x2 is added at the centre weight to the left only, and x3
// likewise to the right only.
std::uint32_t down_mix16_ch4(SpanArg);
std::uint32_t down_mix16_ch5(SpanArg);
// The layout is {2, 4, 5}, so x3 is dropped. Samples 1000, 2000, 0, 500, 400, 600 give left 1000 +
// 200 = 1200 and right 2000 + 300 = 2300.
std::uint32_t down_mix16_ch6(SpanArg);
std::uint32_t down_mix16_ch7(SpanArg);
// The layout is {2, 6, 7}: x3, x4 and x5 take no part in the mix.
std::uint32_t down_mix16_ch8(SpanArg);
// The 32-bit mixes sum in 64 bits and saturate only at the end, so a sum that passes the sample
// range midway and comes back is kept exact.
std::uint32_t down_mix32_ch3(SpanArg);
std::uint32_t down_mix32_ch4(SpanArg);
std::uint32_t down_mix32_ch5(SpanArg);
std::uint32_t down_mix32_ch6(SpanArg);
std::uint32_t down_mix32_ch7(SpanArg);
std::uint32_t down_mix32_ch8(SpanArg);
// Seven channels have one sample fewer than the fold wants, so x2 fills both slot 2 and slot 3.
// Slot 4 is x3 + centre(x5) and slot 5 is x4 + centre(x6).
std::uint32_t fold_to_six_ch7(SpanArg);
std::uint32_t fold_to_six_ch8(SpanArg);
// Front to back, output group 0 (samples 0 to 5) would destroy sample 5, the first of input group
// 1. The returned unit is the first one done, so the groups still to do lie before it: the
// portable loop takes it as its `last`, not its `first`.
std::uint32_t five_to_six(SpanArg);  // back to front

// Fused forms, in groups
std::uint32_t down_mix16_hdmv51(SpanArg);
// Mixes with the layout {2, 3, 4}, so slot 5 of each group is never read, whether it holds a
// channel or padding.
std::uint32_t down_mix16_hdmv71(SpanArg);
// The layout is {2, 3, 6}: slots 4, 5 and 7 are left out of the mix.
std::uint32_t down_mix32_hdmv51(SpanArg);
std::uint32_t down_mix32_hdmv71(SpanArg);
}  // namespace zub::pcm::kernels::neon
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The hand-written AVX2 kernels (avx2.cpp), as the NEON ones.
namespace zub::pcm::kernels::avx2 {
// Formats without a kernel here, such as the 8-bit, 16-bit and 32-bit integer ones, run the
// portable loop built for AVX2 instead.
std::uint32_t s24le_to16(SpanArg);
std::uint32_t s24le_to32(SpanArg);
std::uint32_t s24be_to16(SpanArg);
std::uint32_t s24be_to32(SpanArg);
std::uint32_t f32le_to16(SpanArg);
std::uint32_t f32le_to32(SpanArg);
std::uint32_t f32le_frame(SpanArg);
std::uint32_t f32be_to16(SpanArg);
std::uint32_t f32be_to32(SpanArg);
std::uint32_t f32be_frame(SpanArg);
std::uint32_t f64le_to16(SpanArg);
std::uint32_t f64le_to32(SpanArg);
std::uint32_t f64le_frame(SpanArg);
std::uint32_t f64be_to16(SpanArg);
std::uint32_t f64be_to32(SpanArg);
std::uint32_t f64be_frame(SpanArg);
// Only the six- and eight-channel mixes are hand-written for x86-64; the other group sizes use the
// portable loop built for AVX2.
std::uint32_t down_mix16_ch6(SpanArg);
std::uint32_t down_mix16_ch8(SpanArg);
std::uint32_t down_mix32_ch6(SpanArg);
std::uint32_t down_mix32_ch8(SpanArg);
}  // namespace zub::pcm::kernels::avx2
#endif

namespace zub::pcm::kernels {
namespace {

using rules::Sample;
using rules::Treatment;
namespace p = portable;

#if defined(__x86_64__) && defined(__GNUC__)
// The portable loop built for AVX2: x86-64's SSE2 baseline has no byte
// shuffle, so its byte reversals and narrowings ran 2 to 6 times slower.
// Every call is inlined (flatten), so that no loop runs in the baseline code
// of another function, and no header function is built for AVX2 out of line.
template <Loop L>
__attribute__((target("avx2"), flatten)) std::uint32_t built_for_avx2(SpanArg s) {
    // L is a template argument, so the callee is known at compile time and can be inlined into
    // this AVX2 body; a pointer passed at run time could not be. The result may hold AVX2
    // instructions, which fault on a processor that lacks them, so it may be called only after the
    // check behind kShippingIsa.
    return L(s);
}
#endif

// A row's kernel: the portable loop and this build's hand-written one.
template <Loop Portable>
constexpr Kernel kernel(const char* name, [[maybe_unused]] Loop neon = nullptr, [[maybe_unused]] Loop avx2 = nullptr) {
#if defined(__ARM_NEON)
    // A null `neon` is kept as it is: the row then has its portable loop only.
    return {name, Portable, neon};
#elif defined(__x86_64__) && defined(__GNUC__)
    // Every row made here gets a non-null AVX2 entry. With no hand-written kernel, as for
    // "first_pair16", it is the same portable loop recompiled, which runs to the end of its span
    // and leaves no tail.
    return {name, Portable, avx2 != nullptr ? avx2 : &built_for_avx2<Portable>};
#else
    return {name, Portable, nullptr};
#endif
}
// Fills the column of a path that a format does not have, such as 32-bit output from 8-bit
// samples, so that the other columns keep their places. Both loops are null, so an entry must be
// tested before it is called.
constexpr Kernel kNone = {"none", nullptr, nullptr};

#if defined(__ARM_NEON)
#define ZUB_NEON(name) &neon::name
#else
// The argument is dropped before the compiler sees it, so a row may name a NEON kernel that this
// build never declares.
#define ZUB_NEON(name) nullptr
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define ZUB_AVX2(name) &avx2::name
#else
#define ZUB_AVX2(name) nullptr
#endif

using store::Upper16;
using store::Word32;

// The conversions of a format that only reads the frame.
template <class Load>
constexpr Loop to16 = &p::convert<Load, void, Upper16, 1>;
template <class Load>
constexpr Loop to16_twice = &p::convert<Load, void, Upper16, 2>;
// With load::S32Le the input layout equals the output's, and convert() reduces to one memcpy.
template <class Load>
constexpr Loop to32 = &p::convert<Load, void, Word32, 1>;
template <class Load>
constexpr Loop to32_twice = &p::convert<Load, void, Word32, 2>;

// ... and of one that rewrites it: 16-bit samples or full-scale words.
template <class Load, class Frame>
constexpr Loop rw16 = &p::convert<Load, Frame, Upper16, 1>;
// Each unit is read once and serves both destinations. With Word32 as Frame, the frame keeps the
// full word while the output gets only its upper half, twice.
template <class Load, class Frame>
constexpr Loop rw16_twice = &p::convert<Load, Frame, Upper16, 2>;
template <class Load, class Frame>
constexpr Loop rw32 = &p::convert<Load, Frame, Word32, 1>;
template <class Load, class Frame>
constexpr Loop rw32_twice = &p::convert<Load, Frame, Word32, 2>;
// Store is void, so convert() never writes through `out`, and the span may carry a null one.
template <class Load, class Frame>
constexpr Loop rewrite = &p::convert<Load, Frame, void, 1>;

}  // namespace

// clang-format off
constexpr ConversionRow kConversions[] = {
    {Sample::None, {kNone, kNone, kNone, kNone, kNone}},
    {Sample::U8,
     {kernel<to16<load::U8>>("u8_to16", ZUB_NEON(u8_to16)),
     kernel<to16_twice<load::U8>>("u8_to16_twice", ZUB_NEON(u8_to16_twice)),
     kNone, kNone, kNone}},
    {Sample::S8,
     {kernel<to16<load::S8>>("s8_to16", ZUB_NEON(s8_to16)),
     kernel<to16_twice<load::S8>>("s8_to16_twice", ZUB_NEON(s8_to16_twice)),
     kNone, kNone, kNone}},
    {Sample::S16Le,
     {kernel<to16<load::S16Le>>("s16le_to16", ZUB_NEON(s16le_to16)),  // a block copy
     kernel<to16_twice<load::S16Le>>("s16le_to16_twice", ZUB_NEON(s16le_to16_twice)),
     kNone, kNone, kNone}},
    {Sample::S16Be,
     {kernel<rw16<load::S16Be, Upper16>>("s16be_to16", ZUB_NEON(s16be_to16)),
     kernel<rw16_twice<load::S16Be, Upper16>>("s16be_to16_twice", ZUB_NEON(s16be_to16_twice)),
     kNone, kNone,
     kernel<rewrite<load::S16Be, Upper16>>("s16be_frame", ZUB_NEON(s16be_frame))}},
    {Sample::S24Le,
     {kernel<to16<load::S24Le>>("s24le_to16", ZUB_NEON(s24le_to16), ZUB_AVX2(s24le_to16)),
     kernel<to16_twice<load::S24Le>>("s24le_to16_twice"),
     kernel<to32<load::S24Le>>("s24le_to32", ZUB_NEON(s24le_to32), ZUB_AVX2(s24le_to32)),
     kernel<to32_twice<load::S24Le>>("s24le_to32_twice"),
     kNone}},
    {Sample::S24Be,
     {kernel<to16<load::S24Be>>("s24be_to16", ZUB_NEON(s24be_to16), ZUB_AVX2(s24be_to16)),
     kernel<to16_twice<load::S24Be>>("s24be_to16_twice"),
     kernel<to32<load::S24Be>>("s24be_to32", ZUB_NEON(s24be_to32), ZUB_AVX2(s24be_to32)),
     kernel<to32_twice<load::S24Be>>("s24be_to32_twice"),
     kNone}},
    {Sample::S32Le,
     {kernel<to16<load::S32Le>>("s32le_to16", ZUB_NEON(s32le_to16)),
     kernel<to16_twice<load::S32Le>>("s32le_to16_twice"),
     kernel<to32<load::S32Le>>("s32le_to32", ZUB_NEON(s32le_to32)),  // a block copy
     kernel<to32_twice<load::S32Le>>("s32le_to32_twice"),
     kNone}},
    {Sample::S32Be,
     {kernel<rw16<load::S32Be, Word32>>("s32be_to16", ZUB_NEON(s32be_to16)),
     kernel<rw16_twice<load::S32Be, Word32>>("s32be_to16_twice"),
     kernel<rw32<load::S32Be, Word32>>("s32be_to32", ZUB_NEON(s32be_to32)),
     kernel<rw32_twice<load::S32Be, Word32>>("s32be_to32_twice"),
     kernel<rewrite<load::S32Be, Word32>>("s32be_frame", ZUB_NEON(s32be_frame))}},
    {Sample::F32Le,
     {kernel<rw16<load::F32Le, Word32>>("f32le_to16", ZUB_NEON(f32le_to16), ZUB_AVX2(f32le_to16)),
     kernel<rw16_twice<load::F32Le, Word32>>("f32le_to16_twice"),
     kernel<rw32<load::F32Le, Word32>>("f32le_to32", ZUB_NEON(f32le_to32), ZUB_AVX2(f32le_to32)),
     kernel<rw32_twice<load::F32Le, Word32>>("f32le_to32_twice"),
     kernel<rewrite<load::F32Le, Word32>>("f32le_frame", ZUB_NEON(f32le_frame), ZUB_AVX2(f32le_frame))}},
    {Sample::F32Be,
     {kernel<rw16<load::F32Be, Word32>>("f32be_to16", ZUB_NEON(f32be_to16), ZUB_AVX2(f32be_to16)),
     kernel<rw16_twice<load::F32Be, Word32>>("f32be_to16_twice"),
     kernel<rw32<load::F32Be, Word32>>("f32be_to32", ZUB_NEON(f32be_to32), ZUB_AVX2(f32be_to32)),
     kernel<rw32_twice<load::F32Be, Word32>>("f32be_to32_twice"),
     kernel<rewrite<load::F32Be, Word32>>("f32be_frame", ZUB_NEON(f32be_frame), ZUB_AVX2(f32be_frame))}},
    {Sample::F64Le,
     {kernel<rw16<load::F64Le, Word32>>("f64le_to16", ZUB_NEON(f64le_to16), ZUB_AVX2(f64le_to16)),
     kernel<rw16_twice<load::F64Le, Word32>>("f64le_to16_twice"),
     kernel<rw32<load::F64Le, Word32>>("f64le_to32", ZUB_NEON(f64le_to32), ZUB_AVX2(f64le_to32)),
     kernel<rw32_twice<load::F64Le, Word32>>("f64le_to32_twice"),
     kernel<rewrite<load::F64Le, Word32>>("f64le_frame", ZUB_NEON(f64le_frame), ZUB_AVX2(f64le_frame))}},
    {Sample::F64Be,
     {kernel<rw16<load::F64Be, Word32>>("f64be_to16", ZUB_NEON(f64be_to16), ZUB_AVX2(f64be_to16)),
     kernel<rw16_twice<load::F64Be, Word32>>("f64be_to16_twice"),
     kernel<rw32<load::F64Be, Word32>>("f64be_to32", ZUB_NEON(f64be_to32), ZUB_AVX2(f64be_to32)),
     kernel<rw32_twice<load::F64Be, Word32>>("f64be_to32_twice"),
     kernel<rewrite<load::F64Be, Word32>>("f64be_frame", ZUB_NEON(f64be_frame), ZUB_AVX2(f64be_frame))}},
};
// clang-format on
const unsigned kConversionCount = sizeof kConversions / sizeof kConversions[0];

// Checks at compile time that each row sits at the index of its own format. Swapping the U8 and S8
// rows, for example, would fail at i = 1.
constexpr bool conversions_in_order() {
    for (unsigned i = 0; i < kConversionCount; ++i) {
        if (static_cast<unsigned>(kConversions[i].sample) != i) return false;
    }
    // The loop alone would accept a table whose last rows are missing, so the count is checked
    // too: F64Be is 12 and there are 13 rows. The line names the last enumerator, so a format
    // appended after F64Be has to take its place here.
    return kConversionCount == static_cast<unsigned>(Sample::F64Be) + 1;
}
// This is what makes it valid to index kConversions by the format's value instead of searching it.
static_assert(conversions_in_order(), "one conversion row per sample format, in the order of rules::Sample");

// Kept outside the conversion rows because it changes only byte order, not the sample format. On
// x86-64 it has no hand-written kernel and runs as the portable loop built for AVX2.
constexpr Kernel kReverse64 = kernel<&p::reverse64>("reverse64", ZUB_NEON(reverse64));

namespace {

using rules::kHdmvFive;
using rules::kHdmvMono;
using rules::kHdmvSeven;
using rules::kHdmvSix;
using rules::kHdmvThree;
using rules::kHdmvEight;

// SwapBack stores two bytes per slot over the slot just read, so it fits two-byte units only; the
// 24-bit rows leave it false.
template <class Load, const rules::HdmvGroups& G, bool SwapBack = false>
constexpr Loop groups16 = &p::hdmv_groups<Load, Upper16, G, SwapBack>;
template <class Load, const rules::HdmvGroups& G>
constexpr Loop groups32 = &p::hdmv_groups<Load, Word32, G>;

// Bytes 12 34 are read big-endian as 0x1234 and stored back as 34 12. Read as S16Le they give
// 0x1234 again, where S16Be would give 0x3412. The slots of the tail must therefore be swapped
// before this runs, including those outside the whole groups.
constexpr HdmvRest rest16 = &p::hdmv_rest<load::S16Le, Upper16>;  // the frame swapped by then
// The frame is not rewritten on these paths, so the tail reads it through the same Load as the
// groups before it.
template <class Load>
constexpr HdmvRest rest = &p::hdmv_rest<Load, Upper16>;
constexpr HdmvRest rest24_32 = &p::hdmv_rest<load::S24Be, Word32>;

}  // namespace

// clang-format off
constexpr HdmvRow kHdmvRows[] = {
    // 16-bit groups, swapped back into the frame as they are read
    {Sample::S16Be, 2, 1, kernel<groups16<load::S16Be, kHdmvMono, true>>("hdmv_s16_mono", ZUB_NEON(hdmv_s16_mono)), rest16},
    {Sample::S16Be, 2, 3, kernel<groups16<load::S16Be, kHdmvThree, true>>("hdmv_s16_ch3", ZUB_NEON(hdmv_s16_ch3)), rest16},
    {Sample::S16Be, 2, 5, kernel<groups16<load::S16Be, kHdmvFive, true>>("hdmv_s16_ch5", ZUB_NEON(hdmv_s16_ch5)), rest16},
    {Sample::S16Be, 2, 6, kernel<groups16<load::S16Be, kHdmvSix, true>>("hdmv_s16_six", ZUB_NEON(hdmv_s16_six)), rest16},
    {Sample::S16Be, 2, 7, kernel<groups16<load::S16Be, kHdmvSeven, true>>("hdmv_s16_ch7", ZUB_NEON(hdmv_s16_ch7)), rest16},
    {Sample::S16Be, 2, 8, kernel<groups16<load::S16Be, kHdmvEight, true>>("hdmv_s16_ch8", ZUB_NEON(hdmv_s16_ch8)), rest16},
    {Sample::S24Be, 2, 1, kernel<groups16<load::S24Be, kHdmvMono>>("hdmv_s24_mono_to16", ZUB_NEON(hdmv_s24_mono_to16)), rest<load::S24Be>},
    {Sample::S24Be, 2, 3, kernel<groups16<load::S24Be, kHdmvThree>>("hdmv_s24_ch3_to16", ZUB_NEON(hdmv_s24_ch3_to16)), rest<load::S24Be>},
    {Sample::S24Be, 2, 5, kernel<groups16<load::S24Be, kHdmvFive>>("hdmv_s24_ch5_to16", ZUB_NEON(hdmv_s24_ch5_to16)), rest<load::S24Be>},
    {Sample::S24Be, 2, 6, kernel<groups16<load::S24Be, kHdmvSix>>("hdmv_s24_six_to16", ZUB_NEON(hdmv_s24_six_to16)), rest<load::S24Be>},
    {Sample::S24Be, 2, 7, kernel<groups16<load::S24Be, kHdmvSeven>>("hdmv_s24_ch7_to16", ZUB_NEON(hdmv_s24_ch7_to16)), rest<load::S24Be>},
    {Sample::S24Be, 2, 8, kernel<groups16<load::S24Be, kHdmvEight>>("hdmv_s24_ch8_to16", ZUB_NEON(hdmv_s24_ch8_to16)), rest<load::S24Be>},
    {Sample::S24Be, 4, 1, kernel<groups32<load::S24Be, kHdmvMono>>("hdmv_s24_mono_to32", ZUB_NEON(hdmv_s24_mono_to32)), rest24_32},
    {Sample::S24Be, 4, 3, kernel<groups32<load::S24Be, kHdmvThree>>("hdmv_s24_ch3_to32", ZUB_NEON(hdmv_s24_ch3_to32)), rest24_32},
    {Sample::S24Be, 4, 5, kernel<groups32<load::S24Be, kHdmvFive>>("hdmv_s24_ch5_to32", ZUB_NEON(hdmv_s24_ch5_to32)), rest24_32},
    {Sample::S24Be, 4, 7, kernel<groups32<load::S24Be, kHdmvSeven>>("hdmv_s24_ch7_to32", ZUB_NEON(hdmv_s24_ch7_to32)), rest24_32},
};
// clang-format on
const unsigned kHdmvRowCount = sizeof kHdmvRows / sizeof kHdmvRows[0];

// `out_bytes` is the size of one output sample and `channels` counts audio channels, without
// padding slots. No two rows share all three keys, so the order of the rows does not affect the
// result. The pointer is into the static table and the caller does not own it.
const HdmvRow* hdmv_row(Sample sample, std::uint32_t out_bytes, std::uint32_t channels) {
    for (const HdmvRow& row : kHdmvRows) {
        if (row.sample == sample && row.out_bytes == out_bytes && row.channels == channels) return &row;
    }
    // Some valid-looking requests end here, such as S24Be to four bytes with 6 or 8 channels, or
    // any stereo group, so the caller must test for null.
    return nullptr;
}

namespace {

using p::MixQ15;
using p::MixQ31;
using p::Order;

}  // namespace

// clang-format off
constexpr TreatmentRow kTreatments[] = {
    {Treatment::DownMix16, 3, 2, kernel<&p::down_mix<3, MixQ15>>("down_mix16_ch3", ZUB_NEON(down_mix16_ch3))},
    {Treatment::DownMix16, 4, 2, kernel<&p::down_mix<4, MixQ15>>("down_mix16_ch4", ZUB_NEON(down_mix16_ch4))},
    {Treatment::DownMix16, 5, 2, kernel<&p::down_mix<5, MixQ15>>("down_mix16_ch5", ZUB_NEON(down_mix16_ch5))},
    {Treatment::DownMix16, 6, 2, kernel<&p::down_mix<6, MixQ15>>("down_mix16_ch6", ZUB_NEON(down_mix16_ch6), ZUB_AVX2(down_mix16_ch6))},
    {Treatment::DownMix16, 7, 2, kernel<&p::down_mix<7, MixQ15>>("down_mix16_ch7", ZUB_NEON(down_mix16_ch7))},
    {Treatment::DownMix16, 8, 2, kernel<&p::down_mix<8, MixQ15>>("down_mix16_ch8", ZUB_NEON(down_mix16_ch8), ZUB_AVX2(down_mix16_ch8))},
    {Treatment::DownMix32, 3, 4, kernel<&p::down_mix<3, MixQ31>>("down_mix32_ch3", ZUB_NEON(down_mix32_ch3))},
    {Treatment::DownMix32, 4, 4, kernel<&p::down_mix<4, MixQ31>>("down_mix32_ch4", ZUB_NEON(down_mix32_ch4))},
    {Treatment::DownMix32, 5, 4, kernel<&p::down_mix<5, MixQ31>>("down_mix32_ch5", ZUB_NEON(down_mix32_ch5))},
    {Treatment::DownMix32, 6, 4, kernel<&p::down_mix<6, MixQ31>>("down_mix32_ch6", ZUB_NEON(down_mix32_ch6), ZUB_AVX2(down_mix32_ch6))},
    {Treatment::DownMix32, 7, 4, kernel<&p::down_mix<7, MixQ31>>("down_mix32_ch7", ZUB_NEON(down_mix32_ch7))},
    {Treatment::DownMix32, 8, 4, kernel<&p::down_mix<8, MixQ31>>("down_mix32_ch8", ZUB_NEON(down_mix32_ch8), ZUB_AVX2(down_mix32_ch8))},
    {Treatment::FoldToSix, 7, 2, kernel<&p::fold_to_six<7>>("fold_to_six_ch7", ZUB_NEON(fold_to_six_ch7))},
    {Treatment::FoldToSix, 8, 2, kernel<&p::fold_to_six<8>>("fold_to_six_ch8", ZUB_NEON(fold_to_six_ch8))},
    {Treatment::FiveToSix, 5, 2, kernel<&p::five_to_six>("five_to_six", ZUB_NEON(five_to_six))},
    {Treatment::FirstPair, 0, 2, kernel<&p::first_pair<2>>("first_pair16")},
    {Treatment::FirstPair, 0, 4, kernel<&p::first_pair<4>>("first_pair32")},
};
// clang-format on
const unsigned kTreatmentCount = sizeof kTreatments / sizeof kTreatments[0];

// The last two arguments come in the opposite order to hdmv_row(): channels first, then bytes.
// Both are plain 32-bit integers, so the compiler accepts them swapped.
const TreatmentRow* treatment_row(Treatment treatment, std::uint32_t channels, std::uint32_t out_bytes) {
    for (const TreatmentRow& row : kTreatments) {
        // A row with 0 channels matches any count, which only the FirstPair rows use; their loop
        // takes the group size from Span::channels, so the caller must set it. The sample size
        // still has to match: it tells first_pair<2> from first_pair<4>.
        if (row.treatment == treatment && row.out_bytes == out_bytes && (row.channels == channels || row.channels == 0)) {
            return &row;
        }
    }
    // Reached, for example, by FoldToSix on four-byte samples, since the fold exists for 16-bit
    // samples only.
    return nullptr;
}

// clang-format off
// Each saves 20 % or more of its path's instructions on the Clang ARM build
// against the separate stages (README, "Fused forms").
constexpr FusedRow kFusedRows[] = {
    // HDMV 5.1 and 7.1 (and 5.0 and 7.0 with their padding) mixed in their
    // own order: no reordering pass.
    {Fused::DownMix16Hdmv, 6, kernel<&p::down_mix<6, MixQ15, Order::Hdmv51>>("down_mix16_hdmv51", ZUB_NEON(down_mix16_hdmv51))},
    {Fused::DownMix16Hdmv, 8, kernel<&p::down_mix<8, MixQ15, Order::Hdmv71>>("down_mix16_hdmv71", ZUB_NEON(down_mix16_hdmv71))},
    {Fused::DownMix32Hdmv, 6, kernel<&p::down_mix<6, MixQ31, Order::Hdmv51>>("down_mix32_hdmv51", ZUB_NEON(down_mix32_hdmv51))},
    {Fused::DownMix32Hdmv, 8, kernel<&p::down_mix<8, MixQ31, Order::Hdmv71>>("down_mix32_hdmv71", ZUB_NEON(down_mix32_hdmv71))},
};
// clang-format on
const unsigned kFusedCount = sizeof kFusedRows / sizeof kFusedRows[0];

// Here `channels` is the size of the group as it lies in the frame, padding included: a
// five-channel payload is looked up as 6 and a seven-channel one as 8. Asking for 5 or 7 finds
// nothing.
const FusedRow* fused_row(Fused form, std::uint32_t channels) {
    for (const FusedRow& row : kFusedRows) {
        if (row.form == form && row.channels == channels) return &row;
    }
    // Null means that there is no fused form and the separate stages have to do the work.
    return nullptr;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__ARM_NEON)
// Read once, when the library is loaded.
extern const Isa kShippingIsa = [] {
    // The processor data read by the next call may not be filled in yet while static initialisers
    // run, so it is set up first; repeating the call does no harm.
    __builtin_cpu_init();
    // Avx2 covers both the hand-written kernels and the portable loops built for AVX2. The value
    // is set at run time, so a static initialiser in another source file could run earlier and see
    // it still zero.
    return __builtin_cpu_supports("avx2") ? Isa::Avx2 : Isa::Portable;
}();
#endif

}  // namespace zub::pcm::kernels
