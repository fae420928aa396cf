// Every entry slot of the body table, called the way a 32-bit host calls it:
// through a pointer of the slot's exact type from the header, every argument
// one word, the words the library does not read filled with garbage. On ARM
// that puts Dec's and Init's later words on the stack, as the host's calls do.
//
// Each test runs twice: against the objects linked into this program, and
// against the built shared library loaded with dlopen, as a host loads it.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"
#include "wrapzubpcmcalbody.h"

namespace {

using ::testing::ElementsAre;
using zub::test::GuardedBuffer;
using zub::test::LogCapture;

using LookupFunc = decltype(&getZubCAL_Wrap_Body);

// Values for the words the library must not read; each run uses one set.
struct Garbage {
    uint32_t a, b, c;
};
constexpr Garbage kGarbage[] = {{0xDEADBEEF, 0xFFFFFFFF, 0x80000000},
                                {0x00000001, 0x7FFFFFFF, 0xA5A5A5A5},
                                {0xFFFFFFFF, 0x00000000, 0x12345678}};

// The entry slots as the host indexes the table, and the names they export.
struct EntrySlot {
    int index;
    const char* name;
    void* linked;  // the entry point in this program
};
const EntrySlot kEntrySlots[] = {
    {2, "zubCALBody_Audio_PCM_Init", reinterpret_cast<void*>(&zubCALBody_Audio_PCM_Init)},
    {3, "zubCALBody_Audio_PCM_Deinit", reinterpret_cast<void*>(&zubCALBody_Audio_PCM_Deinit)},
    {5, "zubCALBody_Audio_PCM_Reset", reinterpret_cast<void*>(&zubCALBody_Audio_PCM_Reset)},
    {6, "zubCALBody_Audio_PCM_SetProperty",
     reinterpret_cast<void*>(&zubCALBody_Audio_PCM_SetProperty)},
    {9, "zubCALBody_Audio_PCM_GetInfo", reinterpret_cast<void*>(&zubCALBody_Audio_PCM_GetInfo)},
    {11, "zubCALBody_Audio_PCM_GetProperty",
     reinterpret_cast<void*>(&zubCALBody_Audio_PCM_GetProperty)},
    {12, "zubCALBody_Audio_PCM_Dec", reinterpret_cast<void*>(&zubCALBody_Audio_PCM_Dec)},
};

struct LibraryCase {
    const char* name;
    bool loaded;  // dlopen the built .so instead of using the linked objects
};
void PrintTo(const LibraryCase& library, std::ostream* out) { *out << library.name; }

class TableCalls : public ::testing::TestWithParam<LibraryCase> {
protected:
    void SetUp() override {
        if (GetParam().loaded) {
            library_ = dlopen(ZUB_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library_, nullptr) << dlerror();
            lookup_ = reinterpret_cast<LookupFunc>(dlsym(library_, "getZubCAL_Wrap_Body"));
            log_level_ = static_cast<int32_t*>(dlsym(library_, "g_nCALLogLevel"));
            ASSERT_NE(lookup_, nullptr);
            ASSERT_NE(log_level_, nullptr);
            // The loaded library has its own words, not this program's.
            ASSERT_NE(log_level_, &g_nCALLogLevel);
        } else {
            lookup_ = &getZubCAL_Wrap_Body;
            log_level_ = &g_nCALLogLevel;
        }
        saved_level_ = *log_level_;
        *log_level_ = -1;
        body_ = lookup_(ZUB_CODEC_PCM_20050200, ZUB_BODY_MODE1, ZUB_BODY_MODE2, ZUB_BODY_MODE3);
        ASSERT_NE(body_, nullptr);
    }

    void TearDown() override {
        if (log_level_ != nullptr) *log_level_ = saved_level_;
        if (library_ != nullptr) dlclose(library_);
    }

    void* entry_point(const EntrySlot& slot) const {
        return GetParam().loaded ? dlsym(library_, slot.name) : slot.linked;
    }

    // Init through slot 2 for 16-bit big-endian stereo, the unread words set
    // to `g`.
    PCMDecoderHandle* init(const Garbage& g) {
        uint8_t first[8] = {};
        uint32_t rate = 48000, bits = 16, samples = 0;
        int32_t channels = 2;
        PCMDecoderHandle* handle = nullptr;
        const zubCALBody_PCM_InitFunc init = body_->pfnInit;
        EXPECT_EQ(init(ZUB_CODEC_PCM_20050200, g.a, g.b, first, sizeof first, &rate, &channels,
                       &bits, &samples, g.c, &handle),
                  0);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(bits, 16u);
        EXPECT_EQ(samples, 2u);
        return handle;
    }

    void* library_ = nullptr;
    LookupFunc lookup_ = nullptr;
    int32_t* log_level_ = nullptr;
    int32_t saved_level_ = 0;
    ZubCALWrapBody* body_ = nullptr;
};

TEST_P(TableCalls, EntrySlotsHoldTheExportedEntryPoints) {
    for (const EntrySlot& slot : kEntrySlots) {
        SCOPED_TRACE(slot.name);
        uintptr_t word = 0;
        std::memcpy(&word, reinterpret_cast<const unsigned char*>(body_) + slot.index * sizeof word,
                    sizeof word);
        void* const expected = entry_point(slot);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(word, reinterpret_cast<uintptr_t>(expected));
    }
}

TEST_P(TableCalls, InitDecResetDeinitIgnoreTheUnreadWords) {
    // Four big-endian samples; the output is the same little-endian words
    // whatever the unread words hold.
    const std::vector<uint8_t> frame = {0x12, 0x34, 0xAB, 0xCD, 0x7F, 0xFF, 0x80, 0x00};
    const std::vector<uint8_t> expected = {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x7F, 0x00, 0x80};
    for (const Garbage& g : kGarbage) {
        SCOPED_TRACE(::testing::Message() << std::hex << g.a << " " << g.b << " " << g.c);
        PCMDecoderHandle* handle = init(g);
        ASSERT_NE(handle, nullptr);

        // Dec's nine words; the output buffer ends at a guard page.
        const zubCALBody_PCM_DecFunc dec = body_->pfnDec;
        GuardedBuffer source(frame);
        GuardedBuffer dest(expected.size(), 0xEE);
        uint32_t size = static_cast<uint32_t>(dest.size());
        uint32_t result = g.a;
        EXPECT_EQ(dec(source.data(), static_cast<uint32_t>(source.size()), dest.data(), &size, g.a,
                      g.b, g.c, &result, handle),
                  0);
        EXPECT_EQ(result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
        EXPECT_EQ(size, expected.size());
        EXPECT_EQ(dest.bytes(), expected);

        handle->uPendingBytes = 0x1234;
        const zubCALBody_PCM_ResetFunc reset = body_->pfnReset;
        EXPECT_EQ(reset(handle), 0);
        EXPECT_EQ(handle->uPendingBytes, 0u);

        const zubCALBody_PCM_DeinitFunc deinit = body_->pfnDeinit;
        EXPECT_EQ(deinit(handle), 0);
    }
}

TEST_P(TableCalls, PropertySlotsAnswerWithoutAnInstance) {
    const zubCALBody_GetPropertyFunc get = body_->pfnGetProperty;
    const zubCALBody_SetPropertyFunc set = body_->pfnSetProperty;
    uint32_t value = 0xEEEEEEEE;
    EXPECT_EQ(get(1, &value), 0);
    EXPECT_EQ(value, 3u);
    value = 0xEEEEEEEE;
    EXPECT_EQ(get(0xDEADBEEF, &value), 0);
    EXPECT_EQ(value, 0u);
    for (const Garbage& g : kGarbage) EXPECT_EQ(set(g.a, g.b), 0);
}

TEST_P(TableCalls, GetInfoReadsNoArgumentAndLogsWhateverTheLevel) {
    // Garbage in all three words: any read of the pointers would fault.
    const zubCALBody_PCM_GetInfoFunc get_info = body_->pfnGetInfo;
    LogCapture log;
    EXPECT_EQ(get_info(reinterpret_cast<PCMDecoderHandle*>(uintptr_t{0xDEADBEE0}), 0xDEADBEEF,
                       reinterpret_cast<uint32_t*>(uintptr_t{0xDEADBEE4})),
              0);
    EXPECT_THAT(log.texts(), ElementsAre("[CALBody, 2277] zubCALBody_Audio_PCM_GetInfo called!\n"));
}

TEST_P(TableCalls, DeinitOfNullLogsAndReturnsZero) {
    *log_level_ = 0;
    const zubCALBody_PCM_DeinitFunc deinit = body_->pfnDeinit;
    LogCapture log;
    EXPECT_EQ(deinit(nullptr), 0);
    EXPECT_THAT(log.texts(), ElementsAre("PCM Decoder Handle is NULL.\n"));
}

INSTANTIATE_TEST_SUITE_P(Libraries, TableCalls,
                         ::testing::Values(LibraryCase{"linked", false},
                                           LibraryCase{"loaded", true}),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
