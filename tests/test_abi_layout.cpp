// The layout a host compiled against the header relies on, checked when the
// suite builds: the handle's ten words at their offsets, the table's 13 slots
// of the header's exact entry types, the exported data words' sizes, and
// every entry point taking and returning whole words. On the 32-bit ARM
// target every word is 4 bytes; on a 64-bit host the pointer-sized words
// widen as the header says.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "wrapzubpcmcalbody.h"

namespace {

constexpr std::size_t kPointer = sizeof(void*);
static_assert(kPointer == 4 || kPointer == 8, "a 32- or 64-bit target");
// The header pins the 32-bit layout under this test; it must hold exactly on
// the 32-bit targets, so its asserts run on the ARM build.
static_assert((UINTPTR_MAX == 0xFFFFFFFFu) == (kPointer == 4),
              "the header's 32-bit layout asserts are active on 32-bit targets only");

template <typename Member>
constexpr bool is_u32 = std::is_same_v<Member, uint32_t>;

// PCMDecoderHandle: six 32-bit words, the work buffer pointer at byte 24,
// then three 32-bit words.
static_assert(offsetof(PCMDecoderHandle, uCodecType) == 0);
static_assert(offsetof(PCMDecoderHandle, uSamplingRate) == 4);
static_assert(offsetof(PCMDecoderHandle, uNumOfChannels) == 8);
static_assert(offsetof(PCMDecoderHandle, uBitsPerSample) == 12);
static_assert(offsetof(PCMDecoderHandle, uSamplesPerChannel) == 16);
static_assert(offsetof(PCMDecoderHandle, uPendingBytes) == 20);
static_assert(offsetof(PCMDecoderHandle, pWorkBuffer) == 24);
static_assert(offsetof(PCMDecoderHandle, bWideOutput) == 24 + kPointer);
static_assert(offsetof(PCMDecoderHandle, bSkipDecodeOnce) == 28 + kPointer);
static_assert(offsetof(PCMDecoderHandle, uChannelMode) == 32 + kPointer);
static_assert(sizeof(PCMDecoderHandle) == (kPointer == 4 ? 40 : 48));
static_assert(is_u32<decltype(PCMDecoderHandle::uCodecType)> &&
              is_u32<decltype(PCMDecoderHandle::uSamplingRate)> &&
              is_u32<decltype(PCMDecoderHandle::uNumOfChannels)> &&
              is_u32<decltype(PCMDecoderHandle::uBitsPerSample)> &&
              is_u32<decltype(PCMDecoderHandle::uSamplesPerChannel)> &&
              is_u32<decltype(PCMDecoderHandle::uPendingBytes)> &&
              std::is_same_v<decltype(PCMDecoderHandle::pWorkBuffer), void*> &&
              is_u32<decltype(PCMDecoderHandle::bWideOutput)> &&
              is_u32<decltype(PCMDecoderHandle::bSkipDecodeOnce)> &&
              is_u32<decltype(PCMDecoderHandle::uChannelMode)>);

// ZubCALWrapBody: 13 machine words, each slot at index * word.
static_assert(sizeof(ZubCALWrapBody) == 13 * kPointer);
static_assert(offsetof(ZubCALWrapBody, uFixedWordA) == 0 * kPointer);
static_assert(offsetof(ZubCALWrapBody, uFixedWordB) == 1 * kPointer);
static_assert(offsetof(ZubCALWrapBody, pfnInit) == 2 * kPointer);
static_assert(offsetof(ZubCALWrapBody, pfnDeinit) == 3 * kPointer);
static_assert(offsetof(ZubCALWrapBody, uFixedWordC) == 4 * kPointer);
static_assert(offsetof(ZubCALWrapBody, pfnReset) == 5 * kPointer);
static_assert(offsetof(ZubCALWrapBody, pfnSetProperty) == 6 * kPointer);
static_assert(offsetof(ZubCALWrapBody, uFixedWordD) == 7 * kPointer);
static_assert(offsetof(ZubCALWrapBody, uFixedWordE) == 8 * kPointer);
static_assert(offsetof(ZubCALWrapBody, pfnGetInfo) == 9 * kPointer);
static_assert(offsetof(ZubCALWrapBody, uFixedWordF) == 10 * kPointer);
static_assert(offsetof(ZubCALWrapBody, pfnGetProperty) == 11 * kPointer);
static_assert(offsetof(ZubCALWrapBody, pfnDec) == 12 * kPointer);
static_assert(sizeof(zubCALBody_PCM_DecFunc) == kPointer && sizeof(uintptr_t) == kPointer);

// The exported entry points have exactly the slot types, so a host that
// calls through the table calls them with their own signatures.
static_assert(std::is_same_v<decltype(&zubCALBody_Audio_PCM_Init), zubCALBody_PCM_InitFunc>);
static_assert(std::is_same_v<decltype(&zubCALBody_Audio_PCM_Deinit), zubCALBody_PCM_DeinitFunc>);
static_assert(std::is_same_v<decltype(&zubCALBody_Audio_PCM_Reset), zubCALBody_PCM_ResetFunc>);
static_assert(std::is_same_v<decltype(&zubCALBody_Audio_PCM_GetInfo), zubCALBody_PCM_GetInfoFunc>);
static_assert(std::is_same_v<decltype(&zubCALBody_Audio_PCM_Dec), zubCALBody_PCM_DecFunc>);
static_assert(
    std::is_same_v<decltype(&zubCALBody_Audio_PCM_GetProperty), zubCALBody_GetPropertyFunc>);
static_assert(
    std::is_same_v<decltype(&zubCALBody_Audio_PCM_SetProperty), zubCALBody_SetPropertyFunc>);

// Every argument and result of a slot is one word: a 32-bit integer or a
// pointer, never a wider integer, a float or a record. On ARM each then
// travels in one core register or one stack word, as the host passes it.
template <typename T>
constexpr bool is_word = (std::is_integral_v<T> && sizeof(T) == 4) || std::is_pointer_v<T>;

template <typename Result, typename... Args>
constexpr bool takes_words(Result (*)(Args...)) {
    return is_word<Result> && (is_word<Args> && ...);
}
template <typename Func>
constexpr std::size_t arity = 0;
template <typename Result, typename... Args>
constexpr std::size_t arity<Result (*)(Args...)> = sizeof...(Args);

static_assert(takes_words(zubCALBody_PCM_InitFunc{}) && arity<zubCALBody_PCM_InitFunc> == 11);
static_assert(takes_words(zubCALBody_PCM_DeinitFunc{}) && arity<zubCALBody_PCM_DeinitFunc> == 1);
static_assert(takes_words(zubCALBody_PCM_ResetFunc{}) && arity<zubCALBody_PCM_ResetFunc> == 1);
static_assert(takes_words(zubCALBody_PCM_GetInfoFunc{}));
static_assert(takes_words(zubCALBody_GetPropertyFunc{}) && arity<zubCALBody_GetPropertyFunc> == 2);
static_assert(takes_words(zubCALBody_SetPropertyFunc{}) && arity<zubCALBody_SetPropertyFunc> == 2);
static_assert(takes_words(zubCALBody_PCM_DecFunc{}) && arity<zubCALBody_PCM_DecFunc> == 9);
static_assert(takes_words(&getZubCAL_Wrap_Body) && arity<decltype(&getZubCAL_Wrap_Body)> == 4);

// Exported data words: the table, a signed 32-bit log level, five pointers.
static_assert(std::is_same_v<decltype(g_zubWrapCalBody), ZubCALWrapBody>);
static_assert(std::is_same_v<decltype(g_nCALLogLevel), int32_t>);
static_assert(std::is_same_v<decltype(g_pDumpAudioFrame), void*> &&
              std::is_same_v<decltype(g_pDumpVideoFrame), void*> &&
              std::is_same_v<decltype(g_pY), void*> && std::is_same_v<decltype(g_pU), void*> &&
              std::is_same_v<decltype(g_pV), void*>);
static_assert(sizeof(g_nCALLogLevel) == 4 && sizeof(g_pY) == kPointer);

}  // namespace
