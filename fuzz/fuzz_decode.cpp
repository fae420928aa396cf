// libFuzzer target over Init and the decode call, as a host drives them.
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
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wrapzubpcmcalbody.h"

namespace {

constexpr uint32_t kCodecs[] = {0x20050100, 0x20050200, 0x20050300, 0x20050400, 0x20050401,
                                0x20050500, 0x20050501, 0x20050600, 0x20050601, 0x20050700,
                                0x20050701, 0x20050800, 0x20050801, 0x20210100, 0x12345678};
constexpr uint32_t kBits[] = {8, 16, 20, 24, 32, 64, 0, 1, 2, 3, 4, 8, 12, 48, 7};
constexpr uint32_t kModes[] = {0, CHANNEL_MODE_SIX_CHANNELS, CHANNEL_MODE_MULTICHANNEL,
                               CHANNEL_MODE_SIX_CHANNELS | CHANNEL_MODE_MULTICHANNEL, 0x40, 0x1, 0xFFFFFFFF, 0x22};
constexpr size_t kMaxBytes = 1 << 17;

// A writable region whose last usable byte sits just before a PROT_NONE page.
class GuardedRegion {
public:
    GuardedRegion() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t usable = (kMaxBytes + page - 1) / page * page;
        void* map = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) __builtin_trap();
        end_ = static_cast<uint8_t*>(map) + usable;
        if (mprotect(end_, page, PROT_NONE) != 0) __builtin_trap();
    }
    // `size` bytes ending at the guard page.
    uint8_t* place(size_t size) { return end_ - size; }

private:
    uint8_t* end_;
};

GuardedRegion& frames() {
    static GuardedRegion region;
    return region;
}

GuardedRegion& outputs() {
    static GuardedRegion region;
    return region;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    g_nCALLogLevel = -1;
    const uint32_t codec = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
    uint32_t bits = kBits[data[1] % (sizeof kBits / sizeof kBits[0])];
    int32_t channels = data[2] & 0xF;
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
    uint8_t* first = frames().place(first_length);
    if (first_length != 0) std::memcpy(first, data + 2, first_length);

    uint32_t rate = 48000, samples = 0;
    PCMDecoderHandle* handle = nullptr;
    if (zubCALBody_Audio_PCM_Init(codec, 0, 0, first, static_cast<int32_t>(first_length), &rate, &channels,
                                  &bits, &samples, 0, &handle) != 0) {
        return 0;
    }
    check(handle != nullptr && channels == 2 && bits == 16);
    zubCALBody_Audio_PCM_SetOutputMode(handle, wide ? 1 : 0, mode);
    if (skip_first) zubCALBody_Audio_PCM_SkipNextFrame(handle);

    while (size >= 2) {
        size_t length = data[0] | (data[1] << 8);
        data += 2;
        size -= 2;
        if (length > size) length = size;
        uint8_t* frame = frames().place(length);
        if (length != 0) std::memcpy(frame, data, length);
        data += length;
        size -= length;

        uint8_t* out = outputs().place(capacity);
        uint32_t out_size = capacity;
        uint32_t result = 0xFFFFFFFF;
        const int32_t status = zubCALBody_Audio_PCM_Dec(frame, static_cast<uint32_t>(length), out, &out_size,
                                                        0xDEAD, 0xBEEF, 0xF00D, &result, handle);
        check(status == 0 || status == 1 || status == -1);
        check(out_size <= capacity);
        if (status == 0) {
            // A skip keeps the capacity in the size word; every other size is even.
            check(result == DEC_RESULT_SKIPPED || out_size % 2 == 0);
            check(result == DEC_RESULT_SKIPPED || result == DEC_RESULT_INPUT_CONSUMED ||
                  result == (DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED) ||
                  result == (DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED));
            if (result != (DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED)) {
                check(out_size == (result == DEC_RESULT_SKIPPED ? capacity : 0));
            }
        } else {
            check(result == 0 && out_size == capacity);
        }
        if (handle->uPendingBytes != 0 && (length & 1) != 0) zubCALBody_Audio_PCM_Reset(handle);
    }
    zubCALBody_Audio_PCM_Deinit(handle);
    return 0;
}
