// The decoder instance: Init (HDMV LPCM header and host words), Deinit, Reset,
// GetInfo and the settings operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "codec_body/hdmv_header.h"
#include "tests/support/counting_heap.h"
#include "tests/support/decoder.h"
#include "tests/support/log_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zub::test::CountingHeap;
using zub::test::InitCall;
using zub::test::LogCapture;
using zub::test::ScopedLogLevel;

// The codec type of the HDMV rows. Init reads channels, rate and width for it from a 4-byte header
// in the frame, while the plain types take them from the host's words.
constexpr uint32_t kHdmv = 0x20210100;
// A non-null address that is only compared, never dereferenced. A refused call must leave it in
// the handle word, which tells "not written" apart from the null that a failed allocation stores.
PCMDecoderHandle* const kUntouched = reinterpret_cast<PCMDecoderHandle*>(0x1234);

// The length counts the 4 header bytes and must be at least 4, because they are stored
// unconditionally. Bytes 0 and 1 are the same for every length, and the sample counts expected
// below follow from the length alone. Shorter frames are spelled out in their own rows.
std::vector<uint8_t> hdmv_frame(uint8_t byte2, uint8_t byte3, std::size_t length) {
    std::vector<uint8_t> frame(length, 0);
    frame[0] = 0x00;
    frame[1] = 0xC0;
    frame[2] = byte2;
    frame[3] = byte3;
    return frame;
}

// Rebuilds the line that Init logs, so it needs the call whose frame was passed: the address in
// the text is that vector's own. For HDMV input the expected address is still the start of the
// frame, although the logged length leaves the header out.
std::string init_line(const InitCall& call, int length, int bits) {
    char text[128];
    // The format prints 32 bits, so on a 64-bit host the cast keeps the low half of the address. A
    // null frame prints as 0x00000000.
    std::snprintf(text, sizeof text, "PCMDEC Init pFrame:0x%08x, iFrameLen:%d, BitsPerSample:%d\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(call.null_frame ? nullptr : call.frame.data())),
                  length, bits);
    return text;
}

// ---------------------------------------------------------------- HDMV header

struct HeaderCase {
    uint8_t byte2, byte3;
    // What the parser reports, also after a refusal: fields ahead of the refused one keep their
    // decoded values and those after it are 0.
    uint32_t channels, rate, bits;
    // The field at which parsing stopped, or None when all three codes were accepted.
    zub::body::HdmvField refused;
};

// The braces turn the bytes into integers; streamed as uint8_t they would come out as characters.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << "bytes " << std::hex << int{c.byte2} << " " << int{c.byte3};
}

class HdmvHeaderParse : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HdmvHeaderParse, FieldsComeFromTheirTables) {
    const HeaderCase& c = GetParam();
    const zub::body::HdmvHeader header = zub::body::parse_hdmv_header(c.byte2, c.byte3);
    EXPECT_EQ(header.channels, c.channels);
    EXPECT_EQ(header.sampling_rate, c.rate);
    EXPECT_EQ(header.bits_per_sample, c.bits);
    EXPECT_EQ(header.refused, c.refused);
}

using zub::body::HdmvField;
// The high half of byte 2 selects the channels, its low half the rate, and the top two bits of
// byte 3 the width. So 0x31, 0x40 gives code 3 for 2 channels, code 1 for 48000 and code 1 for 16
// bits. 0x7F gives 16 bits as well, since the low six bits do not count, and 0x3F is refused
// because its top bits are 0. A refused channel or width code reads as 0, but a refused rate code
// is passed through as it stands: 2, 0 or 15.
INSTANTIATE_TEST_SUITE_P(
    Codes, HdmvHeaderParse,
    ::testing::Values(HeaderCase{0x31, 0x40, 2, 48000, 16, HdmvField::None},
                      HeaderCase{0x94, 0xC0, 6, 96000, 24, HdmvField::None},
                      HeaderCase{0xB5, 0x80, 8, 192000, 20, HdmvField::None},
                      HeaderCase{0x11, 0x7F, 1, 48000, 16, HdmvField::None},
                      HeaderCase{0x41, 0x40, 3, 48000, 16, HdmvField::None},
                      HeaderCase{0x71, 0x40, 4, 48000, 16, HdmvField::None},
                      HeaderCase{0x81, 0x40, 5, 48000, 16, HdmvField::None},
                      HeaderCase{0xA1, 0x40, 7, 48000, 16, HdmvField::None},
                      HeaderCase{0x01, 0x40, 0, 0, 0, HdmvField::Channels},
                      HeaderCase{0x21, 0x40, 0, 0, 0, HdmvField::Channels},
                      HeaderCase{0xC1, 0x40, 0, 0, 0, HdmvField::Channels},
                      HeaderCase{0xF1, 0x40, 0, 0, 0, HdmvField::Channels},
                      HeaderCase{0x32, 0x40, 2, 2, 0, HdmvField::SamplingRate},
                      HeaderCase{0x30, 0x40, 2, 0, 0, HdmvField::SamplingRate},
                      HeaderCase{0x3F, 0x40, 2, 15, 0, HdmvField::SamplingRate},
                      HeaderCase{0x31, 0x3F, 2, 48000, 0, HdmvField::Bits}));

// ---------------------------------------------------------------- Init success

struct InitSuccessCase {
    const char* name;
    uint32_t codec;
    std::vector<uint8_t> frame;
    int32_t channels_in;
    uint32_t bits_in;
    // host words after the call
    uint32_t rate_out;
    // Samples per channel, not the total over all channels.
    uint32_t samples_out;
    // handle words
    uint32_t handle_channels, handle_bits;
    // the lengths and bit counts of the two "PCMDEC Init" lines
    int logged_length;
    // These differ only where the host's width is under 8 and is taken as a byte count: 3 becomes
    // 24.
    int bits_before, bits_after;
};

void PrintTo(const InitSuccessCase& c, std::ostream* os) { *os << c.name; }

class InitSuccess : public ::testing::TestWithParam<InitSuccessCase> {};

TEST_P(InitSuccess, ReportsStereo16AndKeepsTheInputInTheHandle) {
    const InitSuccessCase& c = GetParam();
    // Set up ahead of the call so that both of Init's blocks are counted, and the count can be
    // followed back to 0 after Deinit.
    CountingHeap heap;
    InitCall call;
    call.codec = c.codec;
    call.frame = c.frame;
    // Plain rows must get this rate back unchanged; HDMV rows must see it replaced by the
    // header's.
    call.rate = 44100;
    call.channels = c.channels_in;
    call.bits = c.bits_in;
    LogCapture log;
    call.run();
    const auto texts = log.texts();

    // These are assertions rather than expectations because the handle is dereferenced below.
    ASSERT_EQ(call.status, 0);
    ASSERT_NE(call.handle, kUntouched);
    ASSERT_NE(call.handle, nullptr);
    EXPECT_EQ(call.rate, c.rate_out);
    EXPECT_EQ(call.channels, 2);
    EXPECT_EQ(call.bits, 16u);
    EXPECT_EQ(call.samples, c.samples_out);

    const PCMDecoderHandle& h = *call.handle;
    EXPECT_EQ(h.uCodecType, c.codec);
    EXPECT_EQ(h.uSamplingRate, c.rate_out);
    EXPECT_EQ(h.uNumOfChannels, c.handle_channels);
    EXPECT_EQ(h.uBitsPerSample, c.handle_bits);
    EXPECT_EQ(h.uSamplesPerChannel, c.samples_out);
    EXPECT_EQ(h.uPendingBytes, 0u);
    EXPECT_EQ(h.bWideOutput, 0u);
    EXPECT_EQ(h.bSkipDecodeOnce, 0u);
    EXPECT_EQ(h.uChannelMode, 0u);
    ASSERT_NE(h.pWorkBuffer, nullptr);
    const auto* work = static_cast<const uint8_t*>(h.pWorkBuffer);
    // Counts the zero bytes, so equality means that the whole work buffer starts out cleared.
    EXPECT_EQ(std::count(work, work + ZUB_PCM_WORK_BUFFER_BYTES, 0), ZUB_PCM_WORK_BUFFER_BYTES);
    // The two blocks are the handle and its work buffer.
    EXPECT_EQ(heap.live_blocks(), 2);

    // The two "PCMDEC Init" lines, before and after the byte-count step.
    ASSERT_GE(texts.size(), 2u);
    // Counted from the end, because a width of 0 puts a line of its own in front. When the width
    // changes, the "Multiply" line stands between the two Init lines, so the first is third from
    // the end: with 3 lines, index 0 for a width of 3, but index 1 for a width of 0.
    EXPECT_EQ(texts[texts.size() - 2 - (c.bits_before != c.bits_after ? 1 : 0)],
              init_line(call, c.logged_length, c.bits_before));
    EXPECT_EQ(texts.back(), init_line(call, c.logged_length, c.bits_after));

    EXPECT_EQ(zubCALBody_Audio_PCM_Deinit(call.handle), 0);
    EXPECT_EQ(heap.live_blocks(), 0);
}

// The sample count is bytes * 8 / bits / channels: 192 * 8 / 16 / 2 = 48 for the first row and 180
// * 8 / 24 / 6 = 10 for the second. Only the HDMV 20-bit row counts by container. The plain 12-bit
// row divides by 12 itself, 360 * 8 / 12 / 12 = 20, and its width is not multiplied because it is
// not under 8.
INSTANTIATE_TEST_SUITE_P(
    Streams, InitSuccess,
    ::testing::Values(
        InitSuccessCase{"hdmv_stereo16_48k", kHdmv, hdmv_frame(0x31, 0x40, 196), 0, 0, 48000, 48, 2,
                        16, 192, 16, 16},
        InitSuccessCase{"hdmv_6ch24_96k", kHdmv, hdmv_frame(0x94, 0xC0, 184), 0, 0, 96000, 10, 6, 24,
                        180, 24, 24},
        // 20-bit samples in 3-byte containers: 100 bytes hold 33 samples, 4 groups of eight.
        InitSuccessCase{"hdmv_8ch20_192k", kHdmv, hdmv_frame(0xB5, 0x80, 104), 0, 0, 192000, 4, 8,
                        20, 100, 20, 20},
        InitSuccessCase{"pcm_stereo16", 0x20050100, std::vector<uint8_t>(400), 2, 16, 44100, 100, 2,
                        16, 400, 16, 16},
        InitSuccessCase{"pcm_bits0_means16", 0x20050100, std::vector<uint8_t>(400), 2, 0, 44100,
                        100, 2, 16, 400, 16, 16},
        InitSuccessCase{"pcm_bits3_counts_bytes", 0x20050100, std::vector<uint8_t>(600), 2, 3, 44100,
                        100, 2, 24, 600, 3, 24},
        InitSuccessCase{"pcm_bits12_channels12", 0x20050801, std::vector<uint8_t>(360), 12, 12,
                        44100, 20, 12, 12, 360, 12, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// Matches the complete log, so an extra or reordered line fails too. A width of 0 is replaced by
// 16 before the first Init line, which therefore already shows 16, whereas a width of 3 is logged
// raw first and as 24 only after the "Multiply" line.
TEST(Init, ByteCountAndZeroBitsLinesAreLoggedExactly) {
    InitCall zero_bits;
    zero_bits.frame.resize(400);
    zero_bits.bits = 0;
    LogCapture log;
    zero_bits.run();
    EXPECT_THAT(log.texts(), ElementsAre("zubCALBody_Audio_PCM_Init.. puBitsPerSample is 0. ",
                                         init_line(zero_bits, 400, 16), init_line(zero_bits, 400, 16)));
    zubCALBody_Audio_PCM_Deinit(zero_bits.handle);

    InitCall three_bytes;
    three_bytes.frame.resize(600);
    three_bytes.bits = 3;
    LogCapture log3;
    three_bytes.run();
    EXPECT_THAT(log3.texts(),
                ElementsAre(init_line(three_bytes, 600, 3),
                            "Multiply *puBitsPerSample(3) and 8 because *puBitsPerSample is under 8.\n",
                            init_line(three_bytes, 600, 24)));
    zubCALBody_Audio_PCM_Deinit(three_bytes.handle);
}

// A plain type has no header to read, so Init gets by with the length alone. The length is set by
// hand here because there is no vector to stand for it.
TEST(Init, NullFrameOfAPlainTypeIsOnlyLogged) {
    InitCall call;
    call.null_frame = true;
    call.frame_length = 400;
    LogCapture log;
    call.run();
    EXPECT_EQ(call.status, 0);
    EXPECT_THAT(log.texts(), ElementsAre(init_line(call, 400, 16), init_line(call, 400, 16)));
    zubCALBody_Audio_PCM_Deinit(call.handle);
}

// With wider arithmetic the count would be 0x20000001; wrapped, it is 8 / 8 / 1 = 1. The null
// frame spares the test a buffer of half a gigabyte.
TEST(Init, SamplesPerChannelUseUnsigned32BitArithmetic) {
    InitCall call;
    call.null_frame = true;
    call.frame_length = 0x20000001;  // times 8 wraps to 8
    call.channels = 1;
    call.bits = 8;
    call.run();
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.samples, 1u);
    zubCALBody_Audio_PCM_Deinit(call.handle);
}

// ---------------------------------------------------------------- Init failures

struct InitFailureCase {
    const char* name;
    uint32_t codec;
    std::vector<uint8_t> frame;
    int32_t channels_in;
    uint32_t bits_in;
    // The host's words after the refusal; a value equal to the one passed in means that Init had
    // not reached that word.
    uint32_t rate_out;
    int32_t channels_out;
    uint32_t bits_out;
    // The complete log in order; an empty list requires silence, as in all the HDMV rows.
    std::vector<std::string> log;
};

void PrintTo(const InitFailureCase& c, std::ostream* os) { *os << c.name; }

class InitFailure : public ::testing::TestWithParam<InitFailureCase> {};

TEST_P(InitFailure, LeavesNothingAllocatedAndTheHandleWordUnchanged) {
    const InitFailureCase& c = GetParam();
    CountingHeap heap;
    InitCall call;
    call.codec = c.codec;
    call.frame = c.frame;
    // A rate that no header code yields, so finding it afterwards shows that the word was not
    // written.
    call.rate = 1111;
    call.channels = c.channels_in;
    call.bits = c.bits_in;
    LogCapture log;
    call.run();
    EXPECT_THAT(log.texts(), ::testing::ElementsAreArray(c.log));
    EXPECT_EQ(call.status, -1);
    EXPECT_EQ(call.handle, kUntouched);
    EXPECT_EQ(call.rate, c.rate_out);
    EXPECT_EQ(call.channels, c.channels_out);
    EXPECT_EQ(call.bits, c.bits_out);
    // The sample count must still hold its fill value, since a failed Init does not report one.
    EXPECT_EQ(call.samples, 0xEEEEEEEEu);
    EXPECT_EQ(heap.live_blocks(), 0);
}

// Header fields reach the host's words one by one up to the refused one. A bad channel code stores
// 0 channels and leaves rate and width alone, rate code 2 stores 2 channels and the rate 2, and a
// bad width code stores 48000 and a width of 0. Frames under 4 bytes change nothing. In the last
// row the width of 0 has already become 16 when the missing channels are refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, InitFailure,
    ::testing::Values(
        InitFailureCase{"hdmv_channel_code_2", kHdmv, hdmv_frame(0x21, 0x40, 20), 7, 7, 1111, 0, 7, {}},
        InitFailureCase{"hdmv_channel_code_15", kHdmv, hdmv_frame(0xF1, 0x40, 20), 7, 7, 1111, 0, 7, {}},
        InitFailureCase{"hdmv_rate_code_2", kHdmv, hdmv_frame(0x32, 0x40, 20), 7, 7, 2, 2, 7, {}},
        InitFailureCase{"hdmv_bits_code_0", kHdmv, hdmv_frame(0x31, 0x3F, 20), 7, 7, 48000, 2, 0, {}},
        InitFailureCase{"hdmv_frame_of_3_bytes", kHdmv, {0, 0, 0x31}, 7, 7, 1111, 7, 7, {}},
        InitFailureCase{"hdmv_empty_frame", kHdmv, {}, 7, 7, 1111, 7, 7, {}},
        InitFailureCase{"pcm_no_channels", 0x20050100, std::vector<uint8_t>(8), 0, 16, 1111, 0, 16,
                        {"PCMDEC Init Failed!! *puBitsPerSample:16, *piNumOfChannels:0\n"}},
        InitFailureCase{"pcm_no_channels_bits0", 0x20050100, std::vector<uint8_t>(8), 0, 0, 1111, 0,
                        16,
                        {"zubCALBody_Audio_PCM_Init.. puBitsPerSample is 0. ",
                         "PCMDEC Init Failed!! *puBitsPerSample:16, *piNumOfChannels:0\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Init, NullHdmvFrameIsRefusedWithoutReadingIt) {
    CountingHeap heap;
    InitCall call;
    call.codec = kHdmv;
    call.null_frame = true;
    call.frame_length = 196;
    LogCapture log;
    call.run();
    EXPECT_TRUE(log.finish().empty());
    EXPECT_EQ(call.status, -1);
    EXPECT_EQ(call.handle, kUntouched);
    // Stricter than having no live blocks: the refusal must come before anything is allocated.
    EXPECT_EQ(heap.allocations(), 0);
}

// Init makes two allocations and each fails in turn. When the second fails, the live count of 0
// shows that the first block was given back. Unlike the refusals above, this failure overwrites
// the handle word with null.
TEST(Init, EachAllocationFailureIsReportedAndLeavesNothing) {
    for (int failing = 1; failing <= 2; ++failing) {
        CountingHeap heap;
        heap.fail_allocation(failing);
        InitCall call;
        call.frame.resize(8);
        LogCapture log;
        call.run();
        EXPECT_THAT(log.texts(), ElementsAre("Error Memory Allocation\n")) << failing;
        EXPECT_EQ(call.status, -1);
        EXPECT_EQ(call.handle, nullptr);
        EXPECT_EQ(call.channels, 2);
        EXPECT_EQ(call.bits, 16u);
        EXPECT_EQ(call.samples, 0xEEEEEEEEu);
        EXPECT_EQ(heap.live_blocks(), 0);
    }
}

TEST(Init, LinesAreSilentWhileTheLogLevelIsNegative) {
    ScopedLogLevel quiet(-1);
    InitCall call;
    call.frame.resize(600);
    // A width of 3 takes the path with the most to log, three lines at an ordinary level.
    call.bits = 3;
    LogCapture log;
    call.run();
    EXPECT_TRUE(log.finish().empty());
    zubCALBody_Audio_PCM_Deinit(call.handle);
}

// ---------------------------------------------------------------- Deinit, Reset, GetInfo

TEST(Deinit, NullHandleIsLoggedAndReturnsZero) {
    LogCapture log;
    // A null handle counts as success here and in Reset, while the settings operations return -1
    // for it.
    EXPECT_EQ(zubCALBody_Audio_PCM_Deinit(nullptr), 0);
    EXPECT_THAT(log.texts(), ElementsAre("PCM Decoder Handle is NULL.\n"));
}

TEST(Deinit, ReleasesTheWorkBufferAndTheHandle) {
    CountingHeap heap;
    InitCall call;
    call.frame.resize(8);
    call.run();
    ASSERT_EQ(heap.live_blocks(), 2);
    EXPECT_EQ(zubCALBody_Audio_PCM_Deinit(call.handle), 0);
    EXPECT_EQ(heap.live_blocks(), 0);
}

// Every other word is given a nonzero value in at least one round, and the handle is then compared
// as a whole with a copy in which only the pending count is cleared. A Reset that touched anything
// else would fail the comparison.
TEST(Reset, ClearsPendingBytesOnlyAndLogsTheWideFlag) {
    zub::test::Decoder decoder(0x20050100, 2, 16);
    ASSERT_NE(decoder.handle(), nullptr);
    for (uint32_t wide : {0u, 1u}) {
        decoder->uPendingBytes = 77;
        decoder->bWideOutput = wide;
        decoder->bSkipDecodeOnce = 1;
        decoder->uChannelMode = 0x22;
        const PCMDecoderHandle before = *decoder.handle();
        LogCapture log;
        EXPECT_EQ(zubCALBody_Audio_PCM_Reset(decoder.handle()), 0);
        // The bracketed number is part of the expected text, and the wide flag's value closes the
        // line.
        EXPECT_THAT(log.texts(), ElementsAre("[zubCALBody_Audio_PCM_Reset 2267] zubCALBody_Audio_PCM_Reset() " +
                                             std::to_string(wide) + "\n"));
        PCMDecoderHandle expected = before;
        expected.uPendingBytes = 0;
        EXPECT_EQ(std::memcmp(decoder.handle(), &expected, sizeof expected), 0);
    }
}

TEST(Reset, NullHandleIsLoggedAndReturnsZero) {
    LogCapture log;
    EXPECT_EQ(zubCALBody_Audio_PCM_Reset(nullptr), 0);
    EXPECT_THAT(log.texts(), ElementsAre("PCM Decoder Handle is NULL.\n"));
}

// Unlike Init's lines, this one must also appear at a negative level, and the call accepts null
// pointers.
TEST(GetInfo, LogsWhateverTheLevel) {
    for (int level : {0, -1}) {
        ScopedLogLevel scoped(level);
        LogCapture log;
        EXPECT_EQ(zubCALBody_Audio_PCM_GetInfo(nullptr, 0, nullptr), 0);
        EXPECT_THAT(log.texts(), ElementsAre("[CALBody, 2277] zubCALBody_Audio_PCM_GetInfo called!\n"));
    }
}

// ---------------------------------------------------------------- settings operations

TEST(Settings, SetOutputModeAndSkipNextFrameWriteTheirWords) {
    zub::test::Decoder decoder(0x20050100, 2, 16);
    EXPECT_EQ(zubCALBody_Audio_PCM_SetOutputMode(decoder.handle(), 1, CHANNEL_MODE_SIX_CHANNELS), 0);
    EXPECT_EQ(decoder->bWideOutput, 1u);
    EXPECT_EQ(decoder->uChannelMode, CHANNEL_MODE_SIX_CHANNELS);
    EXPECT_EQ(zubCALBody_Audio_PCM_SkipNextFrame(decoder.handle()), 0);
    // Any nonzero value counts as set, so the test does not tie the flag to 1.
    EXPECT_NE(decoder->bSkipDecodeOnce, 0u);
    EXPECT_EQ(zubCALBody_Audio_PCM_SetOutputMode(nullptr, 1, 0), -1);
    EXPECT_EQ(zubCALBody_Audio_PCM_SkipNextFrame(nullptr), -1);
}

}  // namespace
