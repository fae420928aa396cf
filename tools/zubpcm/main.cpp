// zubpcm: feeds raw PCM to libwrapzubpcmcalbody frame by frame, as a host
// media framework does, and writes what the library makes of it.
//
//   zubpcm tone OUT [--seconds S] [--rate R] [--channels C] [-f s16le|s16be]
//   zubpcm decode IN OUT [-f FORMAT] [--rate R] [--channels C]
//                 [--frame-bytes N] [--capacity N] [--raw] [--library PATH]
//                 [--log-level N]
//
// FORMAT is s16le (default) or s16be. OUT is a 16-bit WAV file unless --raw.
// "-" stands for standard input or output.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wrapzubpcmcalbody.h"

namespace {

struct Options {
    std::string command, in, out, format = "s16le", library = ZUBPCM_LIBRARY_NAME;
    uint32_t rate = 48000, channels = 2, frame_bytes = 4096, capacity = 0;
    double seconds = 2.0;
    int log_level = -1;  // the library's log lines are off unless asked for
    bool raw = false;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "zubpcm: %s\n", problem);
    std::fprintf(stderr,
                 "usage: zubpcm tone OUT [--seconds S] [--rate R] [--channels C] [-f s16le|s16be]\n"
                 "       zubpcm decode IN OUT [-f s16le|s16be] [--rate R] [--channels C]\n"
                 "                     [--frame-bytes N] [--capacity N] [--raw] [--library PATH]\n"
                 "                     [--log-level N]\n");
    std::exit(2);
}

uint32_t parse_number(const char* text, const char* option) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > 0xFFFFFFFFul) usage((std::string("bad number for ") + option).c_str());
    return static_cast<uint32_t>(value);
}

Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        if (arg == "-f" || arg == "--format") o.format = value();
        else if (arg == "--rate") o.rate = parse_number(value(), "--rate");
        else if (arg == "--channels") o.channels = parse_number(value(), "--channels");
        else if (arg == "--frame-bytes") o.frame_bytes = parse_number(value(), "--frame-bytes");
        else if (arg == "--capacity") o.capacity = parse_number(value(), "--capacity");
        else if (arg == "--seconds") o.seconds = std::atof(value());
        else if (arg == "--library") o.library = value();
        else if (arg == "--log-level") o.log_level = std::atoi(value());
        else if (arg == "--raw") o.raw = true;
        else if (arg.size() > 1 && arg[0] == '-' ) usage(("unknown option " + arg).c_str());
        else positional.push_back(arg);
    }
    if (positional.empty()) usage("no command");
    o.command = positional[0];
    if (o.command == "tone" && positional.size() == 2) {
        o.out = positional[1];
    } else if (o.command == "decode" && positional.size() == 3) {
        o.in = positional[1];
        o.out = positional[2];
    } else {
        usage("wrong arguments");
    }
    if (o.format != "s16le" && o.format != "s16be") usage("format must be s16le or s16be");
    if (o.channels == 0) usage("--channels must be at least 1");
    if (o.frame_bytes == 0) usage("--frame-bytes must be at least 1");
    return o;
}

FILE* open_file(const std::string& path, const char* mode) {
    if (path == "-") return mode[0] == 'r' ? stdin : stdout;
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        std::fprintf(stderr, "zubpcm: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    return file;
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A canonical 44-byte WAV header for 16-bit PCM.
std::vector<uint8_t> wav_header(uint32_t rate, uint32_t channels, uint32_t data_bytes) {
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put_le(h, 36 + data_bytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // PCM
    put_le(h, channels, 2);
    put_le(h, rate, 4);
    put_le(h, rate * channels * 2, 4);
    put_le(h, channels * 2, 2);
    put_le(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put_le(h, data_bytes, 4);
    return h;
}

int tone(const Options& o) {
    FILE* out = open_file(o.out, "wb");
    const uint32_t frames = static_cast<uint32_t>(o.seconds * o.rate);
    const bool big_endian = o.format == "s16be";
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < o.channels; ++ch) {
            const double hz = 440.0 * (1 + ch);  // one partial per channel, to tell them apart
            const auto sample = static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(2 * M_PI * hz * i / o.rate)));
            const auto bits = static_cast<uint16_t>(sample);
            const uint8_t bytes[2] = {static_cast<uint8_t>(big_endian ? bits >> 8 : bits),
                                      static_cast<uint8_t>(big_endian ? bits : bits >> 8)};
            std::fwrite(bytes, 1, 2, out);
        }
    }
    if (out != stdout) std::fclose(out);
    std::fprintf(stderr, "zubpcm: wrote %u frames of %u-channel %s at %u Hz to %s\n", frames, o.channels,
                 o.format.c_str(), o.rate, o.out.c_str());
    return 0;
}

int decode(const Options& o) {
    void* library = dlopen(o.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "zubpcm: cannot load %s: %s\n", o.library.c_str(), dlerror());
        return 1;
    }
    using Lookup = ZubCALWrapBody* (*)(uint32_t, uint32_t, uint32_t, uint32_t);
    auto lookup = reinterpret_cast<Lookup>(dlsym(library, "getZubCAL_Wrap_Body"));
    if (auto* level = static_cast<int32_t*>(dlsym(library, "g_nCALLogLevel"))) *level = o.log_level;
    const uint32_t codec = o.format == "s16be" ? ZUB_CODEC_PCM_20050200 : ZUB_CODEC_PCM_20050100;
    ZubCALWrapBody* body = lookup ? lookup(codec, ZUB_BODY_MODE1, ZUB_BODY_MODE2, ZUB_BODY_MODE3) : nullptr;
    if (body == nullptr) {
        std::fprintf(stderr, "zubpcm: the library has no body for codec 0x%08X\n", codec);
        return 1;
    }

    FILE* in = open_file(o.in, "rb");
    std::vector<uint8_t> frame(o.frame_bytes);
    size_t got = std::fread(frame.data(), 1, frame.size(), in);

    uint32_t rate = o.rate, bits = 16, samples_per_channel = 0;
    int32_t channels = static_cast<int32_t>(o.channels);
    PCMDecoderHandle* handle = nullptr;
    if (body->pfnInit(codec, 0, 0, frame.data(), static_cast<int32_t>(got), &rate, &channels, &bits,
                      &samples_per_channel, 0, &handle) != 0) {
        std::fprintf(stderr, "zubpcm: Init refused the stream\n");
        return 1;
    }

    FILE* out = open_file(o.out, "wb");
    if (!o.raw) {
        const auto placeholder = wav_header(rate, static_cast<uint32_t>(channels), 0);
        std::fwrite(placeholder.data(), 1, placeholder.size(), out);
    }
    // Mono doubles; everything else fits in the frame's own size at 16 bits.
    const uint32_t capacity = o.capacity != 0 ? o.capacity : o.frame_bytes * 2;
    std::vector<uint8_t> output(capacity);
    uint64_t frames = 0, bytes_in = 0, bytes_out = 0, cut = 0, refused = 0;
    while (got > 0) {
        uint32_t size = capacity;
        uint32_t result = 0;
        const int32_t status = body->pfnDec(frame.data(), static_cast<uint32_t>(got), output.data(), &size, 0, 0,
                                            0, &result, handle);
        ++frames;
        bytes_in += got;
        if (status != 0 || (result & DEC_RESULT_FAILED) != 0) {
            ++refused;
        } else if ((result & DEC_RESULT_OUTPUT_READY) != 0) {
            if (handle->uPendingBytes != 0) ++cut;
            std::fwrite(output.data(), 1, size, out);
            bytes_out += size;
        }
        got = std::fread(frame.data(), 1, frame.size(), in);
    }
    body->pfnDeinit(handle);
    if (!o.raw && out != stdout) {
        const auto header = wav_header(rate, static_cast<uint32_t>(channels), static_cast<uint32_t>(bytes_out));
        std::fseek(out, 0, SEEK_SET);
        std::fwrite(header.data(), 1, header.size(), out);
    }
    if (in != stdin) std::fclose(in);
    if (out != stdout) std::fclose(out);
    std::fprintf(stderr,
                 "zubpcm: %llu frames, %llu bytes in, %llu bytes out (%d ch, %u-bit, %u Hz), %llu cut, %llu refused\n",
                 static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes_in),
                 static_cast<unsigned long long>(bytes_out), channels, bits, rate,
                 static_cast<unsigned long long>(cut), static_cast<unsigned long long>(refused));
    return refused == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    return options.command == "tone" ? tone(options) : decode(options);
}
