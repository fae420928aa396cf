// The property answers of the PCM body and of the generic bodies.
#include <gtest/gtest.h>

#include "wrapzubpcmcalbody.h"

namespace {

using GetProperty = int32_t (*)(uint32_t, uint32_t*);

// One query: the function to ask, the id, and the value it must store. The return value is not
// listed because it is 0 in every case.
struct PropertyCase {
    const char* name;
    GetProperty get;
    uint32_t id;
    uint32_t answer;
};

// Puts the case name in failure messages, where a function pointer and bare numbers would say
// little.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

class PropertyAnswers : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyAnswers, AnswerDependsOnTheIdAlone) {
    const PropertyCase& c = GetParam();
    uint32_t value = 0xDEADBEEF;  // a listed or unlisted id always overwrites it
    EXPECT_EQ(c.get(c.id, &value), 0);
    EXPECT_EQ(value, c.answer);
}

// The shared pointer type lets one table cover four functions, and a changed signature in the
// library stops the build here.
constexpr GetProperty kPcm = zubCALBody_Audio_PCM_GetProperty;
constexpr GetProperty kAudio = zubCALBody_Audio_GetProperty;
constexpr GetProperty kVideo = zubCALBody_Video_GetProperty;
constexpr GetProperty kText = zubCALBody_Text_GetProperty;

// The PCM and generic audio answers differ at id 48, 0 against 1. The video ids 50, 51 and 52 are
// neighbours with the answers 1, 0 and 66, so a range test in place of single ids would fail.
// 0x80000001 has the low bits of id 1 but must give 0 and not 3, which shows that the whole word
// is compared.
INSTANTIATE_TEST_SUITE_P(
    Tables, PropertyAnswers,
    ::testing::Values(
        PropertyCase{"pcm_1", kPcm, 1, 3}, PropertyCase{"pcm_2", kPcm, 2, 2},
        PropertyCase{"pcm_35", kPcm, 35, 2}, PropertyCase{"pcm_48", kPcm, 48, 0},
        PropertyCase{"pcm_0", kPcm, 0, 0}, PropertyCase{"pcm_high", kPcm, 0x80000001u, 0},
        PropertyCase{"audio_1", kAudio, 1, 3}, PropertyCase{"audio_2", kAudio, 2, 2},
        PropertyCase{"audio_35", kAudio, 35, 2}, PropertyCase{"audio_48", kAudio, 48, 1},
        PropertyCase{"audio_3", kAudio, 3, 0}, PropertyCase{"video_1", kVideo, 1, 1},
        PropertyCase{"video_33", kVideo, 33, 1}, PropertyCase{"video_49", kVideo, 49, 1},
        PropertyCase{"video_50", kVideo, 50, 1}, PropertyCase{"video_96", kVideo, 96, 1},
        PropertyCase{"video_99", kVideo, 99, 1}, PropertyCase{"video_2", kVideo, 2, 2},
        PropertyCase{"video_52", kVideo, 52, 66}, PropertyCase{"video_0", kVideo, 0, 0},
        PropertyCase{"video_3", kVideo, 3, 0}, PropertyCase{"video_51", kVideo, 51, 0},
        PropertyCase{"video_100", kVideo, 100, 0}, PropertyCase{"text_1", kText, 1, 0},
        PropertyCase{"text_52", kText, 52, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetProperty, ReturnsZeroAndChangesNoAnswer) {
    // The braced list compiles only if all three setters have the same type.
    for (auto set : {zubCALBody_Audio_PCM_SetProperty, zubCALBody_Audio_SetProperty,
                     zubCALBody_Video_SetProperty}) {
        // 99 and 0 differ from the known answers for ids 1 and 52, so a setter that stored its
        // value would be noticed by the queries below.
        EXPECT_EQ(set(1, 99), 0);
        EXPECT_EQ(set(52, 0), 0);
    }
    // One variable serves both queries: the second must replace the 3 left by the first with 66.
    uint32_t value = 0;
    zubCALBody_Audio_PCM_GetProperty(1, &value);
    EXPECT_EQ(value, 3u);
    zubCALBody_Video_GetProperty(52, &value);
    EXPECT_EQ(value, 66u);
}

}  // namespace
