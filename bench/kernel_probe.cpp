// Runs one conversion path once on one frame, for instruction counts under
// callgrind (bench/callgrind_counts.py drives it):
//
//   zub_kernel_probe <path> [frame bytes]     e.g. zub_kernel_probe s24le_to16 32768
//   zub_kernel_probe --decode <path> [frame bytes]
//   zub_kernel_probe --list
//
// The measured call is the engine's decode call on a stereo (or mono) stream
// of the path, or for a mix on a stream of its channels; with --decode it is
// the whole zubCALBody_Audio_PCM_Dec call on a stereo instance, so that the
// difference of the two counts is the C face's cost.
// The measured call is zub_probe_measure(); callgrind counts only inside it
// (--toggle-collect=zub_probe_measure). A first call outside it warms the
// caches and the lazy binding, so the count is that of a steady-state frame.
// Prints the output bytes of the measured call on stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/conversion_paths.h"
#include "wrapzubpcmcalbody.h"

namespace {

using namespace zub::bench;

struct Probe {
    Setup* convert = nullptr;
    MixSetup* mix = nullptr;
    PCMDecoderHandle* decoder = nullptr;  // --decode: the instance the Dec call runs on
};

Probe g_probe;

// The frame as the host sent it (a mix only reads its frame).
void refresh() {
    if (g_probe.convert != nullptr) {
        Setup& s = *g_probe.convert;
        std::memcpy(s.frame.get(), s.pristine.get(), s.header + s.frame_bytes);
    }
}

// A stereo (or mono) instance of the path's codec type and width, as the
// decode benchmark sets it up.
bool open_decoder(const Path& path, Setup& s) {
    if (path.hdmv()) {
        std::fprintf(stderr, "zub_kernel_probe: HDMV frames need a header; %s has no decode probe\n", path.name);
        return false;
    }
    std::uint32_t rate = 48000;
    std::int32_t channels = path.mono ? 1 : 2;
    std::uint32_t bits = path.bits();
    std::uint32_t samples_per_channel = 0;
    PCMDecoderHandle* handle = nullptr;
    if (zubCALBody_Audio_PCM_Init(path.codec(), 0, 0, s.frame.get(), static_cast<std::int32_t>(s.frame_bytes), &rate,
                                  &channels, &bits, &samples_per_channel, 0, &handle) != 0) {
        std::fprintf(stderr, "zub_kernel_probe: Init refused %s\n", path.name);
        return false;
    }
    handle->uNumOfChannels = path.mono ? 1 : 2;
    handle->uBitsPerSample = path.bits();
    handle->bWideOutput = path.wide ? 1 : 0;
    handle->uChannelMode = 0;
    g_probe.decoder = handle;
    return true;
}

}  // namespace

// One call of the measured path.
static __attribute__((noinline)) std::uint32_t run_once() {
    if (g_probe.decoder != nullptr) {
        Setup& s = *g_probe.convert;
        std::uint32_t size = s.output_bytes;
        std::uint32_t result = 0;
        zubCALBody_Audio_PCM_Dec(s.frame.get(), s.frame_bytes, s.dest(), &size, 0, 0, 0, &result, g_probe.decoder);
        return size;
    }
    if (g_probe.convert != nullptr) return g_probe.convert->decode();
    return g_probe.mix->decode();
}

// The call that callgrind counts; the warm-up calls run_once() directly.
extern "C" __attribute__((noinline)) std::uint32_t zub_probe_measure() { return run_once(); }

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Path& p : kPaths) std::printf("%s\n", p.name);
        for (const MixPath& p : kMixPaths) std::printf("%s\n", p.name);
        return 0;
    }
    const bool decode = argc >= 2 && std::strcmp(argv[1], "--decode") == 0;
    if (decode) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: zub_kernel_probe [--decode] <path> [frame bytes] | --list\n");
        return 2;
    }
    const std::uint32_t frame_bytes = argc >= 3 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 32768;
    Setup setup;
    MixSetup mix;
    bool found = false;
    for (const Path& p : kPaths) {
        if (std::strcmp(p.name, argv[1]) != 0) continue;
        setup = make_setup(p, frame_bytes);
        g_probe.convert = &setup;
        found = true;
        if (decode && !open_decoder(p, setup)) return 2;
    }
    for (const MixPath& p : kMixPaths) {
        if (std::strcmp(p.name, argv[1]) != 0) continue;
        mix = make_mix_setup(p.channels, p.out_bytes, frame_bytes);
        g_probe.mix = &mix;
        found = true;
    }
    if (decode && g_probe.decoder == nullptr && found) {
        std::fprintf(stderr, "zub_kernel_probe: --decode takes a conversion path, not a mix\n");
        return 2;
    }
    if (!found) {
        std::fprintf(stderr, "zub_kernel_probe: no path named '%s' (see --list)\n", argv[1]);
        return 2;
    }
    refresh();
    run_once();
    refresh();
    std::printf("%u\n", zub_probe_measure());
    if (g_probe.decoder != nullptr) zubCALBody_Audio_PCM_Deinit(g_probe.decoder);
    return 0;
}
