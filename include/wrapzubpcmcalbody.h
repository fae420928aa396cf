/*
 * wrapzubpcmcalbody.h - the C interface of libwrapzubpcmcalbody.
 *
 * A codec body for linear PCM audio. A host media framework loads the
 * library, asks getZubCAL_Wrap_Body() for the body table of a codec type,
 * creates a decoder instance with the table's Init entry from the first
 * frame, and hands it one frame at a time to the Dec entry. Each call turns
 * the frame into interleaved, signed, little-endian 16-bit samples (or 32-bit
 * full-scale words under bWideOutput) in the host's output buffer.
 *
 * Conventions
 *  - Every length, capacity, size and count is a byte or sample count held in
 *    a 32-bit word and computed in unsigned arithmetic; divisions truncate.
 *  - Nothing is thrown across this interface; results are status words.
 *  - On the 32-bit ARM target every word of the records below is 32 bits.
 *    On a 64-bit host, pointer-sized words (PCMDecoderHandle.pWorkBuffer,
 *    every slot of ZubCALWrapBody, g_pY/g_pU/g_pV and the dump-file words)
 *    widen to 64 bits; the 32-bit words stay 32 bits. pWorkBuffer stays at
 *    offset 24 on both; the handle grows from 40 to 48 bytes and the table
 *    from 52 to 104 bytes.
 *  - Calls on one decoder handle must not overlap; different handles are
 *    independent.
 */
#ifndef WRAPZUBPCMCALBODY_H
#define WRAPZUBPCMCALBODY_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZUB_BUILDING_LIBRARY) && defined(__GNUC__)
#define ZUB_API __attribute__((visibility("default")))
#else
#define ZUB_API
#endif

#if defined(__GNUC__)
#define ZUB_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define ZUB_PRINTF_LIKE(fmt_index, first_arg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Codec types: 32-bit ids chosen by the host.                              */
/* ------------------------------------------------------------------------ */

/* The thirteen ids that getZubCAL_Wrap_Body() accepts. How each is read
 * depends on uBitsPerSample (8, 16, 20, 24, 32 or 64); see README. */
#define ZUB_CODEC_PCM_20050100 0x20050100u /* little-endian, signed            */
#define ZUB_CODEC_PCM_20050200 0x20050200u /* 16-bit big-endian                */
#define ZUB_CODEC_PCM_20050300 0x20050300u /* 8-bit unsigned (offset 128)      */
#define ZUB_CODEC_PCM_20050400 0x20050400u /* binary32 float, little-endian    */
#define ZUB_CODEC_PCM_20050401 0x20050401u /* binary32 float, big-endian       */
#define ZUB_CODEC_PCM_20050500 0x20050500u /* binary64 float, little-endian    */
#define ZUB_CODEC_PCM_20050501 0x20050501u /* binary64 float, big-endian       */
#define ZUB_CODEC_PCM_20050600 0x20050600u /* little-endian, signed            */
#define ZUB_CODEC_PCM_20050601 0x20050601u /* 24-bit big-endian                */
#define ZUB_CODEC_PCM_20050700 0x20050700u /* 32-bit integer, little-endian    */
#define ZUB_CODEC_PCM_20050701 0x20050701u /* 32-bit integer, big-endian       */
#define ZUB_CODEC_PCM_20050800 0x20050800u /* little-endian, signed            */
#define ZUB_CODEC_PCM_20050801 0x20050801u /* 16-bit big-endian                */
/* HDMV (Blu-ray) LPCM: every frame starts with a 4-byte header; samples are
 * big-endian. Init and Dec handle it; the lookup refuses it, but any table
 * obtained for an accepted id serves it too. */
#define ZUB_CODEC_HDMV_LPCM 0x20210100u

/* Mode numbers that getZubCAL_Wrap_Body() requires. */
#define ZUB_BODY_MODE1 1u
#define ZUB_BODY_MODE2 4u
#define ZUB_BODY_MODE3 1u

/* ------------------------------------------------------------------------ */
/* Decode result word bits. Every Dec call with a handle writes the whole    */
/* word (0 when no bit is set); a call with a null handle leaves it as it   */
/* was.                                                                     */
/* ------------------------------------------------------------------------ */

#define DEC_RESULT_FAILED 0x1u         /* the frame's sample width has no converter   */
#define DEC_RESULT_OUTPUT_READY 0x2u   /* the frame held samples; output is in pDest  */
                                       /* (as much as fitted: see uPendingBytes)      */
#define DEC_RESULT_INPUT_CONSUMED 0x4u /* converted, found empty, or refused          */
#define DEC_RESULT_SKIPPED 0x8u        /* the call answered a skip request only       */

/* ------------------------------------------------------------------------ */
/* Channel-mode bits (PCMDecoderHandle.uChannelMode).                       */
/* ------------------------------------------------------------------------ */

/* With 16-bit output (32-bit output is always down-mixed to stereo):
 * SIX_CHANNELS: up to 4 input channels are down-mixed, 5 to 8 come out as six
 * channels (five gain a silent slot, seven and eight are folded), 9 or more
 * keep their own channels. */
#define CHANNEL_MODE_SIX_CHANNELS 0x2u
/* MULTICHANNEL: up to 2 input channels are down-mixed, 3 or more keep their
 * own channels (five become six). Any other non-zero word keeps every count's
 * own channels but five's. */
#define CHANNEL_MODE_MULTICHANNEL 0x20u

/* Size of the work buffer that Init allocates with each handle, in bytes. */
#define ZUB_PCM_WORK_BUFFER_BYTES 32768u

/* ------------------------------------------------------------------------ */
/* The decoder instance.                                                    */
/* ------------------------------------------------------------------------ */

/* One decoder instance. Init allocates and fills it; Deinit releases it.
 * The host may write the three settings words (bWideOutput, bSkipDecodeOnce,
 * uChannelMode) directly or through zubCALBody_Audio_PCM_SetOutputMode() and
 * zubCALBody_Audio_PCM_SkipNextFrame(). Every other word is the library's. */
typedef struct PCMDecoderHandle {
    uint32_t uCodecType;         /* codec type id given to Init                      */
    uint32_t uSamplingRate;      /* Hz                                               */
    uint32_t uNumOfChannels;     /* input channels, at least 1                       */
    uint32_t uBitsPerSample;     /* bits per input sample, at least 8                */
    uint32_t uSamplesPerChannel; /* samples per channel of the first frame           */
    uint32_t uPendingBytes;      /* output bytes that the last Dec call to convert   */
                                 /* samples did not deliver (0: it delivered all)    */
    void *pWorkBuffer;           /* ZUB_PCM_WORK_BUFFER_BYTES, zeroed; presence only */
    uint32_t bWideOutput;        /* non-zero: 32-bit output for inputs of >= 24 bits */
    uint32_t bSkipDecodeOnce;    /* non-zero: the next Dec call only reports a skip  */
    uint32_t uChannelMode;       /* CHANNEL_MODE_* bits; 0 = stereo down-mix         */
} PCMDecoderHandle;

/* ------------------------------------------------------------------------ */
/* Entry-point types, one per slot of the body table.                        */
/* ------------------------------------------------------------------------ */

/* Create a decoder instance from the first frame.
 *  uCodecObjectType  codec type id (any value; only ZUB_CODEC_HDMV_LPCM reads
 *                    the frame header)
 *  uReserved1/2/3    not read
 *  pFrame            first frame; read only for HDMV LPCM (header bytes 2, 3),
 *                    may be null for other types
 *  iFrameLen         first frame length in bytes
 *  puSamplingRate    in: Hz (non-HDMV); out: Hz from the header (HDMV)
 *  piNumOfChannels   in: input channels (non-HDMV); out: 2 on success
 *  puBitsPerSample   in: bits per sample (non-HDMV); 0 means 16 (and 16 is
 *                    written back even when Init then fails), 1..7 count
 *                    bytes; out: 16 on success
 *  puSamplesPerChannel out: samples per channel of the first frame
 *  ppHandle          out: the new handle; null after an allocation failure,
 *                    untouched after any other failure
 * For HDMV LPCM the header's fields (channels, rate, bits) are written in
 * that order up to the first refused one, which is written too (a refused
 * rate code as the rate word, a refused bits code as 0); a null frame or one
 * shorter than its header writes none.
 * Returns 0 when the instance was created, -1 when not (nothing stays
 * allocated; a null word pointer: nothing is written). */
typedef int32_t (*zubCALBody_PCM_InitFunc)(uint32_t uCodecObjectType, uint32_t uReserved1,
                                           uint32_t uReserved2, uint8_t *pFrame, int32_t iFrameLen,
                                           uint32_t *puSamplingRate, int32_t *piNumOfChannels,
                                           uint32_t *puBitsPerSample, uint32_t *puSamplesPerChannel,
                                           uint32_t uReserved3, PCMDecoderHandle **ppHandle);

/* Release a handle and its work buffer. A null handle is logged. Returns 0. */
typedef int32_t (*zubCALBody_PCM_DeinitFunc)(PCMDecoderHandle *hHandle);

/* Forget the pending output bytes (uPendingBytes <- 0). Returns 0. */
typedef int32_t (*zubCALBody_PCM_ResetFunc)(PCMDecoderHandle *hHandle);

/* Logs one line whatever the log level; reads no argument. Returns 0. */
typedef int32_t (*zubCALBody_PCM_GetInfoFunc)(PCMDecoderHandle *hHandle, uint32_t uInfoId,
                                              uint32_t *puInfo);

/* Store the answer for uPropertyId (0 for an unlisted id) in *puValue.
 * Returns 0. No instance is needed. */
typedef int32_t (*zubCALBody_GetPropertyFunc)(uint32_t uPropertyId, uint32_t *puValue);

/* Reads no argument and changes nothing. Returns 0. */
typedef int32_t (*zubCALBody_SetPropertyFunc)(uint32_t uPropertyId, uint32_t uValue);

/* Decode one frame.
 *  pSource         the frame (HDMV header included), iSourceLen bytes,
 *                  readable and writable: byte swaps and the conversion of
 *                  32/64-bit input rewrite it in place
 *  pDest           output buffer
 *  piOutputSize    in: capacity of pDest in bytes (M); out: output bytes,
 *                  even and never above M, whenever the call decoded or
 *                  refused the frame (a skip, a -1 or a 1 leaves M as it
 *                  was). Nothing is written at or beyond pDest + M. May be
 *                  null: then M is 0 and the word is not written.
 *  uReserved1/2/3  not read
 *  puDecodeResult  DEC_RESULT_* bits; may be null (then not written)
 *  hHandle         the instance from Init; the source and destination
 *                  buffers must not overlap
 * A pending skip request is answered first, whatever the handle holds.
 * Returns 0 (the result word tells the outcome), 1 when the handle is null
 * (then nothing is written) or has no work buffer, -1 for 20-bit input under
 * a codec type other than ZUB_CODEC_HDMV_LPCM. */
typedef int32_t (*zubCALBody_PCM_DecFunc)(uint8_t *pSource, uint32_t iSourceLen, uint8_t *pDest,
                                          uint32_t *piOutputSize, uint32_t uReserved1,
                                          uint32_t uReserved2, uint32_t uReserved3,
                                          uint32_t *puDecodeResult, PCMDecoderHandle *hHandle);

/* The body table: 13 pointer-sized slots (52 bytes on the 32-bit target).
 * The fixed words are non-zero constants that no operation reads. */
typedef struct ZubCALWrapBody {
    uintptr_t uFixedWordA;                    /* slot 0  */
    uintptr_t uFixedWordB;                    /* slot 1  */
    zubCALBody_PCM_InitFunc pfnInit;          /* slot 2  */
    zubCALBody_PCM_DeinitFunc pfnDeinit;      /* slot 3  */
    uintptr_t uFixedWordC;                    /* slot 4  */
    zubCALBody_PCM_ResetFunc pfnReset;        /* slot 5  */
    zubCALBody_SetPropertyFunc pfnSetProperty; /* slot 6 */
    uintptr_t uFixedWordD;                    /* slot 7  */
    uintptr_t uFixedWordE;                    /* slot 8  */
    zubCALBody_PCM_GetInfoFunc pfnGetInfo;    /* slot 9  */
    uintptr_t uFixedWordF;                    /* slot 10 */
    zubCALBody_GetPropertyFunc pfnGetProperty; /* slot 11 */
    zubCALBody_PCM_DecFunc pfnDec;            /* slot 12 */
} ZubCALWrapBody;

/* ------------------------------------------------------------------------ */
/* Body lookup.                                                             */
/* ------------------------------------------------------------------------ */

/* The one process-wide table; zero at load. */
ZUB_API extern ZubCALWrapBody g_zubWrapCalBody;

/* Returns &g_zubWrapCalBody, filled, for one of the thirteen PCM codec types
 * and the mode numbers (1, 4, 1). Wrong mode numbers: null, the table is not
 * touched. A refused codec type (HDMV LPCM included): null, the table is left
 * all zero. Not thread-safe against readers of the table. */
ZUB_API ZubCALWrapBody *getZubCAL_Wrap_Body(uint32_t uCodecObjectType, uint32_t uMode1,
                                            uint32_t uMode2, uint32_t uMode3);

/* ------------------------------------------------------------------------ */
/* PCM decoder entry points, also reachable through the table.              */
/* ------------------------------------------------------------------------ */

ZUB_API int32_t zubCALBody_Audio_PCM_Init(uint32_t uCodecObjectType, uint32_t uReserved1,
                                          uint32_t uReserved2, uint8_t *pFrame, int32_t iFrameLen,
                                          uint32_t *puSamplingRate, int32_t *piNumOfChannels,
                                          uint32_t *puBitsPerSample, uint32_t *puSamplesPerChannel,
                                          uint32_t uReserved3, PCMDecoderHandle **ppHandle);
ZUB_API int32_t zubCALBody_Audio_PCM_Deinit(PCMDecoderHandle *hHandle);
/* A null handle is logged and ignored; returns 0. */
ZUB_API int32_t zubCALBody_Audio_PCM_Reset(PCMDecoderHandle *hHandle);
ZUB_API int32_t zubCALBody_Audio_PCM_GetInfo(PCMDecoderHandle *hHandle, uint32_t uInfoId,
                                             uint32_t *puInfo);
ZUB_API int32_t zubCALBody_Audio_PCM_Dec(uint8_t *pSource, uint32_t iSourceLen, uint8_t *pDest,
                                         uint32_t *piOutputSize, uint32_t uReserved1,
                                         uint32_t uReserved2, uint32_t uReserved3,
                                         uint32_t *puDecodeResult, PCMDecoderHandle *hHandle);
ZUB_API int32_t zubCALBody_Audio_PCM_GetProperty(uint32_t uPropertyId, uint32_t *puValue);
ZUB_API int32_t zubCALBody_Audio_PCM_SetProperty(uint32_t uPropertyId, uint32_t uValue);

/* Settings of an instance. bWideOutput non-zero asks for 32-bit output from
 * inputs of 24 bits or more; uChannelMode takes CHANNEL_MODE_* bits.
 * Returns 0, or -1 for a null handle. */
ZUB_API int32_t zubCALBody_Audio_PCM_SetOutputMode(PCMDecoderHandle *hHandle, uint32_t bWideOutput,
                                                   uint32_t uChannelMode);
/* The next Dec call on the handle only reports DEC_RESULT_SKIPPED.
 * Returns 0, or -1 for a null handle. */
ZUB_API int32_t zubCALBody_Audio_PCM_SkipNextFrame(PCMDecoderHandle *hHandle);

/* ------------------------------------------------------------------------ */
/* Generic property queries (in no table). Answers depend on the id only.    */
/* ------------------------------------------------------------------------ */

ZUB_API int32_t zubCALBody_Video_GetProperty(uint32_t uPropertyId, uint32_t *puValue);
ZUB_API int32_t zubCALBody_Video_SetProperty(uint32_t uPropertyId, uint32_t uValue);
ZUB_API int32_t zubCALBody_Audio_GetProperty(uint32_t uPropertyId, uint32_t *puValue);
ZUB_API int32_t zubCALBody_Audio_SetProperty(uint32_t uPropertyId, uint32_t uValue);
/* Answers 0 for every id; the id is not read. */
ZUB_API int32_t zubCALBody_Text_GetProperty(uint32_t uPropertyId, uint32_t *puValue);

/* ------------------------------------------------------------------------ */
/* Logging. Each line is cut to 510 characters and goes to the Android log   */
/* at priority 4 (info) under the tag "zubCalBody".                          */
/* ------------------------------------------------------------------------ */

/* Log level; 0 at load, set by the host. Negative silences the gated printers. */
ZUB_API extern int32_t g_nCALLogLevel;

/* Prints unless g_nCALLogLevel is negative. */
ZUB_API void zubCAL_DebugPrintf(const char *pFormat, ...) ZUB_PRINTF_LIKE(1, 2);
/* Prints whatever the log level. */
ZUB_API void zubCAL_DebugLogPrintf(const char *pFormat, ...) ZUB_PRINTF_LIKE(1, 2);
/* Prints unless g_nCALLogLevel is negative or below iLevel (both signed).
 * uCategory is not read. */
ZUB_API void zubCAL_TraceCat(uint32_t uCategory, int32_t iLevel, const char *pFormat, ...)
    ZUB_PRINTF_LIKE(3, 4);

/* ------------------------------------------------------------------------ */
/* Memory. Blocks come from the C library's heap; any of the free functions  */
/* gives back a block from any of the allocators.                            */
/* ------------------------------------------------------------------------ */

/* uSize bytes, or null (also for a size of 0, without calling malloc). */
ZUB_API void *zubCAL_MemAlloc(uint32_t uSize);
/* uCount * uSize zeroed bytes, or null. A zero count or size writes
 * "MemCalloc size is zero" to standard output and returns null. */
ZUB_API void *zubCAL_MemCalloc(uint32_t uCount, uint32_t uSize);
/* Null is ignored. */
ZUB_API void zubCAL_MemFree(void *pBlock);
/* Plain aliases of malloc, calloc and free. */
ZUB_API void *zub_malloc(size_t uSize);
ZUB_API void *zub_calloc(size_t uCount, size_t uSize);
ZUB_API void zub_free(void *pBlock);

/* ------------------------------------------------------------------------ */
/* Time and debugging aids.                                                 */
/* ------------------------------------------------------------------------ */

/* Milliseconds of the time of day, modulo 2^32. Holds still instead of going
 * back when the clock steps back by less than 100 seconds. */
ZUB_API uint32_t zubCAL_GetTickCount(void);
/* Sleeps uMilliseconds (times 1000 modulo 2^32 microseconds, so keep below
 * 4294967 ms). Returns 0 after the full time, -1 when ended early or failed. */
ZUB_API int32_t zubCAL_TaskSleep(uint32_t uMilliseconds);
/* Logs a hex dump of uSize readable bytes from pAddress, 16 bytes a row. */
ZUB_API void zubCAL_MemDump(const void *pAddress, uint32_t uSize);

/* Dump files, for debugging. Every call opens the file, writes and closes
 * it; every number is a little-endian 32-bit word. All return 0.
 *  *Init:  create or empty the file; write uLength, then the uLength bytes.
 *  Audio:  append uFrameWord, uLength, then the bytes.
 *  Video:  append uLength, then the bytes (uUnused is not read). */
ZUB_API int32_t zubCALBody_Dump_AudioInit(const char *pPath, uint32_t uLength, const uint8_t *pData);
ZUB_API int32_t zubCALBody_Dump_VideoInit(const char *pPath, uint32_t uLength, const uint8_t *pData);
ZUB_API int32_t zubCALBody_Dump_Audio(const char *pPath, uint32_t uLength, uint32_t uFrameWord,
                                      const uint8_t *pData);
ZUB_API int32_t zubCALBody_Dump_Video(const char *pPath, uint32_t uLength, uint32_t uUnused,
                                      const uint8_t *pData);

/* The stream handles the dump writers last opened (closed again before each
 * call returns: never use them). The video writer stores into the audio word. */
ZUB_API extern void *g_pDumpAudioFrame;
ZUB_API extern void *g_pDumpVideoFrame;

/* Three words that no code of the library reads or writes; zero at load. */
ZUB_API extern void *g_pY;
ZUB_API extern void *g_pU;
ZUB_API extern void *g_pV;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Pin the 32-bit layout of the exported records. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
#define ZUB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZUB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
ZUB_STATIC_ASSERT(sizeof(PCMDecoderHandle) == 40, "PCMDecoderHandle is ten 32-bit words");
ZUB_STATIC_ASSERT(offsetof(PCMDecoderHandle, pWorkBuffer) == 24, "pWorkBuffer is word 6");
ZUB_STATIC_ASSERT(sizeof(ZubCALWrapBody) == 52, "the body table is 13 32-bit slots");
ZUB_STATIC_ASSERT(offsetof(ZubCALWrapBody, pfnDec) == 48, "Dec is slot 12");
#undef ZUB_STATIC_ASSERT
#endif

#endif /* WRAPZUBPCMCALBODY_H */
