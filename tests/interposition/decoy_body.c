/* A decoy codec body: exports every name of this library's interface, as
 * another codec body loaded into the same host does. Each function counts its
 * calls in zub_decoy_calls and returns a value this library never gives; the
 * data words keep values of their own. The interposition test loads it with
 * RTLD_GLOBAL before the real library. */
#include <stdint.h>

#include "wrapzubpcmcalbody.h"

/* The interposition test zeroes this through dlsym before each case and expects it to be 0 still
   at the end, so one stray call is enough to fail it. */
ZUB_API uint32_t zub_decoy_calls = 0;

/* The braces belong to the macro, so it can be a whole function body or a block nested after the
   unused-parameter casts. The value is nonzero, so a caller that expects 0 for success notices it
   too. */
#define DECOY_BODY { ++zub_decoy_calls; return 0x0DEC0; }
#define DECOY_VOID { ++zub_decoy_calls; }
/* The counter's address is a non-null pointer into this object, which the test compares with the
   blocks it gets. It did not come from a heap, so it must not reach a real free. */
#define DECOY_POINTER { ++zub_decoy_calls; return &zub_decoy_calls; }

/* The members not named here start as zero. The test checks that pfnInit is still null and
   uFixedWordA unchanged after the library's lookup, which shows that the lookup filled a different
   table. */
ZUB_API ZubCALWrapBody g_zubWrapCalBody = {.uFixedWordA = 0x0DEC0};
/* The test sets the library's word of this name to -1 and then expects this one to be unchanged. */
ZUB_API int32_t g_nCALLogLevel = 0x0DEC0;
ZUB_API void *g_pDumpAudioFrame = &zub_decoy_calls;
ZUB_API void *g_pDumpVideoFrame = &zub_decoy_calls;
ZUB_API void *g_pY = &zub_decoy_calls;
ZUB_API void *g_pU = &zub_decoy_calls;
ZUB_API void *g_pV = &zub_decoy_calls;

/* Counts by hand because its result is a table pointer, which none of the macros return. The
   arguments do not matter: it refuses no codec. */
ZUB_API ZubCALWrapBody *getZubCAL_Wrap_Body(uint32_t c, uint32_t m1, uint32_t m2, uint32_t m3) {
    (void)c, (void)m1, (void)m2, (void)m3;
    ++zub_decoy_calls;
    return &g_zubWrapCalBody;
}
/* Output pointers are left unwritten, so a caller's handle keeps the value it had before the call. */
ZUB_API int32_t zubCALBody_Audio_PCM_Init(uint32_t a, uint32_t b, uint32_t c, uint8_t *d, int32_t e,
                                          uint32_t *f, int32_t *g, uint32_t *h, uint32_t *i, uint32_t j,
                                          PCMDecoderHandle **k) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g, (void)h, (void)i, (void)j, (void)k;
    DECOY_BODY
}
ZUB_API int32_t zubCALBody_Audio_PCM_Deinit(PCMDecoderHandle *h) { (void)h; DECOY_BODY }
ZUB_API int32_t zubCALBody_Audio_PCM_Reset(PCMDecoderHandle *h) { (void)h; DECOY_BODY }
ZUB_API int32_t zubCALBody_Audio_PCM_GetInfo(PCMDecoderHandle *h, uint32_t i, uint32_t *p) {
    (void)h, (void)i, (void)p;
    DECOY_BODY
}
ZUB_API int32_t zubCALBody_Audio_PCM_Dec(uint8_t *a, uint32_t b, uint8_t *c, uint32_t *d, uint32_t e, uint32_t f,
                                         uint32_t g, uint32_t *h, PCMDecoderHandle *i) {
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g, (void)h, (void)i;
    DECOY_BODY
}
ZUB_API int32_t zubCALBody_Audio_PCM_SetOutputMode(PCMDecoderHandle *h, uint32_t w, uint32_t m) {
    (void)h, (void)w, (void)m;
    DECOY_BODY
}
ZUB_API int32_t zubCALBody_Audio_PCM_SkipNextFrame(PCMDecoderHandle *h) { (void)h; DECOY_BODY }

/* The function names exist only as macro arguments, so search for the bare name to find a
   definition. Each use expands to a complete function and takes no semicolon after it. */
#define DECOY_GET(name) \
    ZUB_API int32_t name(uint32_t id, uint32_t *value) { (void)id, (void)value; DECOY_BODY }
#define DECOY_SET(name) \
    ZUB_API int32_t name(uint32_t id, uint32_t value) { (void)id, (void)value; DECOY_BODY }
DECOY_GET(zubCALBody_Audio_PCM_GetProperty)
DECOY_SET(zubCALBody_Audio_PCM_SetProperty)
DECOY_GET(zubCALBody_Video_GetProperty)
DECOY_SET(zubCALBody_Video_SetProperty)
DECOY_GET(zubCALBody_Audio_GetProperty)
DECOY_SET(zubCALBody_Audio_SetProperty)
DECOY_GET(zubCALBody_Text_GetProperty)

#define DECOY_DUMP_INIT(name) \
    ZUB_API int32_t name(const char *p, uint32_t n, const uint8_t *d) { (void)p, (void)n, (void)d; DECOY_BODY }
#define DECOY_DUMP(name)                                                                      \
    ZUB_API int32_t name(const char *p, uint32_t n, uint32_t w, const uint8_t *d) {           \
        (void)p, (void)n, (void)w, (void)d;                                                   \
        DECOY_BODY                                                                            \
    }
DECOY_DUMP_INIT(zubCALBody_Dump_AudioInit)
DECOY_DUMP_INIT(zubCALBody_Dump_VideoInit)
DECOY_DUMP(zubCALBody_Dump_Audio)
DECOY_DUMP(zubCALBody_Dump_Video)

ZUB_API void zubCAL_DebugPrintf(const char *f, ...) { (void)f; DECOY_VOID }
/* The variable arguments are never read, so no va_list is needed and the format may be anything. */
ZUB_API void zubCAL_DebugLogPrintf(const char *f, ...) { (void)f; DECOY_VOID }
ZUB_API void zubCAL_TraceCat(uint32_t c, int32_t l, const char *f, ...) { (void)c, (void)l, (void)f; DECOY_VOID }
ZUB_API void *zubCAL_MemAlloc(uint32_t n) { (void)n; DECOY_POINTER }
ZUB_API void *zubCAL_MemCalloc(uint32_t c, uint32_t n) { (void)c, (void)n; DECOY_POINTER }
/* Leaves the block alone, so the counter's address handed out by the decoy allocators can come
   back here without harm. */
ZUB_API void zubCAL_MemFree(void *p) { (void)p; DECOY_VOID }
ZUB_API void *zub_malloc(size_t n) { (void)n; DECOY_POINTER }
ZUB_API void *zub_calloc(size_t c, size_t n) { (void)c, (void)n; DECOY_POINTER }
ZUB_API void zub_free(void *p) { (void)p; DECOY_VOID }
/* With no parameters to cast away, the macro's own braces form the function body. */
ZUB_API uint32_t zubCAL_GetTickCount(void) DECOY_BODY
ZUB_API int32_t zubCAL_TaskSleep(uint32_t ms) { (void)ms; DECOY_BODY }
ZUB_API void zubCAL_MemDump(const void *p, uint32_t n) { (void)p, (void)n; DECOY_VOID }
