// libFuzzer target over Init and the decode call, as a host drives them.
// Every input is decoded twice, through the shipping kernels and through the
// portable reference ones (twin_decoder.h), and any difference in the output
// bytes, the size, the result word or the pending bytes is a crash.
//
// Input layout (see make_corpus.py, which writes seeds in this layout):
//   byte 0      codec type, index into kCodecs (wraps)
//   byte 1      bits per sample the host passes, index into kBits (wraps)
//   byte 2      channel count the host passes (0 to 15)
//   byte 3      bit 0 bWideOutput, bit 1 skip the first frame,
//               bits 2-4 channel mode, index into kModes
//   bytes 4, 5  output capacity in bytes, little-endian
//   then frames: a little-endian 16-bit length followed by that many bytes
//               (cut short by the end of the input)
// Every frame and every output buffer ends against an inaccessible page, so a
// read past the frame or a write at or beyond the capacity faults.
#include <cstddef>
#include <cstdint>

#include "fuzz/twin_decoder.h"
#include "wrapzubpcmcalbody.h"

namespace {

using zub::fuzz::check;

constexpr uint32_t kCodecs[] = {ZUB_CODEC_PCM_20050100, ZUB_CODEC_PCM_20050200, ZUB_CODEC_PCM_20050300,
                                ZUB_CODEC_PCM_20050400, ZUB_CODEC_PCM_20050401, ZUB_CODEC_PCM_20050500,
                                ZUB_CODEC_PCM_20050501, ZUB_CODEC_PCM_20050600, ZUB_CODEC_PCM_20050601,
                                ZUB_CODEC_PCM_20050700, ZUB_CODEC_PCM_20050701, ZUB_CODEC_PCM_20050800,
                                ZUB_CODEC_PCM_20050801, ZUB_CODEC_HDMV_LPCM, 0x12345678};
constexpr uint32_t kBits[] = {8, 16, 20, 24, 32, 64, 0, 1, 2, 3, 4, 8, 12, 48, 7};
constexpr uint32_t kModes[] = {0, CHANNEL_MODE_SIX_CHANNELS, CHANNEL_MODE_MULTICHANNEL,
                               CHANNEL_MODE_SIX_CHANNELS | CHANNEL_MODE_MULTICHANNEL, 0x40, 0x1, 0xFFFFFFFF, 0x22};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    g_nCALLogLevel = -1;
    const uint32_t codec = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
    const uint32_t bits = kBits[data[1] % (sizeof kBits / sizeof kBits[0])];
    const int32_t channels = data[2] & 0xF;
    const bool wide = (data[3] & 1) != 0;
    const bool skip_first = (data[3] & 2) != 0;
    const uint32_t mode = kModes[(data[3] >> 2) % (sizeof kModes / sizeof kModes[0])];
    const uint32_t capacity = data[4] | (data[5] << 8);
    data += 6;
    size -= 6;

    // Init sees the first frame; the loop below then decodes it like the rest.
    size_t first_length = 0;
    if (size >= 2) {
        first_length = static_cast<size_t>(data[0] | (data[1] << 8));
        if (first_length > size - 2) first_length = size - 2;
    }
    zub::fuzz::TwinDecoder twins;
    if (!twins.init(codec, bits, channels, data + 2, first_length)) return 0;
    twins.set_output_mode(wide ? 1 : 0, mode);
    if (skip_first) twins.skip_next_frame();

    while (size >= 2) {
        size_t length = data[0] | (data[1] << 8);
        data += 2;
        size -= 2;
        if (length > size) length = size;
        const zub::fuzz::DecCall call = twins.decode(data, length, capacity);
        data += length;
        size -= length;

        check(call.status == 0 || call.status == 1 || call.status == -1);
        check(call.size <= capacity);
        if (call.status == 0) {
            // A skip keeps the capacity in the size word; every other size is even.
            check(call.result == DEC_RESULT_SKIPPED || call.size % 2 == 0);
            check(call.result == DEC_RESULT_SKIPPED || call.result == DEC_RESULT_INPUT_CONSUMED ||
                  call.result == (DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED) ||
                  call.result == (DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED));
            if (call.result != (DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED)) {
                check(call.size == (call.result == DEC_RESULT_SKIPPED ? capacity : 0));
            }
        } else {
            check(call.result == 0 && call.size == capacity);
        }
        if (twins.shipping()->uPendingBytes != 0 && (length & 1) != 0) twins.reset();
    }
    return 0;
}
