// Small helpers that drive the decoder through its C entry points, as a host
// does, or through the engine's decode call with a chosen column of kernels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec_body/decode_call.h"
#include "wrapzubpcmcalbody.h"

namespace zub::test {

// The host's words around one Init call.
struct InitCall {
    uint32_t codec = 0x20050100;
    std::vector<uint8_t> frame;
    bool null_frame = false;
    int32_t frame_length = -1;  // -1: the frame's size
    uint32_t rate = 44100;
    int32_t channels = 2;
    uint32_t bits = 16;
    uint32_t samples = 0xEEEEEEEE;
    PCMDecoderHandle* handle = reinterpret_cast<PCMDecoderHandle*>(0x1234);
    int32_t status = 0;

    InitCall& run() {
        uint8_t* data = null_frame ? nullptr : frame.data();
        const int32_t length = frame_length >= 0 ? frame_length : static_cast<int32_t>(frame.size());
        status = zubCALBody_Audio_PCM_Init(codec, 0, 0, data, length, &rate, &channels, &bits,
                                           &samples, 0, &handle);
        return *this;
    }
};

// An instance that lives for the scope.
class Decoder {
public:
    Decoder(uint32_t codec, uint32_t channels, uint32_t bits, std::vector<uint8_t> first_frame = {}) {
        InitCall call;
        call.codec = codec;
        call.channels = static_cast<int32_t>(channels);
        call.bits = bits;
        call.frame = first_frame.empty() ? std::vector<uint8_t>(8, 0) : first_frame;
        call.run();
        handle_ = call.status == 0 ? call.handle : nullptr;
    }
    ~Decoder() {
        if (handle_ != nullptr) zubCALBody_Audio_PCM_Deinit(handle_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    PCMDecoderHandle* handle() const { return handle_; }
    PCMDecoderHandle* operator->() const { return handle_; }

private:
    PCMDecoderHandle* handle_ = nullptr;
};

// The HDMV LPCM header's codes for a channel count (4 has two; the first is
// taken) and a width, or 0 where the header has none.
inline uint8_t hdmv_channel_code(uint32_t channels) {
    static const uint8_t codes[9] = {0, 1, 3, 4, 6, 8, 9, 10, 11};
    return channels < 9 ? codes[channels] : 0;
}
inline uint8_t hdmv_bits_code(uint32_t bits) { return bits == 16 ? 1 : bits == 20 ? 2 : bits == 24 ? 3 : 0; }

// A first HDMV LPCM frame whose header says these channels and width at 48 kHz.
inline std::vector<uint8_t> hdmv_first_frame(uint32_t channels, uint32_t bits) {
    return {0, 0, static_cast<uint8_t>(hdmv_channel_code(channels) << 4 | 1),
            static_cast<uint8_t>(hdmv_bits_code(bits) << 6), 0, 0, 0, 0};
}

// An instance for any codec type, width and channel count, with bWideOutput
// and uChannelMode as asked. HDMV LPCM takes its settings from the header of
// the first frame, as a host makes it; a width or count that no header can
// give (8 or 32 bits, 9 channels or more) is set in the handle of an
// instance made from a stereo 16-bit header. The handle is null when Init
// refused.
inline std::unique_ptr<Decoder> make_decoder(uint32_t codec, uint32_t channels, uint32_t bits, bool wide,
                                             uint32_t channel_mode = 0) {
    std::unique_ptr<Decoder> d;
    if (codec == ZUB_CODEC_HDMV_LPCM) {
        const bool in_header = hdmv_channel_code(channels) != 0 && hdmv_bits_code(bits) != 0;
        d = std::make_unique<Decoder>(codec, 2, 16,
                                      in_header ? hdmv_first_frame(channels, bits) : hdmv_first_frame(2, 16));
        if (d->handle() == nullptr) return d;
        if (!in_header) {
            d->handle()->uBitsPerSample = bits;
            d->handle()->uNumOfChannels = channels;
        }
    } else {
        d = std::make_unique<Decoder>(codec, channels, bits);
        if (d->handle() == nullptr) return d;
    }
    d->handle()->bWideOutput = wide ? 1 : 0;
    d->handle()->uChannelMode = channel_mode;
    return d;
}

// The line the decode call logs when fewer samples reach the output than the
// frame holds: the input width's number n, the capacity M and the converted size S.
inline std::string capacity_line(int n, uint32_t m, uint32_t s) {
    return "[zubCalBody_PCM " + std::to_string(n) + "] Out of MaxPCMSize !!! " + std::to_string(m) + ", " +
           std::to_string(s) + " \n";
}

// The words of one decode call.
struct DecodeCall {
    int32_t status = 0;
    uint32_t result = 0;
    uint32_t size = 0;
};

inline DecodeCall decode(PCMDecoderHandle* handle, uint8_t* source, uint32_t length, uint8_t* dest,
                         uint32_t capacity, uint32_t result_on_entry = 0xFFFFFFFF) {
    DecodeCall call;
    call.size = capacity;
    call.result = result_on_entry;
    call.status = zubCALBody_Audio_PCM_Dec(source, length, dest, &call.size, 0, 0, 0, &call.result,
                                           handle);
    return call;
}

// The same call with the kernel table's column `isa` (Isa::Portable: the
// portable loops alone), its outcome written back as the entry point writes it.
inline DecodeCall decode_with(pcm::kernels::Isa isa, PCMDecoderHandle* handle, uint8_t* source, uint32_t length,
                              uint8_t* dest, uint32_t capacity) {
    const pcm::DecodeOutcome outcome = body::decode_instance(*handle, {source, length}, {dest, capacity}, isa);
    return {outcome.status, outcome.result, outcome.size};
}

}  // namespace zub::test
