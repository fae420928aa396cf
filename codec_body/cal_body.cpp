// The C face of the library: every exported codec-body entry point. Each one
// reads the host's raw words, calls the typed code, and writes the results back.
#include <cstdint>

#include "codec_body/decode_call.h"
#include "codec_body/instance.h"
#include "codec_body/properties.h"
#include "pcm_engine/codec_rules.h"
#include "services/log.h"
#include "wrapzubpcmcalbody.h"

namespace {

// The table's fixed words: six different non-zero constants that no
// operation reads ("ZUBA" to "ZUBF").
constexpr std::uintptr_t kFixedWords[6] = {0x5A554241, 0x5A554242, 0x5A554243,
                                            0x5A554244, 0x5A554245, 0x5A554246};

// Line numbers that the Reset and GetInfo lines have always carried.
constexpr int kResetLineTag = 2267;
constexpr int kGetInfoLineTag = 2277;

}  // namespace

extern "C" {

// One table serves the whole process: getZubCAL_Wrap_Body returns its address, so a later call
// rewrites what earlier callers still point to.
ZUB_API ZubCALWrapBody g_zubWrapCalBody = {};
ZUB_API void* g_pY = nullptr;
ZUB_API void* g_pU = nullptr;
ZUB_API void* g_pV = nullptr;

ZUB_API ZubCALWrapBody* getZubCAL_Wrap_Body(uint32_t uCodecObjectType, uint32_t uMode1,
                                            uint32_t uMode2, uint32_t uMode3) {
    // A mode mismatch returns before the table is touched, so a table handed out earlier keeps its
    // entries.
    if (uMode1 != ZUB_BODY_MODE1 || uMode2 != ZUB_BODY_MODE2 || uMode3 != ZUB_BODY_MODE3) {
        return nullptr;
    }
    // Clearing comes before the codec check, so a refused codec leaves null entries in the table,
    // also for hosts that hold its address from an earlier call.
    g_zubWrapCalBody = ZubCALWrapBody{};
    if (!zub::rules::is_accepted_codec(uCodecObjectType)) return nullptr;
    // The entries are positional and must follow the field order of ZubCALWrapBody; the fixed
    // words hold the slots between the functions.
    g_zubWrapCalBody = ZubCALWrapBody{
        kFixedWords[0],
        kFixedWords[1],
        zubCALBody_Audio_PCM_Init,
        zubCALBody_Audio_PCM_Deinit,
        kFixedWords[2],
        zubCALBody_Audio_PCM_Reset,
        zubCALBody_Audio_PCM_SetProperty,
        kFixedWords[3],
        kFixedWords[4],
        zubCALBody_Audio_PCM_GetInfo,
        kFixedWords[5],
        zubCALBody_Audio_PCM_GetProperty,
        zubCALBody_Audio_PCM_Dec,
    };
    return &g_zubWrapCalBody;
}

ZUB_API int32_t zubCALBody_Audio_PCM_Init(uint32_t uCodecObjectType, uint32_t /*uReserved1*/,
                                          uint32_t /*uReserved2*/, uint8_t* pFrame,
                                          int32_t iFrameLen, uint32_t* puSamplingRate,
                                          int32_t* piNumOfChannels, uint32_t* puBitsPerSample,
                                          uint32_t* puSamplesPerChannel, uint32_t /*uReserved3*/,
                                          PCMDecoderHandle** ppHandle) {
    // All five pointers are checked before any is used, because the rate, channel and bits words
    // are inputs as well as outputs. pFrame is not checked here; create_instance() refuses a null
    // frame only for HDMV LPCM.
    if (puSamplingRate == nullptr || piNumOfChannels == nullptr || puBitsPerSample == nullptr ||
        puSamplesPerChannel == nullptr || ppHandle == nullptr) {
        return -1;
    }
    const zub::body::InitOutcome outcome = zub::body::create_instance(
        {uCodecObjectType, pFrame, iFrameLen, *puSamplingRate, *piNumOfChannels, *puBitsPerSample});
    // Only the words that create_instance() set are written, and this happens on failure too: a
    // refused HDMV rate code still changes the channel and rate words, while the bits word stays
    // as the host passed it.
    if (outcome.sampling_rate) *puSamplingRate = *outcome.sampling_rate;
    if (outcome.channels) *piNumOfChannels = *outcome.channels;
    if (outcome.bits_per_sample) *puBitsPerSample = *outcome.bits_per_sample;
    if (outcome.samples_per_channel) *puSamplesPerChannel = *outcome.samples_per_channel;
    // After an allocation failure this stores null; after any other failure the host's pointer
    // keeps its old value, so callers must go by the status.
    if (outcome.handle) *ppHandle = *outcome.handle;
    return outcome.status;
}

// Returns 0 for a null handle too, which is only logged. A released handle must not be passed to
// any entry point again.
ZUB_API int32_t zubCALBody_Audio_PCM_Deinit(PCMDecoderHandle* hHandle) {
    if (!zub::body::destroy_instance(hHandle)) zub::log::debug("PCM Decoder Handle is NULL.\n");
    return 0;
}

ZUB_API int32_t zubCALBody_Audio_PCM_Reset(PCMDecoderHandle* hHandle) {
    if (hHandle == nullptr) {
        zub::log::debug("PCM Decoder Handle is NULL.\n");
        return 0;
    }
    // Only the pending byte count is dropped. The output mode, a waiting skip request and the
    // stream format from Init all survive a reset.
    hHandle->uPendingBytes = 0;
    zub::log::debug("[zubCALBody_Audio_PCM_Reset %d] zubCALBody_Audio_PCM_Reset() %d\n",
                    kResetLineTag, static_cast<int>(hHandle->bWideOutput));
    return 0;
}

// Reads no argument and leaves puInfo unwritten, so a host must not expect a value there despite
// the 0 status.
ZUB_API int32_t zubCALBody_Audio_PCM_GetInfo(PCMDecoderHandle* /*hHandle*/, uint32_t /*uInfoId*/,
                                             uint32_t* /*puInfo*/) {
    zubCAL_DebugLogPrintf("[CALBody, %d] zubCALBody_Audio_PCM_GetInfo called!\n", kGetInfoLineTag);
    return 0;
}

ZUB_API int32_t zubCALBody_Audio_PCM_Dec(uint8_t* pSource, uint32_t iSourceLen, uint8_t* pDest,
                                         uint32_t* piOutputSize, uint32_t /*uReserved1*/,
                                         uint32_t /*uReserved2*/, uint32_t /*uReserved3*/,
                                         uint32_t* puDecodeResult, PCMDecoderHandle* hHandle) {
    // A null handle gives status 1 and leaves both the result word and the size word as they were.
    if (hHandle == nullptr) return 1;
    // Every outcome writes the whole result word (0 where no bit is set), so
    // the word needs no clearing first.
    const uint32_t capacity = piOutputSize != nullptr ? *piOutputSize : 0;
    // The size word is the buffer's capacity on entry and the outcome's size on return; without
    // one the capacity counts as 0. decode_instance() also updates the handle's skip flag and
    // pending bytes.
    const zub::pcm::DecodeOutcome outcome =
        zub::body::decode_instance(*hHandle, {pSource, iSourceLen}, {pDest, capacity});
    if (puDecodeResult != nullptr) *puDecodeResult = outcome.result;
    if (piOutputSize != nullptr) *piOutputSize = outcome.size;
    return outcome.status;
}

ZUB_API int32_t zubCALBody_Audio_PCM_SetOutputMode(PCMDecoderHandle* hHandle, uint32_t bWideOutput,
                                                   uint32_t uChannelMode) {
    // Both words are stored as given, with no range check. They apply from the next decode call,
    // since decode_job() reads them from the handle each time.
    if (hHandle == nullptr) return -1;
    hHandle->bWideOutput = bWideOutput;
    hHandle->uChannelMode = uChannelMode;
    return 0;
}

ZUB_API int32_t zubCALBody_Audio_PCM_SkipNextFrame(PCMDecoderHandle* hHandle) {
    if (hHandle == nullptr) return -1;
    // A flag, not a counter: two requests before one decode call still skip a single frame.
    // decode_instance() clears it once a call has answered with DEC_RESULT_SKIPPED.
    hHandle->bSkipDecodeOnce = 1;
    return 0;
}

ZUB_API int32_t zubCALBody_Audio_PCM_GetProperty(uint32_t uPropertyId, uint32_t* puValue) {
    // An unlisted id still returns status 0 and stores 0, so the status cannot tell the two apart.
    // Id 48 gives 0 here but 1 from the audio table below.
    if (puValue != nullptr) *puValue = zub::body::property_answer(zub::body::kPcmProperties, uPropertyId);
    return 0;
}

ZUB_API int32_t zubCALBody_Audio_GetProperty(uint32_t uPropertyId, uint32_t* puValue) {
    if (puValue != nullptr) *puValue = zub::body::property_answer(zub::body::kAudioProperties, uPropertyId);
    return 0;
}

ZUB_API int32_t zubCALBody_Video_GetProperty(uint32_t uPropertyId, uint32_t* puValue) {
    // The video table has its own ids: 52 gives 66, while 35, known to both audio tables, gives 0.
    if (puValue != nullptr) *puValue = zub::body::property_answer(zub::body::kVideoProperties, uPropertyId);
    return 0;
}

// There is no table for text, so each id is answered with 0.
ZUB_API int32_t zubCALBody_Text_GetProperty(uint32_t /*uPropertyId*/, uint32_t* puValue) {
    if (puValue != nullptr) *puValue = 0;
    return 0;
}

// Accepts and ignores any id and value; a later GetProperty call answers as before, because the
// answers are constants.
ZUB_API int32_t zubCALBody_Audio_PCM_SetProperty(uint32_t /*uPropertyId*/, uint32_t /*uValue*/) {
    return 0;
}
ZUB_API int32_t zubCALBody_Audio_SetProperty(uint32_t /*uPropertyId*/, uint32_t /*uValue*/) {
    return 0;
}
ZUB_API int32_t zubCALBody_Video_SetProperty(uint32_t /*uPropertyId*/, uint32_t /*uValue*/) {
    return 0;
}

}  // extern "C"
