// The dump-file writers: exact file contents (little-endian words and the
// data blocks), which global each writer leaves its stream in, and what
// happens when the file cannot be opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"
#include "wrapzubpcmcalbody.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zub::test::GuardedBuffer;
using zub::test::LogCapture;

// A directory of its own for each test, removed afterwards.
class DumpFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X characters in place, so it needs a mutable, null-terminated
        // buffer. The local string supplies one, and after the call it holds the real directory
        // name.
        std::string pattern = (fs::temp_directory_path() / "zub-dump-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Both globals outlive a single test. Starting them at null lets a test tell what its own
        // writer stored from what an earlier one left.
        g_pDumpAudioFrame = nullptr;
        g_pDumpVideoFrame = nullptr;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed cleanup cannot turn a passing test
        // into a failing one.
        fs::remove_all(dir_, ignored);
        // A test may leave a global pointing at its own local variable, as the unopenable append
        // test does with the video one. Clearing them here keeps that dead address from reaching
        // the next test.
        g_pDumpAudioFrame = nullptr;
        g_pDumpVideoFrame = nullptr;
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Reads the whole file byte for byte. A file that cannot be opened gives an empty result, the
    // same as an empty file, so a comparison with non-empty expected bytes still catches a missing
    // file.
    static Bytes contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Replaces whatever the file held. The stream closes when the function returns, so the bytes
    // are on file before a writer under test opens the same path.
    static void write_file(const std::string& file, const Bytes& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
};

// Six different values, so a swapped, repeated or dropped byte shows in the comparison.
const Bytes kSix = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// Takes the first part by value and extends that copy, so constants such as kSix can be passed
// without being changed.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The data block, ending against a guard page (null when empty, as hosts may
// pass), so a read past the given length faults.
struct Block {
    explicit Block(const Bytes& bytes) : buffer(bytes) {}
    const std::uint8_t* data() const { return buffer.size() == 0 ? nullptr : buffer.data(); }
    GuardedBuffer buffer;
};

// ---------------------------------------------------------------------------
// The two Init writers: create or empty the file, write the length and block.

using InitWriter = int32_t (*)(const char*, uint32_t, const uint8_t*);

// One row per Init writer. The globals are held by address because the test must read them after
// the call, and the pair lets one test body check both that the right global was set and that the
// other was left alone.
struct InitCase {
    const char* name;
    InitWriter write;
    void** own_global;
    void** other_global;
    const char* log_format;  // the line logged, with "%s" for the path
};

// Builds the expected log line by putting the path in place of the first "%s". The format must
// contain one: otherwise find returns npos and replace throws.
std::string line_for(const InitCase& c, const std::string& path) {
    std::string line = c.log_format;
    line.replace(line.find("%s"), 2, path);
    return line;
}

const InitCase kInitWriters[] = {
    {"Audio", zubCALBody_Dump_AudioInit, &g_pDumpAudioFrame, &g_pDumpVideoFrame,
     "zubCALBody_Dump_AudioInit (%s)\n"},
    {"Video", zubCALBody_Dump_VideoInit, &g_pDumpVideoFrame, &g_pDumpAudioFrame,
     "zubCALBody_Dump_VideoInit (%s)\n"},
};

// Lets googletest print a failing case by name. It must stay in the namespace of InitCase, because
// googletest finds it by argument-dependent lookup.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class DumpFileInit : public DumpFileTest, public ::testing::WithParamInterface<InitCase> {};

// With six bytes of data the file must be ten bytes long: the length word 06 00 00 00, then the
// block unchanged.
TEST_P(DumpFileInit, WritesTheLengthThenTheBlockAndLogsThePath) {
    const InitCase& c = GetParam();
    const std::string file = path("init.bin");
    Block block(kSix);
    LogCapture capture;
    EXPECT_EQ(c.write(file.c_str(), 6, block.data()), 0);
    EXPECT_THAT(capture.texts(), ElementsAre(line_for(c, file)));
    EXPECT_EQ(contents(file), (Bytes{0x06, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    // The stream, already closed, stays in the writer's own global only.
    EXPECT_NE(*c.own_global, nullptr);
    // Catches a writer that stores its stream in the wrong global, or in both.
    EXPECT_EQ(*c.other_global, nullptr);
}

TEST_P(DumpFileInit, LengthWordIsLittleEndian) {
    // Parentheses choose the count-and-value constructor: 258 bytes of 0x5A. The length 0x0102 has
    // two different low bytes, so the expected word 02 01 00 00 would not match a big-endian one.
    const Bytes data(0x0102, 0x5A);
    const std::string file = path("init.bin");
    Block block(data);
    EXPECT_EQ(GetParam().write(file.c_str(), static_cast<uint32_t>(data.size()), block.data()), 0);
    EXPECT_EQ(contents(file), concat({0x02, 0x01, 0x00, 0x00}, data));
}

TEST_P(DumpFileInit, SecondInitLeavesOnlyItsOwnBlock) {
    const std::string file = path("init.bin");
    Block first(kSix);
    // Shorter than the first block on purpose. If the second call did not empty the file, the old
    // ten bytes would show through behind the new six.
    Block second({0xAA, 0xBB});
    GetParam().write(file.c_str(), 6, first.data());
    EXPECT_EQ(GetParam().write(file.c_str(), 2, second.data()), 0);
    EXPECT_EQ(contents(file), (Bytes{0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB}));
}

TEST_P(DumpFileInit, EmptyBlockWritesOnlyTheLengthWordAndIgnoresANullPointer) {
    const std::string file = path("init.bin");
    // The null pointer goes with length 0, so the writer has to get by without reading the block.
    EXPECT_EQ(GetParam().write(file.c_str(), 0, nullptr), 0);
    EXPECT_EQ(contents(file), (Bytes{0x00, 0x00, 0x00, 0x00}));
}

TEST_P(DumpFileInit, UnopenableFileStillLogsAndLeavesTheGlobalNull) {
    const InitCase& c = GetParam();
    const std::string file = path("missing-dir/init.bin");
    // The global starts out non-null, so finding null afterwards proves that the writer stored the
    // failed open's result rather than leaving the global untouched.
    int sentinel = 0;
    *c.own_global = &sentinel;
    Block block(kSix);
    LogCapture capture;
    EXPECT_EQ(c.write(file.c_str(), 6, block.data()), 0);
    // The line is expected even though the open fails, so logging must not depend on the stream.
    EXPECT_THAT(capture.texts(), ElementsAre(line_for(c, file)));
    EXPECT_EQ(*c.own_global, nullptr);
    // The writer must not create the missing parent directory to make the open succeed.
    EXPECT_FALSE(fs::exists(path("missing-dir")));
}

// The generator turns each row's name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(DumpFileWriters, DumpFileInit, ::testing::ValuesIn(kInitWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The two append writers. Both leave their stream in g_pDumpAudioFrame.

using AppendWriter = int32_t (*)(const char*, uint32_t, uint32_t, const uint8_t*);

struct AppendCase {
    const char* name;
    AppendWriter write;
    uint32_t word;  // the frame word (Audio) or the unused word (Video)
    Bytes data;
    Bytes record;   // what the call appends
};

// Fills the block with its own index, cut to eight bits. For 258 bytes the values run from 0x00 to
// 0xFF and then start again with 0x00, 0x01, so a shifted or truncated block is noticed.
Bytes bytes_of_length(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// An audio record is the frame word, the length, then the data: word 7 with six bytes gives 07 00
// 00 00 06 00 00 00 and the block. A video record leaves the word out. The value 0xFFFFFFFF in a
// video row would be plain to see in the file if it were written after all.
const AppendCase kAppendCases[] = {
    {"AudioFrameWordThenLength", zubCALBody_Dump_Audio, 7, kSix,
     concat({0x07, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}, kSix)},
    {"AudioWordsAreLittleEndian", zubCALBody_Dump_Audio, 0x0A0B0C0Du, bytes_of_length(0x0102),
     concat({0x0D, 0x0C, 0x0B, 0x0A, 0x02, 0x01, 0x00, 0x00}, bytes_of_length(0x0102))},
    {"AudioEmptyBlockAppendsEightBytes", zubCALBody_Dump_Audio, 7, {},
     {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"VideoLengthOnly", zubCALBody_Dump_Video, 7, kSix, concat({0x06, 0x00, 0x00, 0x00}, kSix)},
    {"VideoLengthIsLittleEndian", zubCALBody_Dump_Video, 0xFFFFFFFFu, bytes_of_length(0x0102),
     concat({0x02, 0x01, 0x00, 0x00}, bytes_of_length(0x0102))},
    {"VideoEmptyBlockAppendsFourBytes", zubCALBody_Dump_Video, 7, {}, {0x00, 0x00, 0x00, 0x00}},
};

void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class DumpFileAppend : public DumpFileTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(DumpFileAppend, AppendsTheRecordAfterTheExistingBytes) {
    const AppendCase& c = GetParam();
    const std::string file = path("frames.bin");
    // Has the shape of an Init writer's output, a length word of 6 and six bytes, so the test
    // covers appending behind a header block.
    const Bytes existing = {0x06, 0x00, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    write_file(file, existing);
    int sentinel = 0;
    g_pDumpAudioFrame = &sentinel;
    Block block(c.data);
    LogCapture capture;
    // The length comes before the word in the argument list, but after it in an audio record.
    // Swapping the two here would still compile, as both are uint32_t.
    EXPECT_EQ(c.write(file.c_str(), static_cast<uint32_t>(c.data.size()), c.word, block.data()), 0);
    EXPECT_THAT(capture.texts(), IsEmpty());
    EXPECT_EQ(contents(file), concat(existing, c.record));
    // Both writers store their (closed) stream in the audio global.
    EXPECT_NE(g_pDumpAudioFrame, nullptr);
    EXPECT_NE(g_pDumpAudioFrame, &sentinel);
    EXPECT_EQ(g_pDumpVideoFrame, nullptr);
}

// No Init call comes first: appending to a path that does not exist must create the file, with no
// header in front of the record.
TEST_P(DumpFileAppend, MissingFileIsCreatedWithTheRecordAlone) {
    const AppendCase& c = GetParam();
    const std::string file = path("new.bin");
    Block block(c.data);
    EXPECT_EQ(c.write(file.c_str(), static_cast<uint32_t>(c.data.size()), c.word, block.data()), 0);
    EXPECT_EQ(contents(file), c.record);
}

TEST_P(DumpFileAppend, UnopenableFileLeavesTheAudioGlobalNullAndLogsNothing) {
    const AppendCase& c = GetParam();
    const std::string file = path("missing-dir/frames.bin");
    int sentinel = 0;
    g_pDumpAudioFrame = &sentinel;
    // Both globals get the sentinel, so the checks below can tell the one that is reset from the
    // one that is not touched.
    g_pDumpVideoFrame = &sentinel;
    Block block(c.data);
    LogCapture capture;
    EXPECT_EQ(c.write(file.c_str(), static_cast<uint32_t>(c.data.size()), c.word, block.data()), 0);
    EXPECT_THAT(capture.texts(), IsEmpty());
    EXPECT_EQ(g_pDumpAudioFrame, nullptr);
    // Holds for the video writer's rows too, since that writer reports its failed open through the
    // audio global.
    EXPECT_EQ(g_pDumpVideoFrame, &sentinel);
    EXPECT_FALSE(fs::exists(path("missing-dir")));
}

INSTANTIATE_TEST_SUITE_P(DumpFileWriters, DumpFileAppend, ::testing::ValuesIn(kAppendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A dump as a host writes one: the header block, then frames appended.
TEST_F(DumpFileTest, InitThenAppendsBuildOneFile) {
    const std::string file = path("audio.bin");
    Block header({0x11, 0x22});
    Block frame(kSix);
    zubCALBody_Dump_AudioInit(file.c_str(), 2, header.data());
    zubCALBody_Dump_Audio(file.c_str(), 6, 1, frame.data());
    zubCALBody_Dump_Audio(file.c_str(), 6, 2, frame.data());
    // Expected size is 34 bytes: a 6-byte header block, then two 14-byte records whose frame words
    // are 1 and 2. The header carries a length but no frame word.
    const Bytes expected = concat(concat({0x02, 0x00, 0x00, 0x00, 0x11, 0x22},
                                         concat({0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}, kSix)),
                                  concat({0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}, kSix));
    EXPECT_EQ(contents(file), expected);
}

// Counts this process's open descriptors through Linux's /proc. The iterator's own descriptor is
// counted as well, but it is there in both measurements, so comparing two results stays exact.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(DumpFileTest, NoWriterLeavesItsFileOpen) {
    Block block(kSix);
    // Measured after the block is set up, so that only the four writer calls lie between the two
    // counts. A single stream left open would raise the second one.
    const std::size_t before = open_descriptors();
    zubCALBody_Dump_AudioInit(path("a.bin").c_str(), 6, block.data());
    zubCALBody_Dump_VideoInit(path("v.bin").c_str(), 6, block.data());
    zubCALBody_Dump_Audio(path("a.bin").c_str(), 6, 1, block.data());
    zubCALBody_Dump_Video(path("v.bin").c_str(), 6, 1, block.data());
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
