// The hex dump: a header, a separator, rows of 16 bytes with the address of
// each row's first byte, and a closing separator, all through the gated printer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"
#include "wrapzubpcmcalbody.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using zub::test::GuardedBuffer;
using zub::test::LogCapture;
using zub::test::ScopedLogLevel;

// 57 dashes are fewer than the 60 characters of a full row before its line break, so this width is
// a figure of its own and does not follow from the row length.
const std::string kSeparator(57, '-');

// Keeps the low 32 bits, since the dump shows eight hex digits whatever the pointer width:
// 0x7F0012345678 gives 0x12345678.
unsigned address_word(const void* address) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address));
}

std::string header_line(const void* address, int size) {
    char line[96];
    // At most 61 characters come out, with an 11-character negative size counted in, so the 96
    // bytes hold the line and its terminator.
    std::snprintf(line, sizeof line, "[zubSAL] Memory Dump - Addr : 0x%08X, Size : %d\n",
                  address_word(address), size);
    return line;
}

std::string row_line(unsigned row_address, const std::string& row_text) {
    char prefix[16];
    // Twelve characters and the terminator: "0x", eight digits and two blanks, within the 16
    // bytes.
    std::snprintf(prefix, sizeof prefix, "0x%08X  ", row_address);
    return prefix + row_text + "\n";
}

// The lines a dump of `size` bytes from `address` gives, for row texts `rows`.
std::vector<std::string> expected_lines(const void* address, int size,
                                        const std::vector<std::string>& rows) {
    std::vector<std::string> lines{header_line(address, size), kSeparator + "\n"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Unsigned arithmetic wraps at 32 bits, so adding to the shortened address gives the same
        // digits as shortening the full sum. From 0x1000, the third row (i = 2) is labelled
        // 0x1020.
        lines.push_back(row_line(address_word(address) + 16u * static_cast<unsigned>(i), rows[i]));
    }
    lines.push_back(kSeparator + "\n");
    return lines;
}

// 00..0F, A0..AF, FF: upper-case digits and leading zeros in every row.
std::vector<std::uint8_t> sample_bytes() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    // Byte 33 stands alone on a third row, so the longest sample ends in a partial row.
    bytes.push_back(0xFF);
    return bytes;
}

const std::string kRow00To0F = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
const std::string kRowA0ToAF = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF ";

// Row texts leave out the address, because the buffer's place is known only at run time;
// expected_lines() adds it. Each text keeps the blank after its last byte.
struct DumpCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> rows;
};

// Takes n up to 33, the sample's length; a larger n would make resize() append zero bytes instead
// of sample bytes.
std::vector<std::uint8_t> first(std::size_t n) {
    std::vector<std::uint8_t> bytes = sample_bytes();
    bytes.resize(n);
    return bytes;
}

// GoogleTest finds this by argument-dependent lookup and shows the case name in failure messages
// in place of the struct's contents.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class MemDumpLines : public ::testing::TestWithParam<DumpCase> {};

// The bytes end against a guard page, so a read past the range faults.
TEST_P(MemDumpLines, LogsTheExactLines) {
    const DumpCase& c = GetParam();
    GuardedBuffer buffer(c.bytes);
    const auto size = static_cast<std::uint32_t>(c.bytes.size());
    // The capture starts before the dump so that the header is caught as well.
    LogCapture capture;
    zubCAL_MemDump(buffer.data(), size);
    EXPECT_THAT(capture.texts(),
                ElementsAreArray(expected_lines(buffer.data(), static_cast<int>(size), c.rows)));
}

// The lengths sit around the row boundary: 16 bytes fill one row with no empty row after it, and
// 17 start a second one holding a single byte. An empty range still expects one row, with an
// address and no bytes. The lambda makes the case names part of the test names, so they must be
// unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    MemDumpLengths, MemDumpLines,
    ::testing::Values(DumpCase{"Empty", {}, {""}}, DumpCase{"OneByte", {0xAB}, {"AB "}},
                      DumpCase{"FiveBytes", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E}, {"0A 1B 2C 3D 4E "}},
                      DumpCase{"OneFullRow", first(16), {kRow00To0F}},
                      DumpCase{"OneByteIntoTheSecondRow", first(17), {kRow00To0F, "A0 "}},
                      DumpCase{"ThreeRows", first(33), {kRow00To0F, kRowA0ToAF, "FF "}}),
    [](const auto& info) { return std::string(info.param.name); });

// 48 is 16 bytes at three characters each, two digits and a blank; the last byte has its blank
// too.
TEST(MemDump, FullRowIsFortyEightCharacters) {
    ASSERT_EQ(kRow00To0F.size(), 48u);
    GuardedBuffer buffer(first(16));
    LogCapture capture;
    zubCAL_MemDump(buffer.data(), 16);
    const std::vector<std::string> texts = capture.texts();
    // Header, separator, row, separator. The check stops the test before texts[2], the row, is
    // indexed in a shorter list.
    ASSERT_EQ(texts.size(), 4u);
    // "0x" + 8 digits + 2 blanks + 48 row characters + line break.
    EXPECT_EQ(texts[2].size(), 2u + 8u + 2u + 48u + 1u);
}

// An empty range is never read, so any address will do.
TEST(MemDump, EmptyRangeShowsTheStartAddressOnItsOnlyRow) {
    // The address fits in 32 bits, so the expected lines can be written out as literals,
    // independent of the helpers above.
    const void* address = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x1234ABCDu));
    LogCapture capture;
    zubCAL_MemDump(address, 0);
    EXPECT_THAT(capture.texts(),
                ElementsAreArray({std::string("[zubSAL] Memory Dump - Addr : 0x1234ABCD, Size : 0\n"),
                                  kSeparator + "\n", std::string("0x1234ABCD  \n"), kSeparator + "\n"}));
}

// The parameter is the number of bytes dumped.
class MemDumpSilent : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MemDumpSilent, LogsNothingWhileTheLogLevelIsNegative) {
    // Declared first, so it is destroyed last and the level stays negative through the dump and
    // the check.
    ScopedLogLevel quiet(-1);
    GuardedBuffer buffer(first(GetParam()));
    LogCapture capture;
    zubCAL_MemDump(buffer.data(), static_cast<std::uint32_t>(GetParam()));
    EXPECT_THAT(capture.texts(), IsEmpty());
}

// No row bytes, part of one row, and three rows: the header, the separators and the rows must all
// stay silent.
INSTANTIATE_TEST_SUITE_P(MemDumpLengths, MemDumpSilent, ::testing::Values(0u, 5u, 33u));

}  // namespace
