// What zubpcm tells people and scripts: a progress bar while it decodes, the
// closing summary (as text or one JSON object), and the probe report.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "inputs.h"

namespace zubpcm {

// ---------------------------------------------------------------------------
// Levels.
// ---------------------------------------------------------------------------

// Peak and RMS level of one channel in dBFS: relative to full scale (32768
// for 16-bit, 2^31 for 32-bit samples), RMS taken plainly (a full-scale sine
// reads -3.01 dBFS). Silence has no level.
struct ChannelLevel {
    std::optional<double> peak_dbfs;
    std::optional<double> rms_dbfs;
    // Samples at full scale (a magnitude of 32767 or more at 16 bits, 2^31 - 1
    // or more at 32 bits): where the decoder's saturation clipped, as sox counts.
    uint64_t clipped = 0;
};

// Accumulates the levels of interleaved little-endian output samples.
class LevelMeter {
public:
    LevelMeter(uint32_t channels, uint32_t sample_bytes);
    // `bytes` holds whole sample frames.
    void add(const uint8_t* bytes, size_t length);
    std::vector<ChannelLevel> levels() const;
    uint64_t samples() const { return sample_frames_ * channels_; }

private:
    uint32_t channels_;
    uint32_t sample_bytes_;
    std::vector<uint64_t> peak_;      // largest magnitude
    std::vector<uint64_t> clipped_;   // samples at full scale
    std::vector<double> sum_squares_;
    uint64_t sample_frames_ = 0;
};

// ---------------------------------------------------------------------------
// Progress.
// ---------------------------------------------------------------------------

// Inputs shorter than this many seconds of audio get no progress bar.
inline constexpr double kProgressMinSeconds = 5.0;

// A one-line bar on standard error, redrawn at most ten times a second and
// erased at the end. Shown only when standard error is a terminal, --quiet is
// not given and the input is longer than kProgressMinSeconds; for an input of
// unknown length, once that much audio is decoded, as a running count.
class Progress {
public:
    // `total_bytes` and `total_seconds` are 0 when unknown.
    Progress(bool wanted, uint64_t total_bytes, double total_seconds);
    ~Progress();
    void update(uint64_t bytes_done, double seconds_done);
    void finish();

private:
    bool on_ = false;
    bool drawn_ = false;
    uint64_t total_bytes_;
    double total_seconds_;
    std::chrono::steady_clock::time_point last_draw_{};
};

// ---------------------------------------------------------------------------
// Summary of a decode run.
// ---------------------------------------------------------------------------

struct DecodeSummary {
    StreamInfo input;
    std::string out_path;
    std::string out_format;       // "wav", "s16le", "s32le"
    uint32_t out_channels = 0;
    uint32_t out_bits = 0;
    uint32_t out_mask = 0;        // the WAV channel mask written; 0: unspecified
    std::string layout;           // what the decoder did with the channels
    uint32_t input_channels = 0;  // as the decoder's instance holds them
    uint32_t input_bits = 0;
    // Settings.
    bool wide = false;
    std::string channel_mode;
    uint32_t frame_bytes = 0;     // 0: each HDMV frame's own length
    uint32_t capacity = 0;        // 0: enough for each frame
    // Counts.
    uint64_t calls = 0;           // decode calls
    uint64_t skipped_calls = 0;  // answered a skip request
    uint64_t cut_calls = 0;      // output cut at the capacity
    uint64_t refused_calls = 0;  // refused by the decoder
    uint64_t bytes_in = 0;        // handed to the decoder
    uint64_t bytes_out = 0;       // reported by the decoder
    std::vector<ChannelLevel> levels;
    double audio_seconds = 0;
    double wall_seconds = 0;
    uint64_t output_samples = 0;           // metered
    uint64_t sample_frames = 0;            // handed to the decoder
    uint64_t announced_sample_frames = 0;  // what the input said it holds; 0: it did not say
    uint64_t output_sample_frames = 0;     // written (or, with --null, taken)
    uint64_t cut_bytes = 0;                // output lost at the capacity
    uint64_t parameter_changes = 0;        // HDMV headers that changed the stream, each a new instance
    uint64_t nan_samples = 0;              // float input samples that were NaN
    uint64_t infinite_samples = 0;         // float input samples that were infinite
    bool interrupted = false;              // an interrupt ended the input early
    std::vector<uint32_t> call_bytes;      // each decode call's frame bytes, with --call-sizes
};

// All channels' clipped samples.
uint64_t total_clipped(const std::vector<ChannelLevel>& levels);

// "00:01:02.345": a length for people, as soxi and ffprobe print it.
std::string clock_text(double seconds);

void print_summary(std::FILE* to, const DecodeSummary& summary);
void print_summary_json(std::FILE* to, const DecodeSummary& summary);

// ---------------------------------------------------------------------------
// Probe report: what Init makes of the first frame.
// ---------------------------------------------------------------------------

struct ProbeReport {
    StreamInfo input;
    uint32_t first_frame_bytes = 0;
    int32_t init_status = -1;
    uint32_t rate = 0;                 // the words Init left
    int32_t channels = 0;
    uint32_t bits = 0;
    uint32_t samples_per_channel = 0;
    uint32_t input_channels = 0;       // the instance's own words
    uint32_t input_bits = 0;
    uint32_t out_channels = 0;         // under the probe's settings
    uint32_t out_bits = 0;
    std::string layout;
    std::string error;                 // why Init refused the stream, "" when it did not
};

void print_probe(std::FILE* to, const ProbeReport& report);
void print_probe_json(std::FILE* to, const ProbeReport& report);
// The same object as text, for an array of several.
std::string probe_json(const ProbeReport& report);
// {"error": ..., "file": ..., "exit": ...} as text.
std::string error_json(const std::string& error, const std::string& file, int exit_status);

// {"error": what, "file": file (null when ""), "exit": exit_status}.
void print_error_json(std::FILE* to, const std::string& error, const std::string& file, int exit_status);

// "0x20050100".
std::string hex32(uint32_t value);

}  // namespace zubpcm
