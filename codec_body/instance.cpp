/*
 * Builds and releases decoder instances. Creation turns the host's words, or for HDMV LPCM the
 * frame's own header, into a stream format, computes the samples per channel and stores both in a
 * newly allocated handle. Results travel back in an InitOutcome whose unset fields mean "leave the
 * host's word alone", so a failed call can still report the words it had settled. Once the handle
 * exists, every failure path goes through destroy_instance(), which releases the buffer and the
 * record together.
 */
#include "codec_body/instance.h"

#include <cstring>

#include "codec_body/hdmv_header.h"
#include "pcm_engine/codec_rules.h"
#include "services/log.h"
#include "services/memory.h"
#include "services/modular.h"

namespace zub::body {
namespace {

// Printed as the 32-bit word the log lines were made for.
unsigned frame_address(const std::uint8_t* frame) {
    // Keeps only the low 32 bits, so on a 64-bit platform the logged value is not the full
    // address.
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(frame));
}

// The handle record and its zeroed work buffer, or null with nothing allocated.
PCMDecoderHandle* allocate_instance() {
    auto* handle = static_cast<PCMDecoderHandle*>(memory::allocate(sizeof(PCMDecoderHandle)));
    if (handle == nullptr) return nullptr;
    void* work_buffer = memory::allocate(ZUB_PCM_WORK_BUFFER_BYTES);
    if (work_buffer == nullptr) {
        memory::release(handle);
        return nullptr;
    }
    // Zeroing must come before the pointer is stored. It also sets the starting state: no pending
    // bytes, no skip request, and output mode words of 0.
    std::memset(handle, 0, sizeof(*handle));
    std::memset(work_buffer, 0, ZUB_PCM_WORK_BUFFER_BYTES);
    handle->pWorkBuffer = work_buffer;
    return handle;
}

}  // namespace

InitOutcome create_instance(const InitRequest& request) {
    InitOutcome outcome;
    const bool hdmv = request.codec == rules::kHdmvLpcm;
    // An HDMV frame must at least hold its header; nothing outside it is read.
    if (hdmv && (request.frame == nullptr ||
                 request.frame_length < static_cast<std::int32_t>(rules::kHdmvHeaderBytes))) {
        return outcome;
    }

    PCMDecoderHandle* const instance = allocate_instance();
    if (instance == nullptr) {
        log::debug("Error Memory Allocation\n");
        // Set but null, which differs from unset: it makes the C face store null through ppHandle.
        outcome.handle = nullptr;
        return outcome;
    }
    PCMDecoderHandle& handle = *instance;
    // Captures by reference, so words already placed in the outcome are returned with status -1.
    // The handle field is still unset here, so the released pointer never reaches the host.
    const auto fail = [&] {
        destroy_instance(&handle);
        return outcome;
    };

    std::int32_t frame_length = request.frame_length;
    std::uint32_t rate = request.sampling_rate;
    std::int32_t channels = request.channels;
    std::uint32_t bits = request.bits_per_sample;
    if (hdmv) {
        const HdmvHeader header = parse_hdmv_header(request.frame[2], request.frame[3]);
        // Each word is stored before its refusal is tested, so the host sees the refused value as
        // well.
        outcome.channels = channels = static_cast<std::int32_t>(header.channels);
        if (header.refused == HdmvField::Channels) return fail();
        outcome.sampling_rate = rate = header.sampling_rate;
        if (header.refused == HdmvField::SamplingRate) return fail();
        outcome.bits_per_sample = bits = header.bits_per_sample;
        if (header.refused == HdmvField::Bits) return fail();
        // Only the payload counts as samples; the length check above keeps this from going
        // negative.
        frame_length -= static_cast<std::int32_t>(rules::kHdmvHeaderBytes);
    } else {
        if (bits == 0) {
            outcome.bits_per_sample = bits = 16;
            log::debug("zubCALBody_Audio_PCM_Init.. puBitsPerSample is 0. ");
        }
        // A count of 0 would otherwise become the divisor of the samples-per-channel sum. A bits
        // word defaulted to 16 above is still reported.
        if (channels == 0) {
            log::debug("PCMDEC Init Failed!! *puBitsPerSample:%d, *piNumOfChannels:%d\n",
                       static_cast<int>(bits), 0);
            return fail();
        }
    }

    log::debug("PCMDEC Init pFrame:0x%08x, iFrameLen:%d, BitsPerSample:%d\n",
               frame_address(request.frame), frame_length, static_cast<int>(bits));
    // Widths of 1 to 7 are taken as bytes: 2 becomes 16 bits and 3 becomes 24.
    if (bits >= 1 && bits <= 7) {
        log::debug("Multiply *puBitsPerSample(%d) and 8 because *puBitsPerSample is under 8.\n",
                   static_cast<int>(bits));
        bits *= 8;
    }
    log::debug("PCMDEC Init pFrame:0x%08x, iFrameLen:%d, BitsPerSample:%d\n",
               frame_address(request.frame), frame_length, static_cast<int>(bits));

    // Unsigned 32-bit arithmetic: the product wraps, both quotients truncate.
    // An HDMV LPCM group of an odd channel count carries a padding sample,
    // and its 20-bit samples come in 24-bit containers.
    const rules::HdmvGroups* const groups = hdmv ? rules::hdmv_groups(static_cast<std::uint32_t>(channels), bits) : nullptr;
    const std::uint32_t group_slots = groups != nullptr ? groups->slots : static_cast<std::uint32_t>(channels);
    // For example, 1920 bytes in 16-bit containers with 2 slots give 15360 / 16 = 960 samples, or
    // 480 per channel.
    const std::uint32_t samples_per_channel =
        (modular_mul(static_cast<std::uint32_t>(frame_length), 8) / rules::container_bits(request.codec, bits)) /
        group_slots;

    handle.uCodecType = request.codec;
    handle.uSamplingRate = rate;
    handle.uNumOfChannels = static_cast<std::uint32_t>(channels);
    handle.uBitsPerSample = bits;
    handle.uSamplesPerChannel = samples_per_channel;

    outcome.status = 0;
    // The host is told 2 channels of 16 bits whatever the source has, replacing any values set
    // above; the handle keeps the source's format for decoding.
    outcome.channels = 2;
    outcome.bits_per_sample = 16;
    outcome.samples_per_channel = samples_per_channel;
    outcome.handle = &handle;
    return outcome;
}

bool destroy_instance(PCMDecoderHandle* handle) {
    if (handle == nullptr) return false;
    // The buffer goes first because its only pointer lives in the record.
    memory::release(handle->pWorkBuffer);
    memory::release(handle);
    return true;
}

}  // namespace zub::body
