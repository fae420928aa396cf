// The lookup of the body table and its contents.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "wrapzubpcmcalbody.h"

namespace {

// From 0x20050400 on, each type is paired with one that is higher by 1. The refusal test tries
// 0x20050402, just past such a pair.
constexpr uint32_t kAccepted[] = {0x20050100, 0x20050200, 0x20050300, 0x20050400, 0x20050401,
                                  0x20050500, 0x20050501, 0x20050600, 0x20050601, 0x20050700,
                                  0x20050701, 0x20050800, 0x20050801};

// Passes the mode numbers 1, 4, 1, so only the codec decides the outcome. A call can fill or empty
// the one global table, so each test makes its own lookup before it relies on the contents.
ZubCALWrapBody* lookup(uint32_t codec) { return getZubCAL_Wrap_Body(codec, 1, 4, 1); }

// Compares the whole object, so a single word left in any slot makes this false.
bool table_is_zero() {
    static const ZubCALWrapBody zero{};
    return std::memcmp(&g_zubWrapCalBody, &zero, sizeof zero) == 0;
}

// Slot `index` of the table as the host reads it: the pointer-sized word at
// that position, copied out rather than read through a pointer of another type.
uintptr_t slot_word(const ZubCALWrapBody* body, int index) {
    uintptr_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(body) + index * sizeof(uintptr_t), sizeof word);
    return word;
}

TEST(BodyLookup, EveryAcceptedCodecGetsTheSameFilledTable) {
    ASSERT_NE(lookup(0x20050100), nullptr);
    ZubCALWrapBody first;
    // Takes a copy because every lookup returns the same global; comparing through the returned
    // pointer would compare the table with itself.
    std::memcpy(&first, &g_zubWrapCalBody, sizeof first);
    for (uint32_t codec : kAccepted) {
        EXPECT_EQ(lookup(codec), &g_zubWrapCalBody) << std::hex << codec;
        EXPECT_EQ(std::memcmp(&first, &g_zubWrapCalBody, sizeof first), 0) << std::hex << codec;
    }
}

TEST(BodyLookup, SlotsHoldTheEntryPointsInOrder) {
    const ZubCALWrapBody* body = lookup(0x20050401);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->pfnInit, &zubCALBody_Audio_PCM_Init);
    EXPECT_EQ(body->pfnDeinit, &zubCALBody_Audio_PCM_Deinit);
    EXPECT_EQ(body->pfnReset, &zubCALBody_Audio_PCM_Reset);
    EXPECT_EQ(body->pfnSetProperty, &zubCALBody_Audio_PCM_SetProperty);
    EXPECT_EQ(body->pfnGetInfo, &zubCALBody_Audio_PCM_GetInfo);
    EXPECT_EQ(body->pfnGetProperty, &zubCALBody_Audio_PCM_GetProperty);
    EXPECT_EQ(body->pfnDec, &zubCALBody_Audio_PCM_Dec);
    // Slot positions as the host indexes them: Init at 2, Dec at 12.
    EXPECT_EQ(slot_word(body, 2), reinterpret_cast<uintptr_t>(&zubCALBody_Audio_PCM_Init));
    EXPECT_EQ(slot_word(body, 12), reinterpret_cast<uintptr_t>(&zubCALBody_Audio_PCM_Dec));
    EXPECT_EQ(sizeof(ZubCALWrapBody), 13 * sizeof(uintptr_t));
}

TEST(BodyLookup, FixedWordsAreSixDifferentNonZeroConstantsThatAreNoEntryPoints) {
    const ZubCALWrapBody* body = lookup(0x20050100);
    ASSERT_NE(body, nullptr);
    const uintptr_t fixed[] = {body->uFixedWordA, body->uFixedWordB, body->uFixedWordC,
                               body->uFixedWordD, body->uFixedWordE, body->uFixedWordF};
    // The set drops duplicates, so a size of 6 means that all six words differ.
    const std::set<uintptr_t> distinct(std::begin(fixed), std::end(fixed));
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(distinct.count(0), 0u);
    // These are the seven entry slots; the fixed words sit in the other six, 0, 1, 4, 7, 8 and 10.
    for (int entry : {2, 3, 5, 6, 9, 11, 12}) EXPECT_EQ(distinct.count(slot_word(body, entry)), 0u);
    // The same words on every lookup.
    const uintptr_t word_a = body->uFixedWordA;
    // word_a was copied out first, since body points at the very table this lookup may write
    // again.
    lookup(0x20050801);
    EXPECT_EQ(g_zubWrapCalBody.uFixedWordA, word_a);
}

TEST(BodyLookup, WrongModeNumbersReturnNullAndLeaveTheTableAsItWas) {
    ASSERT_NE(lookup(0x20050100), nullptr);
    struct Modes {
        uint32_t m1, m2, m3;
    };
    // The first three cases each change one number of the accepted 1, 4, 1, so each mode is shown
    // to count by itself.
    for (const Modes m : {Modes{1, 4, 2}, Modes{2, 4, 1}, Modes{1, 3, 1}, Modes{0, 0, 0}}) {
        EXPECT_EQ(getZubCAL_Wrap_Body(0x20050100, m.m1, m.m2, m.m3), nullptr);
        // The slot still holds what the lookup at the top of the test put there.
        EXPECT_EQ(g_zubWrapCalBody.pfnDec, &zubCALBody_Audio_PCM_Dec);
    }
    // Even a refused codec with wrong modes changes nothing.
    EXPECT_EQ(getZubCAL_Wrap_Body(0x20210100, 1, 4, 2), nullptr);
    // With the modes 1, 4, 1 this codec would have emptied the table, so finding it filled shows
    // that wrong modes take precedence over a refused codec.
    EXPECT_FALSE(table_is_zero());
}

TEST(BodyLookup, RefusedCodecReturnsNullAndEmptiesTheTable) {
    // Includes near misses: 0x20050000 lies below the first accepted type, and the last value is
    // an accepted type with the top bit set, which a lookup that ignored that bit would let
    // through.
    for (uint32_t codec : {0x20210100u, 0x20050402u, 0x20050901u, 0x20050000u, 0u, 0xFFFFFFFFu,
                           0x20050100u | 0x80000000u}) {
        // Fills the table again for each codec; otherwise the zeros left by the previous round
        // would satisfy the check below.
        ASSERT_NE(lookup(0x20050100), nullptr);
        EXPECT_EQ(lookup(codec), nullptr) << std::hex << codec;
        EXPECT_TRUE(table_is_zero()) << std::hex << codec;
    }
}

}  // namespace
