// What the fuzz targets share: frames and output buffers against guard pages
// on both sides, and a pair of decoder instances that take every call
// together, one through the library's C entry points (the shipping kernels),
// one through the engine with the portable loops alone, and must agree on
// everything a host sees after each call.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec_body/decode_call.h"
#include "wrapzubpcmcalbody.h"

namespace zub::fuzz {

inline constexpr size_t kMaxBytes = 1 << 17;

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A writable region between two PROT_NONE pages, so that a read or write
// before the start of a buffer placed at its start, or past the end of one
// placed at its end, faults.
class GuardedRegion {
public:
    GuardedRegion() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t usable = (kMaxBytes + page - 1) / page * page;
        auto* map = static_cast<uint8_t*>(
            mmap(nullptr, usable + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (map == MAP_FAILED) __builtin_trap();
        start_ = map + page;
        end_ = start_ + usable;
        if (mprotect(map, page, PROT_NONE) != 0 || mprotect(end_, page, PROT_NONE) != 0) __builtin_trap();
    }
    // `size` bytes ending at the upper guard page, or starting at the lower one.
    uint8_t* place(size_t size, bool at_start) { return at_start ? start_ : end_ - size; }

private:
    uint8_t* start_;
    uint8_t* end_;
};

// What one Dec call left for the host.
struct DecCall {
    int32_t status;
    uint32_t result;
    uint32_t size;
    uint8_t* out;
    uint8_t* frame;
};

// Two instances of one stream. `shipping` is driven through the exported
// entry points; `portable` through zub::body::decode_instance with the
// portable loops alone, its result and size words written as the C entry
// point writes them. Every call goes to both, each with its own copy of the
// frame and its own output buffer (filled alike beforehand), and both must
// leave the same status, result word, size word, output bytes over the whole
// capacity, rewritten frame, and handle words. The calls alternate between
// buffers that end against a guard page and buffers that start against one.
class TwinDecoder {
public:
    ~TwinDecoder() {
        if (shipping_ != nullptr) zubCALBody_Audio_PCM_Deinit(shipping_);
        if (portable_ != nullptr) zubCALBody_Audio_PCM_Deinit(portable_);
    }

    // Init of both from the same first frame; false when Init refuses it
    // (both must refuse alike).
    bool init(uint32_t codec, uint32_t bits, int32_t channels, const uint8_t* first, size_t length) {
        PCMDecoderHandle** handles[2] = {&shipping_, &portable_};
        int32_t status[2];
        uint32_t words[2][4];
        for (int i = 0; i < 2; ++i) {
            uint8_t* frame = frames(i).place(length, false);
            if (length != 0) std::memcpy(frame, first, length);
            uint32_t rate = 48000, samples = 0, width = bits;
            int32_t count = channels;
            status[i] = zubCALBody_Audio_PCM_Init(codec, 0, 0, frame, static_cast<int32_t>(length), &rate, &count,
                                                  &width, &samples, 0, handles[i]);
            words[i][0] = rate;
            words[i][1] = static_cast<uint32_t>(count);
            words[i][2] = width;
            words[i][3] = samples;
        }
        check(status[0] == status[1] && std::memcmp(words[0], words[1], sizeof words[0]) == 0);
        if (status[0] != 0) {
            shipping_ = portable_ = nullptr;
            return false;
        }
        check(shipping_ != nullptr && portable_ != nullptr && words[0][1] == 2 && words[0][2] == 16);
        return true;
    }

    PCMDecoderHandle* shipping() { return shipping_; }

    void set_output_mode(uint32_t wide, uint32_t mode) {
        check(zubCALBody_Audio_PCM_SetOutputMode(shipping_, wide, mode) == 0);
        check(zubCALBody_Audio_PCM_SetOutputMode(portable_, wide, mode) == 0);
        compare_handles();
    }
    void skip_next_frame() {
        check(zubCALBody_Audio_PCM_SkipNextFrame(shipping_) == 0);
        check(zubCALBody_Audio_PCM_SkipNextFrame(portable_) == 0);
        compare_handles();
    }
    void reset() {
        check(zubCALBody_Audio_PCM_Reset(shipping_) == 0);
        check(zubCALBody_Audio_PCM_Reset(portable_) == 0);
        compare_handles();
    }

    // One frame through both; returns the shipping instance's call.
    DecCall decode(const uint8_t* bytes, size_t length, uint32_t capacity) {
        DecCall calls[2];
        at_start_ = !at_start_;
        for (int i = 0; i < 2; ++i) {
            DecCall& call = calls[i];
            call.frame = frames(i).place(length, at_start_);
            if (length != 0) std::memcpy(call.frame, bytes, length);
            call.out = outputs(i).place(capacity, at_start_);
            std::memset(call.out, 0xA5, capacity);
            call.size = capacity;
            call.result = 0xFFFFFFFF;
        }
        calls[0].status = zubCALBody_Audio_PCM_Dec(calls[0].frame, static_cast<uint32_t>(length), calls[0].out,
                                                   &calls[0].size, 0xDEAD, 0xBEEF, 0xF00D, &calls[0].result,
                                                   shipping_);
        const pcm::DecodeOutcome outcome = body::decode_instance(
            *portable_, {calls[1].frame, static_cast<uint32_t>(length)}, {calls[1].out, capacity},
            pcm::kernels::Isa::Portable);
        calls[1].status = outcome.status;
        calls[1].result = outcome.result;
        calls[1].size = outcome.size;

        check(calls[0].status == calls[1].status);
        check(calls[0].result == calls[1].result);
        check(calls[0].size == calls[1].size);
        check(capacity == 0 || std::memcmp(calls[0].out, calls[1].out, capacity) == 0);
        check(length == 0 || std::memcmp(calls[0].frame, calls[1].frame, length) == 0);
        compare_handles();
        return calls[0];
    }

private:
    void compare_handles() const {
        check(shipping_->uPendingBytes == portable_->uPendingBytes);
        check(shipping_->bSkipDecodeOnce == portable_->bSkipDecodeOnce);
        check(shipping_->bWideOutput == portable_->bWideOutput);
        check(shipping_->uChannelMode == portable_->uChannelMode);
        check(shipping_->uNumOfChannels == portable_->uNumOfChannels);
        check(shipping_->uBitsPerSample == portable_->uBitsPerSample);
    }

    static GuardedRegion& frames(int i) {
        static GuardedRegion regions[2];
        return regions[i];
    }
    static GuardedRegion& outputs(int i) {
        static GuardedRegion regions[2];
        return regions[i];
    }

    PCMDecoderHandle* shipping_ = nullptr;
    PCMDecoderHandle* portable_ = nullptr;
    bool at_start_ = false;
};

}  // namespace zub::fuzz
