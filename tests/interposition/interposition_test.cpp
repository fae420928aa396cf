// A host loads many codec bodies that export the same names. This test loads
// a decoy body that exports every name of this library's interface with
// RTLD_GLOBAL first, then the library with RTLD_LOCAL, as such a host would,
// and checks that the library still uses its own table, its own functions and
// its own data words: every slot of the table it returns, every call made
// through the table, and the calls from one exported function to another.
// Its own executable, so that no earlier load of the library in the same
// process has bound it before the decoy arrives.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wrapzubpcmcalbody.h"

namespace {

void* g_decoy = nullptr;
void* g_library = nullptr;

template <typename T>
T symbol(void* object, const char* name) {
    void* address = dlsym(object, name);
    EXPECT_NE(address, nullptr) << name << ": " << dlerror();
    T typed;
    static_assert(sizeof typed == sizeof address);
    std::memcpy(&typed, &address, sizeof typed);
    return typed;
}

// The start of the object file that holds `address`.
const void* object_base(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

class Interposition : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_decoy = dlopen(ZUB_DECOY_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(g_decoy, nullptr) << dlerror();
        g_library = dlopen(ZUB_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(g_library, nullptr) << dlerror();
    }

    void SetUp() override {
        ASSERT_NE(g_decoy, nullptr);
        ASSERT_NE(g_library, nullptr);
        decoy_calls_ = symbol<std::uint32_t*>(g_decoy, "zub_decoy_calls");
        *decoy_calls_ = 0;
        base_ = object_base(dlsym(g_library, "getZubCAL_Wrap_Body"));
        ASSERT_NE(base_, nullptr);
        ASSERT_NE(base_, object_base(decoy_calls_));
    }

    // The library's table, looked up through the library's own lookup.
    ZubCALWrapBody* body() {
        auto lookup = symbol<ZubCALWrapBody* (*)(uint32_t, uint32_t, uint32_t, uint32_t)>(g_library,
                                                                                           "getZubCAL_Wrap_Body");
        return lookup(ZUB_CODEC_PCM_20050100, ZUB_BODY_MODE1, ZUB_BODY_MODE2, ZUB_BODY_MODE3);
    }

    std::uint32_t* decoy_calls_ = nullptr;
    const void* base_ = nullptr;
};

struct Slot {
    const char* name;
    const void* address;
};

TEST_F(Interposition, TheTableAndEverySlotAreTheLibrarysOwn) {
    ZubCALWrapBody* table = body();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, dlsym(g_library, "g_zubWrapCalBody"));
    EXPECT_NE(static_cast<void*>(table), dlsym(g_decoy, "g_zubWrapCalBody"));
    EXPECT_EQ(object_base(table), base_);
    // The decoy's table is as the decoy left it: the lookup filled the library's.
    const auto* decoy_table = symbol<const ZubCALWrapBody*>(g_decoy, "g_zubWrapCalBody");
    EXPECT_EQ(decoy_table->uFixedWordA, 0x0DEC0u);
    EXPECT_EQ(decoy_table->pfnInit, nullptr);

    const Slot slots[] = {
        {"zubCALBody_Audio_PCM_Init", reinterpret_cast<const void*>(table->pfnInit)},
        {"zubCALBody_Audio_PCM_Deinit", reinterpret_cast<const void*>(table->pfnDeinit)},
        {"zubCALBody_Audio_PCM_Reset", reinterpret_cast<const void*>(table->pfnReset)},
        {"zubCALBody_Audio_PCM_SetProperty", reinterpret_cast<const void*>(table->pfnSetProperty)},
        {"zubCALBody_Audio_PCM_GetInfo", reinterpret_cast<const void*>(table->pfnGetInfo)},
        {"zubCALBody_Audio_PCM_GetProperty", reinterpret_cast<const void*>(table->pfnGetProperty)},
        {"zubCALBody_Audio_PCM_Dec", reinterpret_cast<const void*>(table->pfnDec)},
    };
    for (const Slot& slot : slots) {
        EXPECT_EQ(slot.address, dlsym(g_library, slot.name)) << slot.name;
        EXPECT_NE(slot.address, dlsym(g_decoy, slot.name)) << slot.name;
        EXPECT_EQ(object_base(slot.address), base_) << slot.name;
    }
    EXPECT_EQ(*decoy_calls_, 0u);
}

TEST_F(Interposition, CallsThroughTheTableAndBetweenExportedFunctionsStayInTheLibrary) {
    ZubCALWrapBody* table = body();
    ASSERT_NE(table, nullptr);
    // The library's log level, set through the library: its log functions
    // read their own word, not the decoy's.
    *symbol<int32_t*>(g_library, "g_nCALLogLevel") = -1;

    // One stereo 16-bit frame through every slot.
    std::vector<uint8_t> frame(64);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    uint32_t rate = 48000, bits = 16, samples = 0;
    int32_t channels = 2;
    PCMDecoderHandle* handle = nullptr;
    ASSERT_EQ(table->pfnInit(ZUB_CODEC_PCM_20050100, 0, 0, frame.data(), static_cast<int32_t>(frame.size()), &rate,
                             &channels, &bits, &samples, 0, &handle),
              0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(samples, 16u);
    auto set_mode = symbol<int32_t (*)(PCMDecoderHandle*, uint32_t, uint32_t)>(g_library,
                                                                                "zubCALBody_Audio_PCM_SetOutputMode");
    auto skip = symbol<int32_t (*)(PCMDecoderHandle*)>(g_library, "zubCALBody_Audio_PCM_SkipNextFrame");
    EXPECT_EQ(set_mode(handle, 0, 0), 0);
    std::vector<uint8_t> out(256, 0xAA);
    uint32_t size = static_cast<uint32_t>(out.size());
    uint32_t result = 0;
    EXPECT_EQ(table->pfnDec(frame.data(), static_cast<uint32_t>(frame.size()), out.data(), &size, 0, 0, 0, &result,
                            handle),
              0);
    EXPECT_EQ(result, static_cast<uint32_t>(DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED));
    EXPECT_EQ(size, frame.size());
    EXPECT_EQ(std::memcmp(out.data(), frame.data(), frame.size()), 0);
    EXPECT_EQ(skip(handle), 0);
    size = static_cast<uint32_t>(out.size());
    EXPECT_EQ(table->pfnDec(frame.data(), static_cast<uint32_t>(frame.size()), out.data(), &size, 0, 0, 0, &result,
                            handle),
              0);
    EXPECT_EQ(result, static_cast<uint32_t>(DEC_RESULT_SKIPPED));
    EXPECT_EQ(table->pfnReset(handle), 0);
    uint32_t info = 0, value = 0;
    EXPECT_EQ(table->pfnGetInfo(handle, 0, &info), 0);
    EXPECT_EQ(table->pfnGetProperty(0, &value), 0);
    EXPECT_EQ(table->pfnSetProperty(0, 0), 0);
    EXPECT_EQ(table->pfnDeinit(handle), 0);

    // The services, whose functions call one another (the allocation
    // functions share one heap, the log functions one level word).
    auto mem_alloc = symbol<void* (*)(uint32_t)>(g_library, "zubCAL_MemAlloc");
    auto mem_free = symbol<void (*)(void*)>(g_library, "zubCAL_MemFree");
    auto plain_calloc = symbol<void* (*)(size_t, size_t)>(g_library, "zub_calloc");
    auto plain_free = symbol<void (*)(void*)>(g_library, "zub_free");
    auto tick = symbol<uint32_t (*)()>(g_library, "zubCAL_GetTickCount");
    auto debug = symbol<void (*)(const char*, ...)>(g_library, "zubCAL_DebugPrintf");
    auto trace = symbol<void (*)(uint32_t, int32_t, const char*, ...)>(g_library, "zubCAL_TraceCat");
    void* block = mem_alloc(32);
    EXPECT_NE(block, nullptr);
    EXPECT_NE(block, decoy_calls_);
    mem_free(block);
    block = plain_calloc(4, 8);
    EXPECT_NE(block, nullptr);
    EXPECT_NE(block, decoy_calls_);
    plain_free(block);
    EXPECT_NE(tick(), 0x0DEC0u);
    debug("interposition test %d\n", 1);
    trace(0, 0, "interposition test %d\n", 2);

    EXPECT_EQ(*decoy_calls_, 0u) << "calls reached the decoy";
    EXPECT_EQ(*symbol<int32_t*>(g_decoy, "g_nCALLogLevel"), 0x0DEC0);
}

}  // namespace
