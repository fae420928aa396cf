/*
 * Measures decoded samples and turns the results of a run or a probe into text or single-line
 * JSON. LevelMeter::add folds interleaved blocks into running totals per channel, and levels()
 * converts those totals into the dBFS values and clip counts that a DecodeSummary carries. The
 * text and JSON forms of a report read the same struct and share helpers such as total_clipped,
 * probe_length and channel_layout_text, so those values agree in both. Progress draws on standard
 * error and leaves its line open, so finish() has to run before other text goes to the terminal.
 */
#include "report.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "layouts.h"

namespace zubpcm {
namespace {

// Builds the sample byte by byte, so neither the buffer's alignment nor the host's byte order
// matters. The bits are copied into a signed type to recover the sign: bytes 00 80 give 0x8000,
// which reads as -32768. The result is widened to 64 bits so that callers can negate even the most
// negative sample without overflow.
int64_t load_sample(const uint8_t* p, uint32_t sample_bytes) {
    if (sample_bytes == 4) {
        // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
        // more shifted by 24 would not fit.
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

// The test is written as a negation so that NaN is turned away along with zero, for which the
// logarithm would be minus infinity. Magnitudes are amplitudes, hence the factor 20: 16384 against
// 32768 is 0.5, or about -6.02 dBFS.
std::optional<double> dbfs(double magnitude, double full_scale) {
    if (!(magnitude > 0)) return std::nullopt;
    return 20.0 * std::log10(magnitude / full_scale);
}

// An empty level, which is what dbfs gives for silence, prints as "-inf". A 16-bit peak of 32767
// is about -0.0003 dBFS and so prints as "0.00".
std::string level_text(const std::optional<double>& level) {
    if (!level) return "-inf";
    char text[32];
    // A level just below 0 would print as "-0.00".
    std::snprintf(text, sizeof text, "%.2f", *level > -0.005 ? 0.0 : *level);
    return text;
}

using Json = nlohmann::ordered_json;  // members in the order they are written

// A number rounded to `places` decimals for reading, or null when there is none.
Json real(std::optional<double> value, int places) {
    // Missing, infinite and NaN values become JSON null, so callers can pass an optional straight
    // through. Rounding works on the scaled value: 1.23456 at 2 places becomes 123.456, then 123,
    // then 1.23.
    if (!value || !std::isfinite(*value)) return nullptr;
    const double scale = std::pow(10.0, places);
    return std::round(*value * scale) / scale;
}

// The channel count and bit depth are parameters because the callers pass the decoder instance's
// values, which the summary and the probe report keep outside StreamInfo.
Json json_input(const StreamInfo& input, uint32_t channels, uint32_t bits) {
    Json object = {{"path", input.path},
                   {"container", input.container},
                   {"format", input.format},
                   {"codec_type", hex32(input.codec_type)},
                   {"rate", input.rate},
                   {"channels", channels},
                   {"bits", bits}};
    // Stream 0 is a real index and only a negative one means there is none. In that case both keys
    // are left out rather than set to null.
    if (input.stream_index >= 0) {
        object["stream"] = input.stream_index;
        object["codec_id"] = input.codec_name;
    }
    return object;
}

void print_json(std::FILE* to, const Json& object) { std::fprintf(to, "%s\n", object.dump().c_str()); }

// The rate is a separate argument because the callers differ: the summary passes the input's own
// rate, the probe the rate that Init left.
std::string input_line(const StreamInfo& input, uint32_t rate, uint32_t channels, uint32_t bits) {
    const std::string stream = input.stream_index < 0 ? std::string()
                                                      : " stream #" + std::to_string(input.stream_index) + " (" +
                                                            input.codec_name + ")";
    return input.container + stream + ", " + input.format + ": " + std::to_string(channels) + " channel" +
           (channels == 1 ? "" : "s") + " at " + std::to_string(rate) + " Hz (codec type " +
           hex32(input.codec_type) + ", " + std::to_string(bits) + " bits)";
}

}  // namespace

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Each vector gets one zeroed entry per channel. A peak that stays at zero is what later makes a
// silent channel report no level.
LevelMeter::LevelMeter(uint32_t channels, uint32_t sample_bytes)
    : channels_(channels), sample_bytes_(sample_bytes), peak_(channels, 0), clipped_(channels, 0), sum_squares_(channels, 0.0) {}

namespace {

// One channel's peak and sum of squares over `frames` interleaved frames,
// one channel at a time so that each sum is its own chain. 16-bit squares
// are summed exactly in a 64-bit integer (one call's frames hold far fewer
// than 2^33 samples), which carries no floating-point latency from sample to
// sample; 32-bit squares go to four alternating doubles for the same reason.
template <uint32_t Bytes>
void accumulate(const uint8_t* bytes, size_t frames, size_t frame_bytes, uint64_t& peak, double& sum_squares,
                uint64_t& clipped) {
    // Full scale here is the largest positive sample, one less than the divisor used in levels().
    // At 16 bits, 32767, -32767 and -32768 therefore count as clipped and 32766 does not.
    constexpr uint64_t kFullScale = Bytes == 2 ? 0x7FFF : 0x7FFFFFFF;
    // The loop works on locals and stores through the references once at the end. Byte reads may
    // alias anything, so updating the references directly could force a store for every sample.
    uint64_t top = peak;
    uint64_t at_full_scale = 0;
    if constexpr (Bytes == 2) {
        // A 16-bit square is at most 2^30, so it would take 2^33 of them in one call to reach 2^63
        // and overflow this sum. Starting again at zero on each call keeps the bound per call, not
        // per stream.
        int64_t squares = 0;
        for (size_t f = 0; f < frames; ++f) {
            const int64_t value = load_sample(bytes + f * frame_bytes, 2);
            const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
            top = magnitude > top ? magnitude : top;
            at_full_scale += magnitude >= kFullScale ? 1 : 0;
            squares += value * value;
        }
        sum_squares += static_cast<double>(squares);
    } else {
        // An integer sum would not do at 32 bits: the square of -2^31 is 2^62, and two of those
        // already exceed a signed 64-bit integer. Sample f goes to partial[f % 4], so each
        // addition depends on the one four samples back instead of the previous one.
        double partial[4] = {0, 0, 0, 0};
        for (size_t f = 0; f < frames; ++f) {
            const int64_t value = load_sample(bytes + f * frame_bytes, 4);
            const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
            top = magnitude > top ? magnitude : top;
            at_full_scale += magnitude >= kFullScale ? 1 : 0;
            partial[f % 4] += static_cast<double>(value) * static_cast<double>(value);
        }
        sum_squares += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
    peak = top;
    clipped += at_full_scale;
}

}  // namespace

// May be called repeatedly, since the totals carry over from block to block. The channel count and
// sample size must not be zero, because their product is a divisor. For 16-bit stereo a frame is 4
// bytes, so 4096 bytes hold 1024 frames, and channel 1 starts at offset 2 and advances by 4.
void LevelMeter::add(const uint8_t* bytes, size_t length) {
    const size_t frame_bytes = size_t{channels_} * sample_bytes_;
    const size_t frames = length / frame_bytes;
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        const uint8_t* first = bytes + size_t{ch} * sample_bytes_;
        // The sample size is chosen once per channel, outside the sample loop. Any size other than
        // 4 is read as 16-bit, so the constructor must be given 2 or 4.
        if (sample_bytes_ == 4) {
            accumulate<4>(first, frames, frame_bytes, peak_[ch], sum_squares_[ch], clipped_[ch]);
        } else {
            accumulate<2>(first, frames, frame_bytes, peak_[ch], sum_squares_[ch], clipped_[ch]);
        }
    }
    // Counted once per block, outside the channel loop: this is the number of frames, which is
    // also the number of samples in each channel and so the divisor for its RMS.
    sample_frames_ += frames;
}

// Only reads the totals, so it can be called between blocks as well as at the end. The divisor is
// the magnitude of the most negative sample, so a peak cannot rise above 0 dBFS.
std::vector<ChannelLevel> LevelMeter::levels() const {
    const double full_scale = sample_bytes_ == 4 ? 2147483648.0 : 32768.0;
    std::vector<ChannelLevel> levels(channels_);
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        levels[ch].peak_dbfs = dbfs(static_cast<double>(peak_[ch]), full_scale);
        levels[ch].clipped = clipped_[ch];
        // With nothing metered the mean would be 0/0, so the RMS stays empty, as does the peak.
        // Otherwise a channel holding a constant 16384 has a root mean square of 16384 and reads
        // about -6.02 dBFS.
        if (sample_frames_ > 0) {
            levels[ch].rms_dbfs = dbfs(std::sqrt(sum_squares_[ch] / static_cast<double>(sample_frames_)), full_scale);
        }
    }
    return levels;
}

// A total of 0 seconds turns the display on provisionally, and update() then holds it back until
// enough audio is decoded. A known length of exactly kProgressMinSeconds gets no bar.
Progress::Progress(bool wanted, uint64_t total_bytes, double total_seconds)
    : total_bytes_(total_bytes), total_seconds_(total_seconds) {
    // A known length decides up front; an unknown one once enough is decoded.
    on_ = wanted && ::isatty(STDERR_FILENO) == 1 && (total_seconds == 0 || total_seconds > kProgressMinSeconds);
}

// Erases the line on early returns and exceptions too. After an explicit finish() this does
// nothing more, because drawn_ is already false.
Progress::~Progress() { finish(); }

void Progress::update(uint64_t bytes_done, double seconds_done) {
    if (!on_) return;
    // Applies only when the length is unknown; a known length was already checked in the
    // constructor.
    if (total_seconds_ == 0 && seconds_done <= kProgressMinSeconds) return;
    const auto now = std::chrono::steady_clock::now();
    // The drawn_ test lets the first draw through at once, as last_draw_ holds no real time before
    // it. A steady clock keeps the 100 ms spacing unaffected by changes to the system time.
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    drawn_ = true;
    // The bar needs a byte total. Without one a running count is shown, even if the length in
    // seconds is known.
    if (total_bytes_ > 0) {
        constexpr int kWidth = 30;
        // Capped at 1 so that reading past the expected total cannot show more than 100%. Both
        // conversions below truncate: 50 of 200 bytes is 0.25, giving 7 of 30 marks and 25%.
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
    // The text ends without a newline, so it is flushed explicitly to appear at once.
    std::fflush(stderr);
}

// Returns to the start of the line and clears to its end, but only if something was drawn, so that
// no escape codes reach a redirected standard error. Clearing on_ makes later update() calls do
// nothing.
void Progress::finish() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
    on_ = false;
}

uint64_t total_clipped(const std::vector<ChannelLevel>& levels) {
    uint64_t total = 0;
    for (const ChannelLevel& level : levels) total += level.clipped;
    return total;
}

// Rounds to whole milliseconds once, before splitting into fields, so that a carry reaches the
// higher ones: 59.9996 s becomes 60000 ms and prints as "00:01:00.000". Negative values and NaN
// print as zero. Hours do not wrap into days and simply grow wider past 99.
std::string clock_text(double seconds) {
    const auto millis = static_cast<uint64_t>(std::llround(seconds > 0 ? seconds * 1000.0 : 0.0));
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(millis / 3600000),
                  static_cast<unsigned long long>(millis / 60000 % 60), static_cast<unsigned long long>(millis / 1000 % 60),
                  static_cast<unsigned long long>(millis % 1000));
    return text;
}

void print_summary(std::FILE* to, const DecodeSummary& s) {
    // uint64_t is unsigned long on some platforms, so counts are cast to the type that %llu
    // expects.
    const auto count = [](uint64_t n) { return static_cast<unsigned long long>(n); };
    // An unknown rate of 0 is replaced by 1 to keep the divisions below defined.
    const double rate = s.input.rate > 0 ? s.input.rate : 1;
    // An empty out_path stands for --null. The temporary strings behind the c_str() calls live
    // until the end of the full statement, so fprintf can still read them.
    std::fprintf(to, "zubpcm: %s -> %s\n", input_name(s.input.path).c_str(),
                 s.out_path.empty() ? "nothing (--null)" : output_name(s.out_path).c_str());
    std::fprintf(to, "  input    %s\n", input_line(s.input, s.input.rate, s.input_channels, s.input_bits).c_str());
    std::fprintf(to, "  output   %s, %u-bit, %u channels: %s", s.out_format == "wav" ? "WAV" : s.out_format.c_str(),
                 s.out_bits, s.out_channels, s.layout.c_str());
    // The mask is shown only for WAV output with more than two channels; print_summary_json uses
    // the same condition for its channel_mask key.
    if (s.out_channels > 2 && s.out_format == "wav") std::fprintf(to, "; mask %s", describe_mask(s.out_mask).c_str());
    std::fprintf(to, "\n");
    std::fprintf(to, "  calls    %llu decode calls: %llu skipped, %llu cut at the capacity, %llu refused\n",
                 count(s.calls), count(s.skipped_calls), count(s.cut_calls), count(s.refused_calls));
    if (s.parameter_changes > 0) {
        std::fprintf(to, "  changes  %llu HDMV parameter changes, each decoded by a new instance\n",
                     count(s.parameter_changes));
    }
    if (!s.call_bytes.empty()) {
        std::fprintf(to, "  sizes   ");
        for (const uint32_t bytes : s.call_bytes) std::fprintf(to, " %u", bytes);
        std::fprintf(to, "\n");
    }
    std::fprintf(to, "  samples  %llu sample frames read (%s)", count(s.sample_frames),
                 clock_text(static_cast<double>(s.sample_frames) / rate).c_str());
    // Zero means the input announced no length, so the comparison is left out of the line; the
    // JSON form writes null instead.
    if (s.announced_sample_frames != 0) {
        std::fprintf(to, " of %llu announced (%s)", count(s.announced_sample_frames),
                     clock_text(static_cast<double>(s.announced_sample_frames) / rate).c_str());
    }
    std::fprintf(to, "\n");
    std::fprintf(to, "  written  %llu sample frames (%s)\n", count(s.output_sample_frames),
                 clock_text(static_cast<double>(s.output_sample_frames) / rate).c_str());
    std::fprintf(to, "  bytes    %llu in, %llu out\n", count(s.bytes_in), count(s.bytes_out));
    for (size_t ch = 0; ch < s.levels.size(); ++ch) {
        std::fprintf(to, "  level    channel %zu: peak %s dBFS, RMS %s dBFS, %llu clipped\n", ch + 1,
                     level_text(s.levels[ch].peak_dbfs).c_str(), level_text(s.levels[ch].rms_dbfs).c_str(),
                     count(s.levels[ch].clipped));
    }
    std::fprintf(to, "  clipped  %llu of %llu output samples at full scale; %llu NaN and %llu infinite input samples\n",
                 count(total_clipped(s.levels)), count(s.output_samples), count(s.nan_samples),
                 count(s.infinite_samples));
    std::fprintf(to, "  time     %.3f s for %s of audio", s.wall_seconds, clock_text(s.audio_seconds).c_str());
    // Left out when no time was measured, to avoid dividing by zero. For example, 60 s of audio
    // decoded in 2 s shows as 30.0x.
    if (s.wall_seconds > 0) std::fprintf(to, " (%.1fx real time)", s.audio_seconds / s.wall_seconds);
    std::fprintf(to, "\n");
}

// Keys appear in the order they are assigned here, because Json keeps insertion order. Most
// unknown values are written as null so that their key stays present, while channel_mask and
// call_bytes are added only when they apply.
void print_summary_json(std::FILE* to, const DecodeSummary& s) {
    Json root;
    root["input"] = json_input(s.input, s.input_channels, s.input_bits);
    // Both arms of the conditional are wrapped in Json because a null pointer and a string have no
    // common type. The braced pairs, each starting with a string, become the members of an object.
    root["output"] = {{"path", s.out_path.empty() ? Json(nullptr) : Json(s.out_path)},
                      {"format", s.out_format},
                      {"channels", s.out_channels},
                      {"bits", s.out_bits},
                      {"layout", s.layout}};
    if (s.out_channels > 2 && s.out_format == "wav") root["output"]["channel_mask"] = s.out_mask;
    root["settings"] = {{"wide", s.wide},
                        {"channel_mode", s.channel_mode},
                        {"frame_bytes", s.frame_bytes != 0 ? Json(s.frame_bytes) : Json(nullptr)},
                        {"capacity", s.capacity != 0 ? Json(s.capacity) : Json(nullptr)}};
    root["calls"] = s.calls;
    root["skipped_calls"] = s.skipped_calls;
    root["cut_calls"] = s.cut_calls;
    root["refused_calls"] = s.refused_calls;
    root["bytes_in"] = s.bytes_in;
    root["bytes_out"] = s.bytes_out;
    root["sample_frames"] = s.sample_frames;
    root["announced_sample_frames"] = s.announced_sample_frames != 0 ? Json(s.announced_sample_frames) : Json(nullptr);
    root["output_sample_frames"] = s.output_sample_frames;
    root["clipped_samples"] = total_clipped(s.levels);
    root["nan_samples"] = s.nan_samples;
    root["infinite_samples"] = s.infinite_samples;
    root["cut_bytes"] = s.cut_bytes;
    root["parameter_changes"] = s.parameter_changes;
    root["interrupted"] = s.interrupted;
    if (!s.call_bytes.empty()) root["call_bytes"] = s.call_bytes;
    // Starts as an explicit array so that a run with no channels gives [] and not null.
    Json levels = Json::array();
    for (size_t ch = 0; ch < s.levels.size(); ++ch) {
        levels.push_back({{"channel", ch + 1},
                          {"peak_dbfs", real(s.levels[ch].peak_dbfs, 4)},
                          {"rms_dbfs", real(s.levels[ch].rms_dbfs, 4)},
                          {"clipped", s.levels[ch].clipped}});
    }
    root["levels"] = levels;
    root["audio_seconds"] = real(s.audio_seconds, 6);
    root["output_seconds"] = real(s.input.rate > 0 ? static_cast<double>(s.output_sample_frames) / s.input.rate : 0.0, 6);
    root["wall_seconds"] = real(s.wall_seconds, 6);
    // Wrapping the quotient in an optional lets both arms share a type; an unmeasured time then
    // passes through real() as null.
    root["speed"] = real(s.wall_seconds > 0 ? std::optional<double>(s.audio_seconds / s.wall_seconds) : std::nullopt, 2);
    print_json(to, root);
}

namespace {

struct ProbeLength {
    uint64_t sample_frames;  // 0: unknown
    std::string duration;    // "00:00:03.000", or "unknown"
};

// The announced length wins and the input's total is the fallback. If the rate is 0, the frame
// count is still returned and only the duration is "unknown". For example, 144000 frames at 48000
// Hz give "00:00:03.000".
ProbeLength probe_length(const ProbeReport& r) {
    const uint64_t frames =
        r.input.announced_sample_frames != 0 ? r.input.announced_sample_frames : r.input.total_sample_frames;
    if (frames == 0 || r.rate == 0) return {frames, "unknown"};
    return {frames, clock_text(static_cast<double>(frames) / r.rate)};
}

// Where the input's channels are, as soxi and ffprobe say it: the
// container's layout name, the mask of that order, or the order assumed.
std::string channel_layout_text(const StreamInfo& input, uint32_t channels) {
    const uint32_t mask = wav_mask(input_positions(input, channels));
    std::string text;
    if (!input.layout_name.empty()) text = input.layout_name + ", ";
    if (input.first_header) text += "HDMV channel assignment " + std::to_string(input.first_header->channel_code) + ", ";
    // Only when no layout name, HDMV header, channel map or mask is present is the order an
    // assumption. Mono and stereo are then simply named, while larger counts state the mask that
    // was assumed. A new source of layout information has to be added to this test, or its input
    // would be described as having none.
    if (!input.first_header && input.layout_name.empty() && input.channel_map.empty() && input.layout_mask == 0) {
        return channels <= 2 ? std::string(channels == 1 ? "mono" : "stereo")
                             : "no layout given; read in the WAV order of mask " + describe_mask(mask);
    }
    return text + "mask " + describe_mask(mask);
}

}  // namespace

void print_probe(std::FILE* to, const ProbeReport& r) {
    std::fprintf(to, "%s: %s\n", input_name(r.input.path).c_str(),
                 input_line(r.input, r.rate, r.input_channels, r.input_bits).c_str());
    if (r.input.first_header) {
        const HdmvHeader& h = *r.input.first_header;
        std::fprintf(to, "  HDMV header   payload %u bytes; channel assignment %u (%u channels); "
                         "sampling frequency %u (%u Hz); bits %u (%u bits)\n",
                     h.payload_bytes, h.channel_code, h.channels, h.frequency_code, h.rate, h.bits_code, h.bits);
    }
    const ProbeLength length = probe_length(r);
    std::fprintf(to, "  length        %s, ", length.duration.c_str());
    if (length.sample_frames != 0) {
        std::fprintf(to, "%llu sample frames", static_cast<unsigned long long>(length.sample_frames));
    } else {
        std::fprintf(to, "sample frames unknown");
    }
    if (r.input.total_bytes != 0) std::fprintf(to, ", %llu bytes", static_cast<unsigned long long>(r.input.total_bytes));
    // Opens with a newline because the length line above is built in pieces and left unfinished.
    std::fprintf(to, "\n  channels      %u: %s\n", r.input_channels, channel_layout_text(r.input, r.input_channels).c_str());
    std::fprintf(to, "  Init          status %d for a first frame of %u bytes: %u Hz, %d channels, %u bits, "
                     "%u samples per channel\n",
                 r.init_status, r.first_frame_bytes, r.rate, r.channels, r.bits, r.samples_per_channel);
    // The lines below describe output that exists only once Init accepted the stream, so a refused
    // one ends here. probe_json marks the same case with a null "output".
    if (r.init_status != 0) return;
    std::fprintf(to, "  instance      %u input channels, %u bits per sample\n", r.input_channels, r.input_bits);
    std::fprintf(to, "  output        %u-bit, %u channels: %s\n", r.out_bits, r.out_channels, r.layout.c_str());
}

void print_probe_json(std::FILE* to, const ProbeReport& r) { std::fprintf(to, "%s\n", probe_json(r).c_str()); }

std::string probe_json(const ProbeReport& r) {
    Json root;
    root["input"] = json_input(r.input, r.input_channels, r.input_bits);
    if (r.input.first_header) {
        const HdmvHeader& h = *r.input.first_header;
        root["hdmv_header"] = {{"payload_bytes", h.payload_bytes}, {"channel_code", h.channel_code},
                               {"channels", h.channels},           {"frequency_code", h.frequency_code},
                               {"rate", h.rate},                   {"bits_code", h.bits_code},
                               {"bits", h.bits}};
    }
    const ProbeLength length = probe_length(r);
    // The seconds need both a frame count and a rate, the same condition under which the duration
    // is not "unknown".
    root["length"] = {{"duration", length.duration},
                      {"seconds", length.sample_frames != 0 && r.rate != 0
                                      ? real(static_cast<double>(length.sample_frames) / r.rate, 6)
                                      : Json(nullptr)},
                      {"sample_frames", length.sample_frames != 0 ? Json(length.sample_frames) : Json(nullptr)},
                      {"file_bytes", r.input.total_bytes != 0 ? Json(r.input.total_bytes) : Json(nullptr)}};
    root["channels"] = {{"count", r.input_channels},
                        {"layout", r.input.layout_name.empty() ? Json(nullptr) : Json(r.input.layout_name)},
                        {"mask", wav_mask(input_positions(r.input, r.input_channels))},
                        {"description", channel_layout_text(r.input, r.input_channels)}};
    root["init"] = {{"status", r.init_status},
                    {"first_frame_bytes", r.first_frame_bytes},
                    {"rate", r.rate},
                    {"channels", r.channels},
                    {"bits", r.bits},
                    {"samples_per_channel", r.samples_per_channel}};
    if (r.init_status == 0) {
        root["output"] = {{"channels", r.out_channels}, {"bits", r.out_bits}, {"layout", r.layout}};
    } else {
        root["output"] = nullptr;
    }
    // A refused stream keeps its full report and gains the same three keys that error_json writes,
    // so a script can look for "error" in either kind of object.
    if (!r.error.empty()) {
        root["error"] = r.error;
        root["file"] = r.input.path;
        root["exit"] = 1;
    }
    return root.dump();
}

// Three pairs that each start with a string make nlohmann::json build an object rather than an
// array. An empty file name, for an error tied to no input, becomes null.
std::string error_json(const std::string& error, const std::string& file, int exit_status) {
    return Json{{"error", error}, {"file", file.empty() ? Json(nullptr) : Json(file)}, {"exit", exit_status}}.dump();
}

void print_error_json(std::FILE* to, const std::string& error, const std::string& file, int exit_status) {
    std::fprintf(to, "%s\n", error_json(error, file, exit_status).c_str());
}

}  // namespace zubpcm
