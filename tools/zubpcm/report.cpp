#include "report.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace zubpcm {
namespace {

int64_t load_sample(const uint8_t* p, uint32_t sample_bytes) {
    if (sample_bytes == 4) {
        const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        int32_t value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const uint16_t bits = static_cast<uint16_t>(p[0] | p[1] << 8);
    int16_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::optional<double> dbfs(double magnitude, double full_scale) {
    if (!(magnitude > 0)) return std::nullopt;
    return 20.0 * std::log10(magnitude / full_scale);
}

std::string level_text(const std::optional<double>& level) {
    if (!level) return "-inf";
    char text[32];
    // A level just below 0 would print as "-0.00".
    std::snprintf(text, sizeof text, "%.2f", *level > -0.005 ? 0.0 : *level);
    return text;
}

// A JSON object written member by member.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    ~JsonObject() { out_ += '}'; }

    JsonObject& string(const char* key, const std::string& value) {
        this->key(key);
        quote(value);
        return *this;
    }
    JsonObject& number(const char* key, uint64_t value) {
        this->key(key);
        out_ += std::to_string(value);
        return *this;
    }
    JsonObject& integer(const char* key, int64_t value) {
        this->key(key);
        out_ += std::to_string(value);
        return *this;
    }
    JsonObject& real(const char* key, std::optional<double> value, const char* format = "%.6f") {
        this->key(key);
        if (!value || !std::isfinite(*value)) {
            out_ += "null";
        } else {
            char text[64];
            std::snprintf(text, sizeof text, format, *value);
            out_ += text;
        }
        return *this;
    }
    JsonObject& boolean(const char* key, bool value) {
        this->key(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    JsonObject& null(const char* key) {
        this->key(key);
        out_ += "null";
        return *this;
    }
    // Starts a member whose value the caller writes next.
    std::string& member(const char* key) {
        this->key(key);
        return out_;
    }

private:
    void key(const char* name) {
        if (!first_) out_ += ',';
        first_ = false;
        quote(name);
        out_ += ':';
    }
    void quote(const std::string& text) {
        out_ += '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out_ += escape;
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    std::string& out_;
    bool first_ = true;
};

void json_input(std::string& out, const StreamInfo& input, uint32_t channels, uint32_t bits) {
    JsonObject object(out);
    object.string("path", input.path)
        .string("container", input.container)
        .string("format", input.format)
        .string("codec_type", hex32(input.codec_type))
        .number("rate", input.rate)
        .number("channels", channels)
        .number("bits", bits);
}

std::string input_line(const StreamInfo& input, uint32_t rate, uint32_t channels, uint32_t bits) {
    return input.container + ", " + input.format + ": " + std::to_string(channels) + " channel" +
           (channels == 1 ? "" : "s") + " at " + std::to_string(rate) + " Hz (codec type " +
           hex32(input.codec_type) + ", " + std::to_string(bits) + " bits)";
}

std::string path_name(const std::string& path, const char* stdio_name) { return path == "-" ? stdio_name : path; }

}  // namespace

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

LevelMeter::LevelMeter(uint32_t channels, uint32_t sample_bytes)
    : channels_(channels), sample_bytes_(sample_bytes), peak_(channels, 0), sum_squares_(channels, 0.0) {}

namespace {

// One channel's peak and sum of squares over `frames` interleaved frames,
// one channel at a time so that each sum is its own chain. 16-bit squares
// are summed exactly in a 64-bit integer (one call's frames hold far fewer
// than 2^33 samples), which carries no floating-point latency from sample to
// sample; 32-bit squares go to four alternating doubles for the same reason.
template <uint32_t Bytes>
void accumulate(const uint8_t* bytes, size_t frames, size_t frame_bytes, uint64_t& peak, double& sum_squares) {
    uint64_t top = peak;
    if constexpr (Bytes == 2) {
        int64_t squares = 0;
        for (size_t f = 0; f < frames; ++f) {
            const int64_t value = load_sample(bytes + f * frame_bytes, 2);
            const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
            top = magnitude > top ? magnitude : top;
            squares += value * value;
        }
        sum_squares += static_cast<double>(squares);
    } else {
        double partial[4] = {0, 0, 0, 0};
        for (size_t f = 0; f < frames; ++f) {
            const int64_t value = load_sample(bytes + f * frame_bytes, 4);
            const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
            top = magnitude > top ? magnitude : top;
            partial[f % 4] += static_cast<double>(value) * static_cast<double>(value);
        }
        sum_squares += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
    peak = top;
}

}  // namespace

void LevelMeter::add(const uint8_t* bytes, size_t length) {
    const size_t frame_bytes = size_t{channels_} * sample_bytes_;
    const size_t frames = length / frame_bytes;
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        const uint8_t* first = bytes + size_t{ch} * sample_bytes_;
        if (sample_bytes_ == 4) {
            accumulate<4>(first, frames, frame_bytes, peak_[ch], sum_squares_[ch]);
        } else {
            accumulate<2>(first, frames, frame_bytes, peak_[ch], sum_squares_[ch]);
        }
    }
    sample_frames_ += frames;
}

std::vector<ChannelLevel> LevelMeter::levels() const {
    const double full_scale = sample_bytes_ == 4 ? 2147483648.0 : 32768.0;
    std::vector<ChannelLevel> levels(channels_);
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        levels[ch].peak_dbfs = dbfs(static_cast<double>(peak_[ch]), full_scale);
        if (sample_frames_ > 0) {
            levels[ch].rms_dbfs = dbfs(std::sqrt(sum_squares_[ch] / static_cast<double>(sample_frames_)), full_scale);
        }
    }
    return levels;
}

Progress::Progress(bool wanted, uint64_t total_bytes, double total_seconds)
    : total_bytes_(total_bytes), total_seconds_(total_seconds) {
    // A known length decides up front; an unknown one once enough is decoded.
    on_ = wanted && ::isatty(STDERR_FILENO) == 1 && (total_seconds == 0 || total_seconds > kProgressMinSeconds);
}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t bytes_done, double seconds_done) {
    if (!on_) return;
    if (total_seconds_ == 0 && seconds_done <= kProgressMinSeconds) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    drawn_ = true;
    if (total_bytes_ > 0) {
        constexpr int kWidth = 30;
        const double fraction = std::fmin(1.0, static_cast<double>(bytes_done) / static_cast<double>(total_bytes_));
        const int filled = static_cast<int>(fraction * kWidth);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%  %.1f s", bar, static_cast<int>(fraction * 100), seconds_done);
        if (total_seconds_ > 0) std::fprintf(stderr, " of %.1f s", total_seconds_);
    } else {
        std::fprintf(stderr, "\rdecoded %.1f s", seconds_done);
    }
    std::fflush(stderr);
}

void Progress::finish() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
    on_ = false;
}

void print_summary(std::FILE* to, const DecodeSummary& s) {
    std::fprintf(to, "zubpcm: %s -> %s\n", path_name(s.input.path, "standard input").c_str(),
                 s.out_path.empty() ? "nothing (--null)" : path_name(s.out_path, "standard output").c_str());
    std::fprintf(to, "  input    %s\n", input_line(s.input, s.input.rate, s.input_channels, s.input_bits).c_str());
    std::fprintf(to, "  output   %s, %u-bit, %u channels: %s\n", s.out_format == "wav" ? "WAV" : s.out_format.c_str(),
                 s.out_bits, s.out_channels, s.layout.c_str());
    std::fprintf(to, "  frames   %llu: %llu skipped, %llu cut at the capacity, %llu refused\n",
                 static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.skipped_frames),
                 static_cast<unsigned long long>(s.cut_frames), static_cast<unsigned long long>(s.refused_frames));
    std::fprintf(to, "  bytes    %llu in, %llu out\n", static_cast<unsigned long long>(s.bytes_in),
                 static_cast<unsigned long long>(s.bytes_out));
    for (size_t ch = 0; ch < s.levels.size(); ++ch) {
        std::fprintf(to, "  level    channel %zu: peak %s dBFS, RMS %s dBFS\n", ch + 1,
                     level_text(s.levels[ch].peak_dbfs).c_str(), level_text(s.levels[ch].rms_dbfs).c_str());
    }
    std::fprintf(to, "  time     %.3f s for %.3f s of audio", s.wall_seconds, s.audio_seconds);
    if (s.wall_seconds > 0) std::fprintf(to, " (%.1fx real time)", s.audio_seconds / s.wall_seconds);
    std::fprintf(to, "\n");
}

void print_summary_json(std::FILE* to, const DecodeSummary& s) {
    std::string out;
    {
        JsonObject root(out);
        json_input(root.member("input"), s.input, s.input_channels, s.input_bits);
        {
            JsonObject output(root.member("output"));
            if (s.out_path.empty()) {
                output.null("path");
            } else {
                output.string("path", s.out_path);
            }
            output.string("format", s.out_format)
                .number("channels", s.out_channels)
                .number("bits", s.out_bits)
                .string("layout", s.layout);
        }
        {
            JsonObject settings(root.member("settings"));
            settings.boolean("wide", s.wide).string("channel_mode", s.channel_mode);
            if (s.frame_bytes != 0) {
                settings.number("frame_bytes", s.frame_bytes);
            } else {
                settings.null("frame_bytes");
            }
            if (s.capacity != 0) {
                settings.number("capacity", s.capacity);
            } else {
                settings.null("capacity");
            }
        }
        root.number("frames", s.frames)
            .number("skipped_frames", s.skipped_frames)
            .number("cut_frames", s.cut_frames)
            .number("refused_frames", s.refused_frames)
            .number("bytes_in", s.bytes_in)
            .number("bytes_out", s.bytes_out);
        std::string& levels = root.member("levels");
        levels += '[';
        for (size_t ch = 0; ch < s.levels.size(); ++ch) {
            if (ch > 0) levels += ',';
            JsonObject level(levels);
            level.number("channel", ch + 1)
                .real("peak_dbfs", s.levels[ch].peak_dbfs, "%.4f")
                .real("rms_dbfs", s.levels[ch].rms_dbfs, "%.4f");
        }
        levels += ']';
        root.real("audio_seconds", s.audio_seconds).real("wall_seconds", s.wall_seconds);
        root.real("speed", s.wall_seconds > 0 ? std::optional<double>(s.audio_seconds / s.wall_seconds) : std::nullopt,
                  "%.2f");
    }
    std::fprintf(to, "%s\n", out.c_str());
}

void print_probe(std::FILE* to, const ProbeReport& r) {
    std::fprintf(to, "%s: %s\n", path_name(r.input.path, "standard input").c_str(),
                 input_line(r.input, r.rate, r.input_channels, r.input_bits).c_str());
    if (r.input.first_header) {
        const HdmvHeader& h = *r.input.first_header;
        std::fprintf(to, "  HDMV header   payload %u bytes; channel assignment %u (%u channels); "
                         "sampling frequency %u (%u Hz); bits %u (%u bits)\n",
                     h.payload_bytes, h.channel_code, h.channels, h.frequency_code, h.rate, h.bits_code, h.bits);
    }
    std::fprintf(to, "  Init          status %d for a first frame of %u bytes: %u Hz, %d channels, %u bits, "
                     "%u samples per channel\n",
                 r.init_status, r.first_frame_bytes, r.rate, r.channels, r.bits, r.samples_per_channel);
    if (r.init_status != 0) return;
    std::fprintf(to, "  instance      %u input channels, %u bits per sample\n", r.input_channels, r.input_bits);
    std::fprintf(to, "  output        %u-bit, %u channels: %s\n", r.out_bits, r.out_channels, r.layout.c_str());
}

void print_probe_json(std::FILE* to, const ProbeReport& r) {
    std::string out;
    {
        JsonObject root(out);
        json_input(root.member("input"), r.input, r.input_channels, r.input_bits);
        if (r.input.first_header) {
            const HdmvHeader& h = *r.input.first_header;
            JsonObject header(root.member("hdmv_header"));
            header.number("payload_bytes", h.payload_bytes)
                .number("channel_code", h.channel_code)
                .number("channels", h.channels)
                .number("frequency_code", h.frequency_code)
                .number("rate", h.rate)
                .number("bits_code", h.bits_code)
                .number("bits", h.bits);
        }
        {
            JsonObject init(root.member("init"));
            init.integer("status", r.init_status)
                .number("first_frame_bytes", r.first_frame_bytes)
                .number("rate", r.rate)
                .integer("channels", r.channels)
                .number("bits", r.bits)
                .number("samples_per_channel", r.samples_per_channel);
        }
        if (r.init_status == 0) {
            JsonObject output(root.member("output"));
            output.number("channels", r.out_channels).number("bits", r.out_bits).string("layout", r.layout);
        } else {
            root.null("output");
        }
    }
    std::fprintf(to, "%s\n", out.c_str());
}

}  // namespace zubpcm
