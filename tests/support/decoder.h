// Small helpers that drive the decoder through its C entry points, as a host does.
#pragma once

#include <cstdint>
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
