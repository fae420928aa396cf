// Small helpers that drive the decoder through its C entry points, as a host does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// An instance for any codec type, width and channel count, with bWideOutput
// as asked. HDMV LPCM takes its settings from the header of the first frame,
// so an instance made from a stereo 16-bit header gets the width and channel
// count set in its handle afterwards. The handle is null when Init refused.
inline std::unique_ptr<Decoder> make_decoder(uint32_t codec, uint32_t channels, uint32_t bits, bool wide) {
    std::unique_ptr<Decoder> d;
    if (codec == ZUB_CODEC_HDMV_LPCM) {
        d = std::make_unique<Decoder>(codec, 2, 16, std::vector<uint8_t>{0, 0, 0x31, 0x40, 0, 0, 0, 0});
        if (d->handle() == nullptr) return d;
        d->handle()->uBitsPerSample = bits;
        d->handle()->uNumOfChannels = channels;
    } else {
        d = std::make_unique<Decoder>(codec, channels, bits);
        if (d->handle() == nullptr) return d;
    }
    d->handle()->bWideOutput = wide ? 1 : 0;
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

}  // namespace zub::test
