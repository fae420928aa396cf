// Runs one conversion path once on one frame, for instruction counts under
// callgrind (bench/callgrind_counts.py drives it):
//
//   zub_kernel_probe <path> [frame bytes]     e.g. zub_kernel_probe s24le_to16 32768
//   zub_kernel_probe --list
//
// The measured call is zub_probe_measure(); callgrind counts only inside it
// (--toggle-collect=zub_probe_measure). A first call outside it warms the
// caches and the lazy binding, so the count is that of a steady-state frame.
// Prints the output bytes of the measured call on stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/conversion_paths.h"

namespace {

using namespace zub::bench;

struct Probe {
    Setup* convert = nullptr;
    zub::pcm::ChannelJob mix{};
    std::uint8_t* mix_samples = nullptr;
    std::uint32_t mix_frame_bytes = 0;
};

Probe g_probe;

void refresh() {
    if (g_probe.convert != nullptr) {
        Setup& s = *g_probe.convert;
        std::memcpy(s.frame.get(), s.pristine.get(), s.frame_bytes);
    } else {
        fill_mix_samples(g_probe.mix_samples, g_probe.mix_frame_bytes, g_probe.mix.out_bytes);
    }
}

}  // namespace

extern "C" __attribute__((noinline)) std::uint32_t zub_probe_measure() {
    if (g_probe.convert != nullptr) {
        const zub::pcm::ConvertJob& job = g_probe.convert->job;
        return zub::pcm::convert(job) * job.out_bytes * (job.mono ? 2 : 1);
    }
    return zub::pcm::post_process(g_probe.mix).size;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Path& p : kPaths) std::printf("%s\n", p.name);
        for (const MixPath& p : kMixPaths) std::printf("%s\n", p.name);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: zub_kernel_probe <path> [frame bytes] | --list\n");
        return 2;
    }
    const std::uint32_t frame_bytes = argc >= 3 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 32768;
    Setup setup;
    PageBuffer mix_buffer;
    bool found = false;
    for (const Path& p : kPaths) {
        if (std::strcmp(p.name, argv[1]) != 0) continue;
        setup = make_setup(p, frame_bytes);
        g_probe.convert = &setup;
        found = true;
    }
    for (const MixPath& p : kMixPaths) {
        if (std::strcmp(p.name, argv[1]) != 0) continue;
        mix_buffer = page_aligned(kOutputOffset + frame_bytes);
        g_probe.mix_samples = mix_buffer.get() + kOutputOffset;
        g_probe.mix_frame_bytes = frame_bytes;
        const std::uint32_t samples = frame_bytes / p.out_bytes;
        g_probe.mix = {g_probe.mix_samples, frame_bytes, samples, samples, p.channels, p.out_bytes, 0,
                       p.out_bytes == 4};
        found = true;
    }
    if (!found) {
        std::fprintf(stderr, "zub_kernel_probe: no path named '%s' (see --list)\n", argv[1]);
        return 2;
    }
    refresh();
    zub_probe_measure();
    refresh();
    std::printf("%u\n", zub_probe_measure());
    return 0;
}
