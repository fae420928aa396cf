// libFuzzer target over the life of one instance: a sequence of settings,
// skips, resets and decode calls with their own capacities (and, for HDMV
// LPCM, their own frame headers), each applied to a pair of instances that
// decode through the shipping and through the portable kernels
// (twin_decoder.h); they must agree after every step.
//
// Input layout (see make_corpus.py, which writes seeds in this layout):
//   byte 0      codec type, index into kCodecs (wraps)
//   byte 1      bits per sample the host passes, index into kBits (wraps)
//   byte 2      channel count the host passes (0 to 15)
//   bytes 3, 4  length of the first frame (Init's), little-endian, then its bytes
//   then steps, each an operation byte (modulo 5) and its operands:
//     0 decode     capacity (2 bytes), frame length (2 bytes), frame bytes
//     1 settings   bWideOutput word (4 bytes), channel mode word (4 bytes)
//     2 skip       SkipNextFrame
//     3 reset      Reset
//     4 HDMV frame capacity (2 bytes), header bytes 2 and 3 (channel code and
//                  frequency, bits code), payload length (2 bytes), payload;
//                  the frame is the 4-byte header (the length big-endian in
//                  bytes 0-1) and the payload
//   All operands are little-endian and cut short by the end of the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/twin_decoder.h"
#include "wrapzubpcmcalbody.h"

namespace {

constexpr uint32_t kCodecs[] = {ZUB_CODEC_HDMV_LPCM, ZUB_CODEC_PCM_20050100, ZUB_CODEC_PCM_20050200,
                                ZUB_CODEC_PCM_20050300, ZUB_CODEC_PCM_20050400, ZUB_CODEC_PCM_20050401,
                                ZUB_CODEC_PCM_20050500, ZUB_CODEC_PCM_20050501, ZUB_CODEC_PCM_20050600,
                                ZUB_CODEC_PCM_20050601, ZUB_CODEC_PCM_20050700, ZUB_CODEC_PCM_20050701,
                                ZUB_CODEC_PCM_20050800, ZUB_CODEC_PCM_20050801};
constexpr uint32_t kBits[] = {16, 24, 20, 8, 32, 64, 0, 3};
constexpr size_t kMaxSteps = 64;

// Reads little-endian operands, giving zeros past the end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    uint32_t take(size_t bytes) {
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            if (size_ == 0) break;
            value |= uint32_t{*data_} << (8 * i);
            ++data_;
            --size_;
        }
        return value;
    }
    // Up to `length` bytes, fewer at the end of the input.
    const uint8_t* bytes(size_t& length) {
        if (length > size_) length = size_;
        const uint8_t* at = data_;
        data_ += length;
        size_ -= length;
        return at;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    g_nCALLogLevel = -1;
    Reader in(data, size);
    const uint32_t codec = kCodecs[in.take(1) % (sizeof kCodecs / sizeof kCodecs[0])];
    const uint32_t bits = kBits[in.take(1) % (sizeof kBits / sizeof kBits[0])];
    const int32_t channels = static_cast<int32_t>(in.take(1) & 0xF);
    size_t first_length = in.take(2);
    const uint8_t* first = in.bytes(first_length);

    zub::fuzz::TwinDecoder twins;
    if (!twins.init(codec, bits, channels, first, first_length)) return 0;

    static uint8_t frame[zub::fuzz::kMaxBytes];
    for (size_t step = 0; step < kMaxSteps && !in.empty(); ++step) {
        switch (in.take(1) % 5) {
            case 0: {
                const uint32_t capacity = in.take(2);
                size_t length = in.take(2);
                const uint8_t* bytes = in.bytes(length);
                twins.decode(bytes, length, capacity);
                break;
            }
            case 1: {
                const uint32_t wide = in.take(4);
                const uint32_t mode = in.take(4);
                twins.set_output_mode(wide, mode);
                break;
            }
            case 2: twins.skip_next_frame(); break;
            case 3: twins.reset(); break;
            default: {
                const uint32_t capacity = in.take(2);
                const uint32_t header = in.take(2);
                size_t length = in.take(2);
                frame[0] = static_cast<uint8_t>(length >> 8);
                frame[1] = static_cast<uint8_t>(length);
                frame[2] = static_cast<uint8_t>(header);
                frame[3] = static_cast<uint8_t>(header >> 8);
                const uint8_t* payload = in.bytes(length);
                if (length != 0) std::memcpy(frame + 4, payload, length);
                twins.decode(frame, 4 + length, capacity);
                break;
            }
        }
    }
    return 0;
}
