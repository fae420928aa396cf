// One decode call per path, between two marker calls, for guest instruction
// counts under qemu-arm (arm_counts.py drives it):
//
//   zub_count_driver [--frame-bytes N] LIBRARY [PATH...]   every path when none is named
//   zub_count_driver --list
//
// The frame is the largest whole number of sample groups within N bytes
// (default 32768), or within the path's own frame size where it has one.
//
// It uses the library as a host does: dlopen, getZubCAL_Wrap_Body, the
// table's Init, the settings call for wide output and channel mode, one
// warm-up Dec call, then the counted Dec call on a frame refreshed from a
// pristine copy. The path's plain loop (plain_loops.cpp) then runs between
// the same markers on the same frame, and its output and rewritten frame
// must equal the library's byte for byte.
//
// stdout: "span INDEX PATH lib|plain OUTPUT_BYTES" per counted span, in the
// order of the spans; span 0 is an empty one whose count is the markers' own
// cost. The last line names the markers' addresses.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plain_loops.h"
#include "wrapzubpcmcalbody.h"

extern "C" {
// The markers: the counted instructions run from the entry of the first to
// the entry of the second. The memory clobber keeps the compiler from moving
// the frame refresh or the call across them.
volatile unsigned zub_count_span;
__attribute__((noinline, used)) void zub_count_begin(unsigned span) {
    asm volatile("" ::: "memory");
    zub_count_span = 2 * span;
}
__attribute__((noinline, used)) void zub_count_end(unsigned span) {
    asm volatile("" ::: "memory");
    zub_count_span = 2 * span + 1;
}
}

namespace {

using namespace zub::arm_counts;

constexpr std::uint32_t kFrameBytes = 32768;  // the largest frame
constexpr std::uint32_t kCapacity = 4 * kFrameBytes;
std::uint32_t g_frame_bytes = kFrameBytes;    // the run's frame
constexpr std::uint32_t kHdmv = ZUB_CODEC_HDMV_LPCM;
constexpr std::uint32_t kHdmvHeader = 4;

alignas(16) std::uint8_t g_pristine[kFrameBytes];
alignas(16) std::uint8_t g_frame[kFrameBytes];
alignas(16) std::uint8_t g_plain_frame[kFrameBytes];
alignas(16) std::uint8_t g_lib_out[kCapacity];
alignas(16) std::uint8_t g_plain_out[kCapacity];

std::uint32_t g_state;
std::uint32_t next_random() {
    g_state = g_state * 1664525u + 1013904223u;
    return g_state;
}

void put_unit(std::uint8_t* p, const void* value, std::uint32_t bytes, bool big) {
    const auto* v = static_cast<const std::uint8_t*>(value);
    for (std::uint32_t i = 0; i < bytes; ++i) p[i] = v[big ? bytes - 1 - i : i];
}

// Float input: a few special values, then values spread over a little more
// than full scale, so that most convert and some saturate.
void fill_float(std::uint8_t* payload, std::uint32_t len, std::uint32_t unit, bool big) {
    const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              -0.0,
                              1.0,
                              -1.0,
                              1e-40,
                              1.5 * std::ldexp(1.0, -31)};
    for (std::uint32_t u = 0; u < len / unit; ++u) {
        const double x = u < 8 ? special[u] : (next_random() / 4294967296.0 - 0.5) * 2.2;
        if (unit == 4) {
            const float f = static_cast<float>(x);
            put_unit(payload + u * unit, &f, 4, big);
        } else {
            put_unit(payload + u * unit, &x, 8, big);
        }
    }
}

bool is_float(std::uint32_t codec) { return (codec >> 8) == 0x200504 || (codec >> 8) == 0x200505; }

// The frame of a path: the largest whole number of sample groups within
// the path's or the run's frame size (the HDMV header included), so that no group is cut. An HDMV
// LPCM group of an odd channel count holds a padding sample too.
std::uint32_t payload_bytes(const Path& path, std::uint32_t header) {
    const std::uint32_t slots = header != 0 && path.channels % 2 == 1 ? path.channels + 1 : path.channels;
    // HDMV LPCM carries 20-bit samples in 24-bit containers.
    const std::uint32_t group_bits = (header != 0 && path.bits == 20 ? 24 : path.bits) * slots;
    const std::uint32_t group = group_bits % 8 == 0 ? group_bits / 8 : group_bits;
    const std::uint32_t frame = path.frame_bytes != 0 ? path.frame_bytes : g_frame_bytes;
    return (frame - header) / group * group;
}

std::uint8_t hdmv_channel_code(std::uint32_t channels) {
    constexpr std::uint8_t kCodes[] = {0, 1, 3, 4, 6, 8, 9, 10, 11};
    return channels < sizeof kCodes ? kCodes[channels] : 0;
}

struct Library {
    ZubCALWrapBody* (*lookup)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*set_output_mode)(PCMDecoderHandle*, uint32_t, uint32_t) = nullptr;
};

bool open_library(const char* file, Library& lib) {
    void* object = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr) {
        std::fprintf(stderr, "zub_count_driver: %s\n", dlerror());
        return false;
    }
    lib.lookup = reinterpret_cast<decltype(lib.lookup)>(dlsym(object, "getZubCAL_Wrap_Body"));
    Dl_info info;
    // Where the library is loaded, for mapping the log's addresses to its functions.
    if (lib.lookup != nullptr && dladdr(reinterpret_cast<void*>(lib.lookup), &info) != 0) {
        std::printf("library %p\n", info.dli_fbase);
    }
    lib.set_output_mode = reinterpret_cast<decltype(lib.set_output_mode)>(
        dlsym(object, "zubCALBody_Audio_PCM_SetOutputMode"));
    auto* log_level = static_cast<int32_t*>(dlsym(object, "g_nCALLogLevel"));
    if (log_level != nullptr) *log_level = -1;  // silent, as a host runs it
    return lib.lookup != nullptr && lib.set_output_mode != nullptr;
}

bool same(const char* path, const char* what, const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            std::fprintf(stderr, "zub_count_driver: %s: %s differs at byte %u: library %02x, plain loop %02x\n", path,
                         what, i, a[i], b[i]);
            return false;
        }
    }
    return true;
}

// Counts one path: the library's Dec call (span `span`), then the plain loop
// (span `span + 1`). Returns false when the two disagree.
bool count_path(const Library& lib, const Path& path, unsigned span) {
    const bool hdmv = path.codec == kHdmv;
    const std::uint32_t header = hdmv ? kHdmvHeader : 0;
    const std::uint32_t payload = payload_bytes(path, header);
    const std::uint32_t frame_len = header + payload;
    g_state = 0x12345678;  // every path's frame the same whatever runs before it
    for (std::uint32_t i = 0; i < frame_len; ++i) g_pristine[i] = static_cast<std::uint8_t>(next_random() >> 24);
    if (is_float(path.codec)) {
        fill_float(g_pristine + header, payload, path.bits / 8, (path.codec & 1) != 0);
    }
    if (hdmv) {
        const std::uint8_t bits_code = path.bits == 16 ? 1 : path.bits == 20 ? 2 : 3;
        g_pristine[0] = static_cast<std::uint8_t>(payload >> 8);
        g_pristine[1] = static_cast<std::uint8_t>(payload);
        g_pristine[2] = static_cast<std::uint8_t>(hdmv_channel_code(path.channels) << 4 | 1);  // 48 kHz
        g_pristine[3] = static_cast<std::uint8_t>(bits_code << 6);
    }

    ZubCALWrapBody* body = lib.lookup(path.codec == kHdmv ? ZUB_CODEC_PCM_20050200 : path.codec, 1, 4, 1);
    if (body == nullptr) {
        std::fprintf(stderr, "zub_count_driver: %s: no body table\n", path.name);
        return false;
    }
    std::uint32_t rate = 48000, bits = path.bits, samples = 0;
    std::int32_t channels = static_cast<std::int32_t>(path.channels);
    PCMDecoderHandle* handle = nullptr;
    std::memcpy(g_frame, g_pristine, frame_len);
    if (body->pfnInit(path.codec, 0, 0, g_frame, static_cast<std::int32_t>(frame_len), &rate, &channels, &bits,
                      &samples, 0, &handle) != 0 ||
        lib.set_output_mode(handle, path.wide, path.channel_mode) != 0) {
        std::fprintf(stderr, "zub_count_driver: %s: Init refused the stream\n", path.name);
        return false;
    }

    std::uint32_t size = kCapacity;
    std::uint32_t result = 0;
    body->pfnDec(g_frame, frame_len, g_lib_out, &size, 0, 0, 0, &result, handle);  // warm-up

    std::memcpy(g_frame, g_pristine, frame_len);
    size = kCapacity;
    result = 0;
    zub_count_begin(span);
    body->pfnDec(g_frame, frame_len, g_lib_out, &size, 0, 0, 0, &result, handle);
    zub_count_end(span);
    body->pfnDeinit(handle);

    std::memcpy(g_plain_frame, g_pristine, frame_len);
    zub_count_begin(span + 1);
    const std::uint32_t plain_size = path.plain(g_plain_frame + header, payload, g_plain_out);
    zub_count_end(span + 1);

    std::printf("span %u %s lib %u\nspan %u %s plain %u\n", span, path.name, size, span + 1, path.name,
                plain_size);
    if (result != (DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED)) {
        std::fprintf(stderr, "zub_count_driver: %s: result word 0x%x\n", path.name, result);
        return false;
    }
    if (size != plain_size) {
        std::fprintf(stderr, "zub_count_driver: %s: library size %u, plain loop %u\n", path.name, size, plain_size);
        return false;
    }
    return same(path.name, "output", g_lib_out, g_plain_out, size) &&
           same(path.name, "rewritten frame", g_frame, g_plain_frame, frame_len);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (std::uint32_t i = 0; i < kPathCount; ++i) std::printf("%s\n", kPaths[i].name);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--frame-bytes") == 0) {
        g_frame_bytes = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
        if (g_frame_bytes < 16 || g_frame_bytes > kFrameBytes) {
            std::fprintf(stderr, "zub_count_driver: --frame-bytes takes 16 to %u\n", kFrameBytes);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: zub_count_driver [--frame-bytes N] LIBRARY [PATH...] | --list\n");
        return 2;
    }
    Library lib;
    if (!open_library(argv[1], lib)) return 2;

    zub_count_begin(0);
    zub_count_end(0);
    std::printf("span 0 markers - 0\n");

    bool ok = true;
    unsigned span = 1;
    for (std::uint32_t i = 0; i < kPathCount; ++i) {
        bool wanted = argc == 2;
        for (int a = 2; a < argc; ++a) wanted = wanted || std::strcmp(argv[a], kPaths[i].name) == 0;
        if (!wanted) continue;
        ok = count_path(lib, kPaths[i], span) && ok;
        span += 2;
    }
    std::printf("markers %p %p\n", reinterpret_cast<void*>(&zub_count_begin),
                reinterpret_cast<void*>(&zub_count_end));
    return ok ? 0 : 1;
}
