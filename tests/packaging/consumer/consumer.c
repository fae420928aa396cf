/* A host program built against an installed libwrapzubpcmcalbody: it looks
 * up the body table, decodes one 16-bit big-endian stereo frame through it
 * and checks the little-endian samples. Exits 0 and prints "decoded" when
 * everything matches. */
#include <stdio.h>
#include <string.h>

#include <wrapzubpcmcalbody.h>

int main(void) {
    /* Two stereo frames, big-endian: 0x1234 -0x5433 0x7FFF -0x8000. */
    uint8_t frame[8] = {0x12, 0x34, 0xAB, 0xCD, 0x7F, 0xFF, 0x80, 0x00};
    const uint8_t expected[8] = {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x7F, 0x00, 0x80};
    uint8_t out[64];
    uint32_t rate = 48000, bits = 16, samples = 0, size = sizeof out, result = 0;
    int32_t channels = 2;
    PCMDecoderHandle *handle = NULL;
    ZubCALWrapBody *body;

    g_nCALLogLevel = -1;
    body = getZubCAL_Wrap_Body(ZUB_CODEC_PCM_20050200, ZUB_BODY_MODE1, ZUB_BODY_MODE2,
                               ZUB_BODY_MODE3);
    if (body == NULL) {
        fprintf(stderr, "lookup refused the codec\n");
        return 1;
    }
    if (body->pfnInit(ZUB_CODEC_PCM_20050200, 0, 0, frame, (int32_t)sizeof frame, &rate,
                      &channels, &bits, &samples, 0, &handle) != 0) {
        fprintf(stderr, "Init failed\n");
        return 1;
    }
    memset(out, 0xEE, sizeof out);
    if (body->pfnDec(frame, sizeof frame, out, &size, 0, 0, 0, &result, handle) != 0 ||
        result != (DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED) || size != sizeof expected ||
        memcmp(out, expected, sizeof expected) != 0) {
        fprintf(stderr, "Dec: result 0x%x, size %u\n", (unsigned)result, (unsigned)size);
        body->pfnDeinit(handle);
        return 1;
    }
    body->pfnDeinit(handle);
    printf("decoded %u bytes, %u samples per channel\n", (unsigned)size, (unsigned)samples);
    return 0;
}
