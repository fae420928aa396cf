// The printers: the level gate, the line cut at 510 characters, and the sink
// (priority 4, tag "zubCalBody").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/log_capture.h"
#include "wrapzubpcmcalbody.h"

namespace {

using ::testing::ElementsAre;
using zub::test::LogCapture;
using zub::test::ScopedLogLevel;

// Picks the print function under test, so one parameterized body and one loop can cover all three.
enum class Printer { Debug, DebugLog, TraceCat };

struct GateCase {
    int log_level;
    Printer printer;
    int trace_level;  // TraceCat only
    bool prints;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GateCase; a failing case then shows its fields instead of raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << "level " << c.log_level << ", printer " << static_cast<int>(c.printer) << ", trace level "
        << c.trace_level;
}

class PrinterGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(PrinterGate, PrintsOnlyWhereTheLevelAllows) {
    const GateCase& c = GetParam();
    ScopedLogLevel level(c.log_level);
    LogCapture capture;
    switch (c.printer) {
        case Printer::Debug: zubCAL_DebugPrintf("line %d\n", 7); break;
        case Printer::DebugLog: zubCAL_DebugLogPrintf("line %d\n", 7); break;
        // The category mask has every bit set here; the tests below pass 1 and 0 and expect output
        // too, so only the levels decide.
        case Printer::TraceCat: zubCAL_TraceCat(0xFFFFFFFFu, c.trace_level, "line %d\n", 7); break;
    }
    const auto texts = capture.texts();
    if (c.prints) {
        // ElementsAre with one matcher also fails on a second copy of the line, and the newline
        // must survive.
        EXPECT_THAT(texts, ElementsAre("line 7\n"));
    } else {
        EXPECT_TRUE(texts.empty());
    }
}

// Debug needs a level of 0 or more, while DebugLog prints even at -100. TraceCat needs a level of
// 0 or more and a trace level no higher than it: 3 at 3 prints, 4 at 3 does not. The pair -1 and
// -2 shows that a negative level silences it even when the trace level is lower.
INSTANTIATE_TEST_SUITE_P(
    Levels, PrinterGate,
    ::testing::Values(GateCase{0, Printer::Debug, 0, true}, GateCase{5, Printer::Debug, 0, true},
                      GateCase{-1, Printer::Debug, 0, false},
                      GateCase{-1, Printer::DebugLog, 0, true},
                      GateCase{-100, Printer::DebugLog, 0, true},
                      GateCase{0, Printer::TraceCat, 0, true},
                      GateCase{0, Printer::TraceCat, -5, true},
                      GateCase{0, Printer::TraceCat, 1, false},
                      GateCase{3, Printer::TraceCat, 3, true},
                      GateCase{3, Printer::TraceCat, 4, false},
                      GateCase{-1, Printer::TraceCat, -2, false},
                      GateCase{-1, Printer::TraceCat, 0, false}));

TEST(Printer, EveryLineGoesToTheSinkAtInfoUnderTheTag) {
    ScopedLogLevel level(0);
    LogCapture capture;
    zubCAL_DebugPrintf("a");
    zubCAL_DebugLogPrintf("b %s", "c");
    zubCAL_TraceCat(1, 0, "d");
    const auto lines = capture.finish();
    // Must be fatal, since lines[1] is read below.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.tag, "zubCalBody");
        EXPECT_EQ(line.priority, 4);
    }
    EXPECT_EQ(lines[1].text, "b c");
}

TEST(Printer, LongTextIsCutToItsFirst510Characters) {
    ScopedLogLevel level(0);
    std::string text;
    // The alphabet repeats every 26 characters, so keeping the last 510 would start at 'm' (90 %
    // 26 = 12) and fail the comparison.
    for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
    for (Printer printer : {Printer::Debug, Printer::DebugLog, Printer::TraceCat}) {
        // A new capture per printer keeps each check to a single line.
        LogCapture capture;
        if (printer == Printer::Debug) zubCAL_DebugPrintf("%s", text.c_str());
        if (printer == Printer::DebugLog) zubCAL_DebugLogPrintf("%s", text.c_str());
        if (printer == Printer::TraceCat) zubCAL_TraceCat(0, 0, "%s", text.c_str());
        EXPECT_THAT(capture.texts(), ElementsAre(text.substr(0, 510)));
    }
}

// The boundary case: a text exactly at the limit must lose nothing.
TEST(Printer, TextOf510CharactersPassesWhole) {
    ScopedLogLevel level(0);
    const std::string text(510, 'x');
    LogCapture capture;
    zubCAL_DebugPrintf("%s", text.c_str());
    EXPECT_THAT(capture.texts(), ElementsAre(text));
}

}  // namespace
