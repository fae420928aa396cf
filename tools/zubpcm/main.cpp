// zubpcm: decodes sound files, containers and raw PCM or HDMV LPCM streams
// through libwrapzubpcmcalbody, frame by frame, the way a host media framework drives
// the codec body, and reports what the library made of them.
//
//   zubpcm decode IN OUT [options]   decode IN into a WAV (or raw) OUT
//   zubpcm decode --null IN          decode and report, write nothing
//   zubpcm probe IN [options]        length, layout, and what Init reports for the first frame
//   zubpcm tone OUT [options]        a raw 16-bit test tone, for hosts without sox
//
// Exit status: 0 done, 1 bad input (or a library that refuses it, or an OUT
// that may not be written), 2 bad usage.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "body_loader.h"
#include "input_file.h"
#include "errors.h"
#include "inputs.h"
#include "layouts.h"
#include "outputs.h"
#include "report.h"
#include "wrapzubpcmcalbody.h"

namespace zubpcm {
namespace {

// The largest output buffer --capacity may ask for.
constexpr uint32_t kMaxCapacity = 256u << 20;

// -ss and -t as given, in seconds.
struct TimeRange {
    std::optional<double> start;
    std::optional<double> duration;
};

// Options that both commands share: the input and the decoder's settings.
struct CommonOptions {
    std::string in;
    std::string format;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t frame_bytes = 0;
    bool wide = false;
    std::string channel_mode = "stereo";
    std::string library = ZUBPCM_LIBRARY_NAME;
    int32_t log_level = -1;  // the library's own log lines stay quiet unless asked for
    bool json = false;
    bool demux = false;
    uint32_t stream = 0;
    std::string spool_limit;  // "" for the default
    // Which of the optional numbers were given.
    const CLI::Option* rate_option = nullptr;
    const CLI::Option* channels_option = nullptr;
    const CLI::Option* frame_bytes_option = nullptr;
    const CLI::Option* stream_option = nullptr;
};

struct DecodeOptions {
    CommonOptions common;
    std::string out;
    std::string out_format = "wav";
    uint32_t capacity = 0;
    const CLI::Option* capacity_option = nullptr;
    std::vector<uint64_t> skip_frames;
    bool quiet = false;
    bool overwrite = false;
    bool no_overwrite = false;  // -n: the default, said out loud
    bool null_sink = false;
    bool strict = false;  // a shortfall of sample frames fails the run
    bool call_sizes = false;
    bool verbose = false;  // -v: a line for each decode call
    const CLI::Option* start_option = nullptr;
    const CLI::Option* duration_option = nullptr;
    TimeRange times;
};

// A whole number, checked before its range so that "abc" is not called out of range.
const CLI::Validator kWholeNumber(
    [](std::string& text) -> std::string {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
            return "'" + text + "' is not a whole number";
        }
        return "";
    },
    "", "whole number");

// A time as ffmpeg and sox take it: seconds ("12.5") or [[hh:]mm:]ss[.mmm].
std::optional<double> parse_time(const std::string& text) {
    double seconds = 0;
    size_t at = 0;
    int fields = 0;
    while (at <= text.size()) {
        const size_t colon = text.find(':', at);
        const std::string field = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        const bool last = colon == std::string::npos;
        if (field.empty() || field.find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos ||
            std::count(field.begin(), field.end(), '.') > 1 || field == "." || ++fields > 3) {
            return std::nullopt;
        }
        const double value = std::strtod(field.c_str(), nullptr);
        if (fields > 1 && value >= 60) return std::nullopt;
        seconds = seconds * 60 + value;
        if (last) break;
        at = colon + 1;
    }
    return std::isfinite(seconds) && seconds <= 1e9 ? std::optional<double>(seconds) : std::nullopt;
}

const CLI::Validator kTime(
    [](std::string& text) -> std::string {
        return parse_time(text) ? "" : "'" + text + "' is no time: give seconds (12.5) or hh:mm:ss.mmm";
    },
    "TIME", "time");

// A byte count with an optional K, M or G (powers of 1024).
std::optional<uint64_t> parse_bytes(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits > 15) return std::nullopt;
    const std::string unit = text.substr(digits);
    const uint64_t value = std::stoull(text.substr(0, digits));
    if (unit.empty()) return value;
    if (unit == "K" || unit == "k" || unit == "KiB") return value << 10;
    if (unit == "M" || unit == "MiB") return value << 20;
    if (unit == "G" || unit == "GiB") return value << 30;
    return std::nullopt;
}

void add_common_options(CLI::App& command, CommonOptions& o) {
    command.add_option("-f,--format", o.format,
                       "Read IN as raw samples of this format, or as an HDMV LPCM frame stream (hdmv), "
                       "instead of as a sound file")
        ->check(CLI::IsMember(input_format_names()));
    o.rate_option = command.add_option("--rate", o.rate, "Sampling rate of raw input, in Hz")
                        ->check(kWholeNumber)
                        ->check(CLI::Range(1u, 4000000u));
    o.channels_option = command.add_option("--channels", o.channels, "Channel count of raw input")
                            ->check(kWholeNumber)
                            ->check(CLI::Range(1u, 1024u));
    o.frame_bytes_option =
        command.add_option("--frame-bytes", o.frame_bytes,
                           "Bytes per decode call for sound files and raw input, rounded down to whole sample "
                           "frames (default: 1024 sample frames)")
            ->check(kWholeNumber)
            ->check(CLI::Range(1u, kMaxFrameBytes));
    command.add_flag("--wide", o.wide, "32-bit output for 24-, 32- and 64-bit input");
    command.add_option("--channel-mode", o.channel_mode,
                       "stereo: down-mix to two channels; six: 5 to 8 channels as 5.1; "
                       "multi: 3 or more channels as they are (five become 5.1)")
        ->check(CLI::IsMember({"stereo", "six", "multi"}));
    command.add_option("--library", o.library, "The codec body to load")->capture_default_str();
    command.add_option("--log-level", o.log_level, "The library's log level; negative silences it")
        ->capture_default_str();
    command.add_flag("--json", o.json, "Print the report as one JSON object");
    command.add_flag("--demux", o.demux,
                     "Read IN through libavformat even if libsndfile reads it (containers are read so anyway)");
    o.stream_option = command.add_option("--stream", o.stream,
                                         "The container's stream to decode (default: the first PCM audio stream)")
                          ->check(kWholeNumber);
    command.add_option("--spool-limit", o.spool_limit,
                     "The most bytes of a stream copied to TMPDIR for a format that must seek (RF64, W64, CAF, "
                     "QuickTime), as a count or with K, M or G (default: 2G, or TMPDIR's free space if less)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return parse_bytes(text) ? "" : "'" + text + "' is no byte count (for example 500M or 2G)";
            },
            "BYTES", "bytes"));
}

// -y and -n, as ffmpeg spells them: whether an existing OUT file may be replaced.
void add_overwrite_options(CLI::App& command, bool& overwrite, bool& no_overwrite) {
    CLI::Option* yes = command.add_flag("-y,--overwrite", overwrite, "Replace OUT if it is an existing file");
    command.add_flag("-n,--no-overwrite", no_overwrite, "Stop if OUT is an existing file (the default)")
        ->excludes(yes);
}

ChannelMode channel_mode_of(const std::string& name) {
    if (name == "six") return ChannelMode::Six;
    if (name == "multi") return ChannelMode::Multi;
    return ChannelMode::Stereo;
}

InputRequest input_request(const CommonOptions& o) {
    InputRequest request;
    request.path = o.in;
    request.format = o.format;
    if (o.rate_option->count() > 0) request.rate = o.rate;
    if (o.channels_option->count() > 0) request.channels = o.channels;
    if (o.frame_bytes_option->count() > 0) request.frame_bytes = o.frame_bytes;
    request.demux = o.demux || o.stream_option->count() > 0;
    if (o.stream_option->count() > 0) request.stream = o.stream;
    request.spool_limit = o.spool_limit.empty() ? default_spool_limit() : *parse_bytes(o.spool_limit);
    return request;
}

// Why the decoder refused a frame, from its status and result word.
std::string refusal(const DecodeReport& report, uint32_t bits) {
    if (report.status == -1) {
        return "unsupported sample width: the library reads " + std::to_string(bits) +
               "-bit samples only from HDMV LPCM streams";
    }
    if (report.status != 0) return "the library's instance cannot decode (status " + std::to_string(report.status) + ")";
    if (report.result == (DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED)) {
        return "unsupported sample width: the library has no converter for " + std::to_string(bits) +
               "-bit samples (result " + hex32(report.result) + ")";
    }
    return "the library refused the frame (result " + hex32(report.result) + ")";
}

// Why Init refused the stream.
std::string init_refusal(const StreamInfo& info, const InitReport& init) {
    if (info.first_header) {
        const std::string problem = hdmv_header_problem(*info.first_header);
        if (!problem.empty()) return "HDMV frame 1: " + problem + "; Init refused the stream";
    }
    return "Init refused the stream (status " + std::to_string(init.status) + ")";
}

// The stream's length in seconds, when the input knows it; 0 otherwise.
double total_seconds(const StreamInfo& info) {
    if (info.rate == 0) return 0;
    if (info.total_sample_frames > 0) return static_cast<double>(info.total_sample_frames) / info.rate;
    if (info.block_align > 0 && info.total_bytes > 0) {
        return static_cast<double>(info.total_bytes / info.block_align) / info.rate;
    }
    if (info.channels > 0 && info.bits > 0 && info.total_bytes > 0) {
        return static_cast<double>(info.total_bytes) * 8.0 / (double{1} * info.channels * info.bits * info.rate);
    }
    return 0;
}

// -q: warnings are left out too.
bool g_quiet = false;

void warn(const std::string& what) {
    if (!g_quiet) std::fprintf(stderr, "zubpcm: warning: %s\n", what.c_str());
}

// Where an error's JSON object goes under --json: standard output, unless
// it carries the audio (OUT "-").
bool g_json_errors = false;
std::FILE* g_json_errors_to = stdout;

// "announced 48000 sample frames (00:00:01.000), read 16656 (00:00:00.347)",
// or "" when the input said nothing or everything it announced arrived.
// `slack`: frames by which the announcement may run over (a rounded duration).
std::string shortfall(uint64_t announced, uint64_t slack, uint64_t read, uint32_t rate) {
    if (announced == 0 || read + slack >= announced) return "";
    const auto seconds = [rate](uint64_t frames) { return clock_text(static_cast<double>(frames) / rate); };
    return "announced " + std::to_string(announced) + " sample frames (" + seconds(announced) + "), read " +
           std::to_string(read) + " (" + seconds(read) + "): the input ends early";
}

// "10253 of 96000 output samples clipped at full scale (channel 1: 5120, channel 2: 5133)", or "".
std::string clipping(const std::vector<ChannelLevel>& levels, uint64_t samples) {
    const uint64_t total = total_clipped(levels);
    if (total == 0) return "";
    std::string text = std::to_string(total) + " of " + std::to_string(samples) +
                       " output samples clipped at full scale (";
    for (size_t ch = 0; ch < levels.size(); ++ch) {
        text += (ch > 0 ? ", channel " : "channel ") + std::to_string(ch + 1) + ": " + std::to_string(levels[ch].clipped);
    }
    return text + ")";
}

// The instance for a stream, created from its first frame; `frame` holds that
// frame afterwards (empty for an empty stream).
struct OpenedStream {
    std::unique_ptr<Input> input;
    std::unique_ptr<DecoderInstance> decoder;
    std::vector<uint8_t> frame;
    bool have_frame = false;
    InitReport init;
};

// Sample frames of a -ss or -t time at a rate.
uint64_t frames_of(double seconds, uint32_t rate) {
    return static_cast<uint64_t>(std::llround(seconds * static_cast<double>(rate)));
}

// -ss and -t in sample frames, once the rate is known.
struct FrameRange {
    uint64_t start = 0;
    std::optional<uint64_t> end;  // the first sample frame past the range
    uint64_t skipped = 0;         // sample frames the input itself passed over before its first frame
};

OpenedStream open_stream(const BodyLibrary& library, const CommonOptions& o, const TimeRange& times = {},
                         FrameRange* range = nullptr) {
    OpenedStream stream;
    stream.input = open_input(input_request(o));
    const StreamInfo& info = stream.input->info();
    stream.decoder = std::make_unique<DecoderInstance>(library, info.codec_type);
    if (range != nullptr && info.rate > 0) {
        if (times.start) range->start = frames_of(*times.start, info.rate);
        if (times.duration) range->end = range->start + frames_of(*times.duration, info.rate);
        // An input of fixed-size frames starts at -ss, as a host's seek puts it there, and ends after -t.
        range->skipped = range->start > 0 ? stream.input->skip_sample_frames(range->start) : 0;
        if (range->end && range->skipped == range->start) {
            stream.input->limit_sample_frames(*range->end - range->start);
        }
    }
    stream.have_frame = stream.input->next_frame(stream.frame);
    InitRequest request{info.codec_type, info.rate, info.channels, info.bits};
    // Init never writes the frame; HDMV LPCM reads its header.
    stream.init = stream.decoder->init(request, stream.have_frame ? stream.frame.data() : nullptr,
                                       static_cast<uint32_t>(stream.frame.size()));
    return stream;
}

// OUT as the decoder's output shape needs it, but for where OUT is. Throws
// ToolError for a raw format of the wrong width.
OutputRequest output_request(const DecodeOptions& o, const StreamInfo& info, uint32_t in_channels,
                             const OutputShape& shape, uint32_t rate) {
    OutputRequest request;
    request.format = output_format_from_name(o.out_format);
    request.rate = rate;
    request.channels = shape.channels;
    request.sample_bytes = shape.sample_bytes;
    const uint32_t raw_bytes = request.format == OutputFormat::RawS32le ? 4 : 2;
    if (request.format != OutputFormat::Wav && raw_bytes != shape.sample_bytes) {
        throw bad_usage(std::string("the decoder writes ") + (shape.sample_bytes == 4 ? "32" : "16") +
                        "-bit samples for this input; use -F " + (shape.sample_bytes == 4 ? "s32le" : "s16le"));
    }
    const Positions positions = output_positions(shape.treatment, input_positions(info, in_channels), shape.channels);
    if (shape.channels > 2) request.channel_mask = wav_mask(positions);
    return request;
}

// The decode run once Init took the stream: the stream as the instance holds
// it (Init tells the host 2 and 16 whatever it is), the output the settings
// make of it, and OUT as that output needs it.
struct DecodePlan {
    uint32_t in_channels = 0;
    uint32_t in_bits = 0;
    uint32_t rate = 0;
    uint32_t header_bytes = 0;  // before each frame's payload: an HDMV header
    OutputShape shape{};
    OutputRequest request;
    std::set<uint64_t> skip;  // the calls to ask a skip before, counted from 1
    FrameRange range;
    uint8_t hdmv_codes[2] = {0, 0};  // bytes 2 and 3 of the header the instance was made from
    bool float_input = false;
    bool big_endian_input = false;
    uint32_t sample_bytes_in = 0;
};

// "6 channels, 24 bits, 48000 Hz".
std::string stream_words(uint32_t channels, uint32_t bits, uint32_t rate) {
    return std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + ", " + std::to_string(bits) +
           " bits, " + std::to_string(rate) + " Hz";
}

// Throws ToolError when Init refused the stream or OUT's format does not fit.
DecodePlan plan_decode(const DecodeOptions& o, const OpenedStream& stream, FrameRange range) {
    const CommonOptions& c = o.common;
    const StreamInfo& info = stream.input->info();
    if (stream.init.status != 0) throw bad_input(c.in, init_refusal(info, stream.init));
    DecoderInstance& decoder = *stream.decoder;
    DecodePlan plan;
    plan.in_channels = decoder.handle().uNumOfChannels;
    plan.in_bits = decoder.handle().uBitsPerSample;
    plan.rate = stream.init.rate;
    plan.header_bytes = info.codec_type == ZUB_CODEC_HDMV_LPCM ? kHdmvHeaderBytes : 0;
    if (plan.header_bytes != 0 && stream.frame.size() >= kHdmvHeaderBytes) {
        plan.hdmv_codes[0] = stream.frame[2];
        plan.hdmv_codes[1] = stream.frame[3];
    }
    const ChannelMode mode = channel_mode_of(c.channel_mode);
    plan.shape = output_shape(plan.in_channels, plan.in_bits, c.wide, mode);
    decoder.set_output_mode(c.wide, mode);
    plan.request = output_request(o, info, plan.in_channels, plan.shape, plan.rate);
    plan.skip.insert(o.skip_frames.begin(), o.skip_frames.end());
    plan.range = range;
    plan.float_input = info.format.rfind("f", 0) == 0;
    plan.big_endian_input = info.format.size() > 2 && info.format.compare(info.format.size() - 2, 2, "be") == 0;
    plan.sample_bytes_in = info.bits / 8;
    return plan;
}

// The summary's account of the run's settings, before any frame is decoded.
DecodeSummary settings_summary(const DecodeOptions& o, const StreamInfo& info, const DecodePlan& plan) {
    DecodeSummary summary;
    summary.input = info;
    summary.input.rate = plan.rate;
    summary.input_channels = plan.in_channels;
    summary.input_bits = plan.in_bits;
    summary.out_path = o.out;
    summary.out_format = o.null_sink ? "null" : output_format_name(plan.request.format);
    summary.out_channels = plan.shape.channels;
    summary.out_bits = plan.shape.sample_bytes * 8;
    summary.out_mask = plan.request.channel_mask;
    summary.layout = describe(plan.shape, plan.in_channels);
    summary.wide = o.common.wide;
    summary.channel_mode = o.common.channel_mode;
    summary.frame_bytes = info.frame_bytes;
    summary.capacity = o.capacity_option->count() > 0 ? o.capacity : 0;
    summary.announced_sample_frames = info.announced_sample_frames;
    return summary;
}

// The buffer the decoder writes into, and where what it wrote goes: OUT and
// the level meter. With `hold_back` (a stream output of an input that
// announces its length), each call's output waits for the next one, so that
// a run that fails at the end (--strict) keeps its last data back.
struct OutputSink {
    Output& output;
    LevelMeter meter;
    bool hold_back = false;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> held;
    uint64_t dropped_bytes = 0;  // the end of an output that was no whole sample frame
    uint64_t frames = 0;         // sample frames taken
    uint32_t frame_bytes = 1;    // bytes of one output sample frame

    // The buffer, holding at least `capacity` bytes.
    uint8_t* reserve(uint32_t capacity) {
        if (buffer.size() < capacity || buffer.empty()) buffer.resize(capacity > 0 ? capacity : 1);
        return buffer.data();
    }
    // `size` bytes of the buffer from `offset` to OUT.
    void take(uint32_t offset, uint32_t size) {
        const uint8_t* bytes = buffer.data() + offset;
        if (hold_back) {
            flush();
            held.assign(bytes, bytes + size);
            return;
        }
        put(bytes, size);
    }
    // What is held back, to OUT.
    void flush() {
        if (held.empty()) return;
        put(held.data(), static_cast<uint32_t>(held.size()));
        held.clear();
    }

private:
    void put(const uint8_t* bytes, uint32_t size) {
        const size_t written = output.write(bytes, size);
        meter.add(bytes, written);
        frames += written / frame_bytes;
        dropped_bytes += size - written;
    }
};

// NaN and infinite samples of float input, counted beside the clips:
// the library makes NaN a 0, which nothing in the output shows.
void count_non_finite(const DecodePlan& plan, const uint8_t* bytes, size_t length, DecodeSummary& summary) {
    const uint32_t width = plan.sample_bytes_in;
    for (size_t at = 0; at + width <= length; at += width) {
        // The sign-free exponent and the top of the mantissa, as a big-endian number.
        uint64_t bits = 0;
        for (uint32_t i = 0; i < width; ++i) bits = bits << 8 | bytes[at + (plan.big_endian_input ? i : width - 1 - i)];
        const uint64_t exponent_mask = width == 4 ? 0x7F800000ull : 0x7FF0000000000000ull;
        const uint64_t mantissa_mask = width == 4 ? 0x007FFFFFull : 0x000FFFFFFFFFFFFFull;
        if ((bits & exponent_mask) != exponent_mask) continue;
        if ((bits & mantissa_mask) != 0) {
            ++summary.nan_samples;
        } else {
            ++summary.infinite_samples;
        }
    }
}

// One decode call: `frame` in, its output to `sink`, the call and its outcome
// counted in `summary`. `lead` and `tail`: the sample frames of the call's
// output outside -ss/-t, left out. Throws ToolError when the decoder refuses
// the first frame.
void decode_frame(const DecodeOptions& o, const DecodePlan& plan, DecoderInstance& decoder,
                  std::vector<uint8_t>& frame, const FrameSizes& sizes, uint64_t lead, uint64_t tail,
                  OutputSink& sink, DecodeSummary& summary) {
    const auto frame_bytes = static_cast<uint32_t>(frame.size());
    const uint32_t capacity = o.capacity_option->count() > 0 ? o.capacity : sizes.buffer;
    uint8_t* out = sink.reserve(capacity);
    ++summary.calls;
    if (o.call_sizes) summary.call_bytes.push_back(frame_bytes);
    const uint64_t frames = sizes.samples / plan.in_channels;
    if (plan.float_input) {
        const size_t block = size_t{plan.in_channels} * plan.sample_bytes_in;
        count_non_finite(plan, frame.data() + plan.header_bytes + lead * block,
                         static_cast<size_t>((frames - lead - tail) * block), summary);
    }
    if (plan.skip.count(summary.calls) > 0) decoder.skip_next_frame();
    const DecodeReport report = decoder.decode(frame.data(), frame_bytes, out, capacity);
    summary.bytes_in += frame_bytes;
    summary.sample_frames += frames - lead - tail;
    if (o.verbose) {
        std::fprintf(stderr, "zubpcm: call %llu: %u bytes in, status %d, result %s, %u bytes out\n",
                     static_cast<unsigned long long>(summary.calls), frame_bytes, report.status,
                     hex32(report.result).c_str(), report.size);
    }

    if ((report.result & DEC_RESULT_SKIPPED) != 0) {
        ++summary.skipped_calls;
    } else if (report.status != 0 || (report.result & DEC_RESULT_FAILED) != 0) {
        ++summary.refused_calls;
        if (summary.calls == 1) throw bad_input(o.common.in, refusal(report, plan.in_bits));
    } else if ((report.result & DEC_RESULT_OUTPUT_READY) != 0) {
        const uint32_t size = report.size < capacity ? report.size : capacity;
        if (size < sizes.reported || report.pending != 0) {
            ++summary.cut_calls;
            summary.cut_bytes += sizes.reported > size ? sizes.reported - size : 0;
        }
        summary.bytes_out += size;
        const uint64_t out_frame = sink.frame_bytes;
        const uint64_t skip = std::min<uint64_t>(size, lead * out_frame);
        const uint64_t keep = std::min<uint64_t>(size - skip, (frames - lead - tail) * out_frame);
        sink.take(static_cast<uint32_t>(skip), static_cast<uint32_t>(keep));
    }
}

// A change of the HDMV header's channel, rate or bits code in the middle of
// the stream, met as a framework meets it: the instance ends, a new one is
// made from the changed frame, and decoding goes on, said in one warning.
// Where the output cannot hold what the new instance makes (another channel
// count, rate or width), or under --strict, it stops: a ToolError.
void renew_instance(const DecodeOptions& o, const BodyLibrary& library, OpenedStream& stream, DecodePlan& plan,
                    const std::vector<uint8_t>& frame, uint64_t position, DecodeSummary& summary) {
    const HdmvHeader header = parse_hdmv_header(frame.data());
    const std::string at = "at " + clock_text(static_cast<double>(position) / plan.rate) + " (decode call " +
                           std::to_string(summary.calls + 1) + ")";
    const std::string problem = hdmv_header_problem(header);
    if (!problem.empty()) throw bad_input(o.common.in, "HDMV frame " + at + ": " + problem);
    const std::string change = "the HDMV stream changes " + at + " from " +
                               stream_words(plan.in_channels, plan.in_bits, plan.rate) + " to " +
                               stream_words(header.channels, header.bits, header.rate);
    if (o.strict) throw bad_input(o.common.in, change + " (--strict)");
    const uint32_t codec = stream.input->info().codec_type;
    stream.decoder.reset();  // Deinit before the next Init, as a framework does
    stream.decoder = std::make_unique<DecoderInstance>(library, codec);
    std::vector<uint8_t> copy = frame;  // Init reads the frame; the call decodes the original
    const InitReport init = stream.decoder->init({codec, 0, 0, 0}, copy.data(), static_cast<uint32_t>(copy.size()));
    if (init.status != 0) throw bad_input(o.common.in, change + ", and Init refused the new stream");
    const ChannelMode mode = channel_mode_of(o.common.channel_mode);
    const uint32_t channels = stream.decoder->handle().uNumOfChannels;
    const uint32_t bits = stream.decoder->handle().uBitsPerSample;
    const OutputShape shape = output_shape(channels, bits, o.common.wide, mode);
    if (shape.channels != plan.shape.channels || shape.sample_bytes != plan.shape.sample_bytes ||
        init.rate != plan.rate) {
        const bool stream_out = plan.request.target.kind != TargetKind::NewFile &&
                                plan.request.target.kind != TargetKind::ExistingFile;
        throw bad_input(o.common.in, change + ": the output (" + std::to_string(plan.shape.channels) + " channels, " +
                                         std::to_string(plan.shape.sample_bytes * 8) + " bits, " +
                                         std::to_string(plan.rate) + " Hz) cannot hold the rest" +
                                         (stream_out || o.null_sink ? "" : "; no OUT written"));
    }
    stream.decoder->set_output_mode(o.common.wide, mode);
    plan.in_channels = channels;
    plan.in_bits = bits;
    plan.shape = shape;
    plan.hdmv_codes[0] = frame[2];
    plan.hdmv_codes[1] = frame[3];
    ++summary.parameter_changes;
    warn(input_name(o.common.in) + ": " + change + "; a new instance decodes the rest");
}

// The shortfall of a run against what the input announced ("" when there is
// none): a range that ends before the end of the input is none, one that
// runs past the end is.
std::string missing_frames(const DecodePlan& plan, const DecodeSummary& summary) {
    const StreamInfo& info = summary.input;
    const uint64_t announced = info.announced_sample_frames;
    if (!plan.range.end && plan.range.start == 0) {
        return shortfall(announced, info.announced_slack, summary.sample_frames, info.rate);
    }
    const uint64_t want_end = plan.range.end ? std::min<uint64_t>(*plan.range.end, announced) : announced;
    if (want_end <= plan.range.start) return "";
    return shortfall(want_end, info.announced_slack, plan.range.start + summary.sample_frames, info.rate);
}

// Every frame of the stream through the decoder, with the progress bar.
// Returns the output bytes dropped at the ends of outputs.
uint64_t decode_frames(const DecodeOptions& o, const BodyLibrary& library, DecodePlan& plan, OpenedStream& stream,
                       Output& output, DecodeSummary& summary) {
    Input& input = *stream.input;
    OutputSink sink{output, LevelMeter(plan.shape.channels, plan.shape.sample_bytes), false, {}, {}, 0, 0, 1};
    sink.frame_bytes = plan.shape.channels * plan.shape.sample_bytes;
    const TargetKind kind = plan.request.target.kind;
    sink.hold_back = input.info().announced_sample_frames > 0 && plan.request.format != OutputFormat::Wav &&
                     (kind == TargetKind::StandardOutput || kind == TargetKind::Stream || kind == TargetKind::Socket);
    Progress progress(!o.quiet, input.info().total_bytes, total_seconds(input.info()));
    // Where the next frame starts, in input sample frames: an input of fixed-size frames is already at -ss.
    uint64_t position = plan.range.skipped;
    allow_graceful_stop(true);
    const auto start = std::chrono::steady_clock::now();
    for (bool have = stream.have_frame; have; have = input.next_frame(stream.frame)) {
        if (g_stop_requested) break;
        std::vector<uint8_t>& frame = stream.frame;
        if (plan.header_bytes != 0 && frame.size() >= kHdmvHeaderBytes &&
            (frame[2] != plan.hdmv_codes[0] || frame[3] != plan.hdmv_codes[1])) {
            renew_instance(o, library, stream, plan, frame, position, summary);
        }
        const FrameSizes sizes =
            frame_sizes(plan.shape, plan.in_channels, plan.in_bits,
                        static_cast<uint32_t>(frame.size()) - plan.header_bytes, plan.header_bytes != 0);
        const uint64_t frames = sizes.samples / plan.in_channels;
        const FrameRange& range = plan.range;
        if (range.end && position >= *range.end) break;
        if (position + frames <= range.start && frames > 0) {  // before -ss: not decoded, as after a host's seek
            position += frames;
            continue;
        }
        const uint64_t lead = range.start > position ? range.start - position : 0;
        const uint64_t tail = range.end && position + frames > *range.end ? position + frames - *range.end : 0;
        decode_frame(o, plan, *stream.decoder, frame, sizes, lead, tail, sink, summary);
        position += frames;
        progress.update(input.bytes_read(), static_cast<double>(summary.sample_frames) / plan.rate);
    }
    summary.interrupted = g_stop_requested != 0;
    allow_graceful_stop(false);
    const auto stop = std::chrono::steady_clock::now();
    progress.finish();
    summary.wall_seconds = std::chrono::duration<double>(stop - start).count();
    summary.audio_seconds = static_cast<double>(summary.sample_frames) / plan.rate;
    // What is held back goes out unless --strict finds the input short.
    if (!(o.strict && (!missing_frames(plan, summary).empty() || summary.interrupted))) sink.flush();
    summary.levels = sink.meter.levels();
    summary.output_samples = sink.meter.samples();
    summary.output_sample_frames = sink.frames;
    return sink.dropped_bytes;
}

// Puts OUT in place, unless frames were refused or (--strict) fewer sample
// frames arrived than announced: those throw ToolError and leave OUT as it
// was. Returns the shortfall for a warning ("" when there is none).
std::string commit_output(const DecodeOptions& o, const DecodePlan& plan, const DecodeSummary& summary,
                          Output& output) {
    if (summary.refused_calls > 0) {
        throw bad_input(o.common.in, std::to_string(summary.refused_calls) + " of " + std::to_string(summary.calls) +
                                         " frames refused by the library");
    }
    const std::string missing = summary.interrupted ? "" : missing_frames(plan, summary);
    if (o.strict && !missing.empty()) throw bad_input(o.common.in, missing + " (--strict)");
    if (o.strict && summary.interrupted) throw bad_input(o.common.in, "interrupted (--strict)");
    output.commit();
    return missing;
}

// The warnings of a finished run, on standard error.
void warn_after_decode(const DecodeOptions& o, const Input& input, const std::string& missing, uint64_t dropped_bytes,
                       const DecodeSummary& summary) {
    const std::string in = input_name(o.common.in);
    if (!missing.empty()) warn(in + ": " + missing);
    if (summary.interrupted) {
        warn("interrupted: OUT holds the " + std::to_string(summary.output_sample_frames) + " sample frames (" +
             clock_text(static_cast<double>(summary.output_sample_frames) / summary.input.rate) +
             ") decoded before it");
    }
    if (input.ignored_trailing_bytes() > 0) {
        warn(in + ": ignored " + std::to_string(input.ignored_trailing_bytes()) +
             " bytes at the end that make no whole sample frame");
    }
    if (dropped_bytes > 0) {
        warn("dropped " + std::to_string(dropped_bytes) + " output bytes that ended inside a sample frame" +
             (o.null_sink ? "" : ", to keep the WAV file's channels aligned"));
    }
    if (summary.cut_calls > 0) {
        warn("--capacity " + std::to_string(o.capacity) + " cut the output of " + std::to_string(summary.cut_calls) +
             " of " + std::to_string(summary.calls) + " decode calls: " + std::to_string(summary.cut_bytes) +
             " output bytes lost");
    }
    const std::string clipped = clipping(summary.levels, summary.output_samples);
    if (!clipped.empty()) warn(clipped + " in the output (" + summary.layout + ")");
    if (summary.nan_samples + summary.infinite_samples > 0) {
        warn(in + ": " + std::to_string(summary.nan_samples) + " NaN and " + std::to_string(summary.infinite_samples) +
             " infinite input samples (the library makes NaN 0, infinities full scale)");
    }
}

void print_decode_summary(const DecodeOptions& o, const DecodeSummary& summary) {
    // Standard output may carry the audio; the report then goes to standard error.
    std::FILE* json_to = is_stdio(o.out) ? stderr : stdout;
    if (o.common.json) {
        print_summary_json(json_to, summary);
    } else if (!o.quiet) {
        print_summary(stderr, summary);
    }
}

int run_decode(const DecodeOptions& o) {
    const CommonOptions& c = o.common;
    if (is_stdio(o.out)) g_json_errors_to = stderr;
    BodyLibrary library(c.library);
    library.set_log_level(c.log_level);
    // The input is opened and checked first; then where OUT is, and whether it may be written, is
    // settled before anything is written.
    FrameRange range;
    OpenedStream stream = open_stream(library, c, o.times, &range);
    DecodePlan plan = plan_decode(o, stream, range);
    plan.request.target = find_output_target(o.out, c.in, o.overwrite);
    const ChannelMode mode = channel_mode_of(c.channel_mode);
    if (c.wide && mode != ChannelMode::Stereo && plan.shape.sample_bytes == 4 &&
        output_shape(plan.in_channels, plan.in_bits, false, mode).channels > 2) {
        warn("--wide: 32-bit output is always the stereo down-mix; the " + std::to_string(plan.in_channels) +
             " channels are not kept as --channel-mode " + c.channel_mode + " would keep 16-bit output");
    }
    std::unique_ptr<Output> output = Output::open(plan.request);
    DecodeSummary summary = settings_summary(o, stream.input->info(), plan);
    const uint64_t dropped_bytes = decode_frames(o, library, plan, stream, *output, summary);
    const std::string missing = commit_output(o, plan, summary, *output);
    warn_after_decode(o, *stream.input, missing, dropped_bytes, summary);
    print_decode_summary(o, summary);
    return summary.interrupted ? kExitBadInput : kExitOk;
}

// One input's probe report, printed; returns its exit status. Under --json
// with several inputs, `reports` collects the objects instead.
int probe_one(const BodyLibrary& library, const CommonOptions& c, std::vector<std::string>* reports,
              bool* printed = nullptr) {
    OpenedStream stream = open_stream(library, c);
    const StreamInfo& info = stream.input->info();

    ProbeReport report;
    report.input = info;
    report.first_frame_bytes = static_cast<uint32_t>(stream.frame.size());
    report.init_status = stream.init.status;
    report.rate = stream.init.rate;
    report.channels = stream.init.channels;
    report.bits = stream.init.bits;
    report.samples_per_channel = stream.init.samples_per_channel;
    report.input_channels = info.channels;
    report.input_bits = info.bits;
    if (stream.decoder->live()) {
        report.input_channels = stream.decoder->handle().uNumOfChannels;
        report.input_bits = stream.decoder->handle().uBitsPerSample;
        const OutputShape shape =
            output_shape(report.input_channels, report.input_bits, c.wide, channel_mode_of(c.channel_mode));
        report.out_channels = shape.channels;
        report.out_bits = shape.sample_bytes * 8;
        report.layout = describe(shape, report.input_channels);
    }
    const std::string refused = stream.init.status != 0 ? init_refusal(info, stream.init) : "";
    if (c.json) {
        // One JSON object: a refusal is the report's "error" member.
        report.error = refused;
        if (reports != nullptr) {
            reports->push_back(probe_json(report));
        } else {
            print_probe_json(stdout, report);
        }
    } else {
        if (printed != nullptr && *printed) std::fprintf(stdout, "\n");  // a blank line between blocks
        print_probe(stdout, report);
        if (printed != nullptr) *printed = true;
    }
    if (!refused.empty()) {
        std::fprintf(stderr, "zubpcm: %s: %s\n", input_name(c.in).c_str(), refused.c_str());
        return kExitBadInput;
    }
    return kExitOk;
}

int run_probe(const CommonOptions& common, const std::vector<std::string>& inputs) {
    BodyLibrary library(common.library);
    library.set_log_level(common.log_level);
    if (inputs.size() == 1) {
        CommonOptions c = common;
        c.in = inputs[0];
        const int status = probe_one(library, c, nullptr);
        g_json_errors = false;  // a refusal was the report's own member
        return status;
    }
    // Several inputs: one block each (an error is its block), and under --json one array.
    int status = kExitOk;
    std::vector<std::string> reports;
    bool printed = false;
    for (const std::string& in : inputs) {
        CommonOptions c = common;
        c.in = in;
        try {
            status = std::max(status, probe_one(library, c, c.json ? &reports : nullptr, &printed));
        } catch (const ToolError& error) {
            std::fprintf(stderr, "zubpcm: %s\n", error.what());
            if (c.json) reports.push_back(error_json(error.problem(), error.file(), error.exit_status()));
            status = std::max(status, error.exit_status());
        }
    }
    if (common.json) {
        std::string array = "[";
        for (size_t i = 0; i < reports.size(); ++i) array += (i > 0 ? "," : "") + reports[i];
        std::fprintf(stdout, "%s]\n", array.c_str());
    }
    g_json_errors = false;
    return status;
}

// A raw 16-bit tone, one partial per channel (440 Hz times the channel's
// number) at half scale, so that channels can be told apart.
struct ToneOptions {
    std::string out;
    std::string format = "s16le";
    double seconds = 2.0;
    uint32_t rate = 48000;
    uint32_t channels = 2;
    bool overwrite = false;
    bool no_overwrite = false;
};

int run_tone(const ToneOptions& o) {
    constexpr double kPi = 3.14159265358979323846;
    const bool big_endian = o.format == "s16be";
    const auto frames = static_cast<uint64_t>(std::llround(o.seconds * o.rate));
    // The raw writer stores the bytes as given, in either byte order.
    const OutputTarget target = find_output_target(o.out, "", o.overwrite);
    std::unique_ptr<Output> output = Output::open({target, OutputFormat::RawS16le, o.rate, o.channels, 2, {}});
    std::vector<uint8_t> block;
    for (uint64_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < o.channels; ++ch) {
            const double hz = 440.0 * (ch + 1);
            const double phase = 2 * kPi * hz * static_cast<double>(i) / o.rate;
            const auto bits = static_cast<uint16_t>(static_cast<int16_t>(std::lround(16383.5 * std::sin(phase))));
            block.push_back(static_cast<uint8_t>(big_endian ? bits >> 8 : bits & 0xFF));
            block.push_back(static_cast<uint8_t>(big_endian ? bits & 0xFF : bits >> 8));
        }
        if (block.size() >= (1u << 16)) {
            output->write(block.data(), block.size());
            block.clear();
        }
    }
    output->write(block.data(), block.size());
    output->commit();
    std::fprintf(stderr, "zubpcm: wrote %llu sample frames of %u-channel %s at %u Hz to %s\n",
                 static_cast<unsigned long long>(frames), o.channels, o.format.c_str(), o.rate,
                 output_name(o.out).c_str());
    return kExitOk;
}

std::string version_text() {
    return std::string("zubpcm ") + ZUBPCM_VERSION + " (loads " + ZUBPCM_LIBRARY_NAME + ")";
}

int run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) g_json_errors = g_json_errors || std::strcmp(argv[i], "--json") == 0;
    // ffmpeg's -ss is two letters after one dash, which the parser takes as two flags: it is --ss here.
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
        if (words[i] == "-ss") words[i] = "--ss";
    }
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    CLI::App app{"Decodes sound files (WAV, RF64, W64, AIFF/AIFC, AU, CAF), containers (Blu-ray .m2ts and MPEG-TS, "
                 "QuickTime/MP4, Matroska, demuxed with libavformat) and raw PCM or HDMV LPCM streams through "
                 "libwrapzubpcmcalbody, frame by frame, as a host media framework does.",
                 "zubpcm"};
    app.set_version_flag("--version", version_text());
    app.footer("\nExamples:\n"
               "  zubpcm decode tone-5.1.wav stereo.wav\n"
               "  zubpcm decode -y tone-5.1.wav stereo.wav      (replace stereo.wav)\n"
               "  zubpcm decode --null --json tone-5.1.wav      (levels only, nothing written)\n"
               "  zubpcm decode -f s24be --rate 48000 --channels 6 --channel-mode six in.raw out.wav\n"
               "  zubpcm decode -f hdmv --wide stream.lpcm out.wav --json\n"
               "  zubpcm probe -f hdmv stream.lpcm\n"
               "  zubpcm decode --channel-mode six movie.m2ts out.wav   (HDMV LPCM through libavformat)\n"
               "  zubpcm decode -ss 1:30 -t 10 movie.mkv clip.wav        (10 s from 00:01:30)\n"
               "  zubpcm probe *.wav *.m2ts --json                       (one JSON array)\n"
               "\nExit status: 0 done, 1 bad input (or refused by the library), 2 bad usage.");
    app.require_subcommand(1);

    DecodeOptions decode;
    CLI::App* decode_command = app.add_subcommand("decode", "Decode IN into OUT and print a summary");
    decode_command->add_option("IN", decode.common.in, "Input file, or - for standard input")->required();
    decode_command->add_option("OUT", decode.out,
                               "Output file, device, FIFO or socket, or - for standard output (left out with --null)");
    add_common_options(*decode_command, decode.common);
    decode_command
        ->add_option("-F,--out-format", decode.out_format,
                     "wav, or raw little-endian samples: s16le (16-bit output) or s32le (32-bit output, --wide)")
        ->check(CLI::IsMember(output_format_names()))
        ->capture_default_str();
    decode.capacity_option = decode_command->add_option(
        "--capacity", decode.capacity, "Output buffer bytes per decode call (default: enough for the frame)")
        ->check(kWholeNumber)
        ->check(CLI::Range(0u, kMaxCapacity));
    std::string start_text, duration_text;
    decode.start_option = decode_command->add_option("--ss,--start", start_text,
                                                     "Start at this time of the input (-ss): seconds or hh:mm:ss.mmm")
                              ->check(kTime);
    decode.duration_option = decode_command->add_option("-t,--duration", duration_text,
                                                        "Decode this long from the start (-t): seconds or hh:mm:ss.mmm")
                                 ->check(kTime);
    decode_command
        ->add_option("--skip-frame", decode.skip_frames,
                     "Ask the decoder to skip these frames (counted from 1; repeat or separate with commas)")
        ->delimiter(',')
        ->allow_extra_args(false)  // one value (list) per --skip-frame: IN and OUT are optional-looking positionals
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
                               text.find_first_not_of('0') == std::string::npos
                           ? "'" + text + "' is no frame number: frames are counted from 1"
                           : "";
            },
            "K", "frame number"));
    decode_command->add_flag("-q,--quiet", decode.quiet,
                             "No progress bar, no summary and no warnings (--json still prints; errors still show)");
    decode_command->add_flag("-v,--verbose", decode.verbose, "A line on standard error for each decode call");
    add_overwrite_options(*decode_command, decode.overwrite, decode.no_overwrite);
    decode_command->add_flag("--call-sizes", decode.call_sizes,
                             "List the bytes handed to each decode call in the summary (and as call_bytes in the JSON)");
    decode_command->add_flag("--strict", decode.strict,
                             "Fail (exit 1, no OUT) when fewer sample frames arrive than the input announced, or "
                             "when an HDMV stream changes its parameters");
    decode_command->add_flag("--null", decode.null_sink,
                             "Decode and report without writing anything (no OUT), for level checks");

    CommonOptions probe;
    std::vector<std::string> probe_inputs;
    CLI::App* probe_command =
        app.add_subcommand("probe", "Show each IN's length and channel layout and what Init reports for its first "
                                   "frame (and an HDMV header's fields)");
    probe_command->add_option("IN", probe_inputs, "Input files, or - for standard input")->required();
    add_common_options(*probe_command, probe);

    ToneOptions tone;
    CLI::App* tone_command = app.add_subcommand("tone", "Write a raw 16-bit test tone to OUT (one partial per channel)");
    tone_command->add_option("OUT", tone.out, "Output file, or - for standard output")->required();
    tone_command->add_option("-f,--format", tone.format, "Byte order of the samples")
        ->check(CLI::IsMember({"s16le", "s16be"}))
        ->capture_default_str();
    tone_command->add_option("--seconds", tone.seconds, "Length")->check(CLI::Range(0.0, 3600.0))->capture_default_str();
    tone_command->add_option("--rate", tone.rate, "Sampling rate in Hz")
        ->check(CLI::Range(1u, 768000u))
        ->capture_default_str();
    tone_command->add_option("--channels", tone.channels, "Channel count")
        ->check(CLI::Range(1u, 64u))
        ->capture_default_str();
    add_overwrite_options(*tone_command, tone.overwrite, tone.no_overwrite);

    try {
        app.parse(static_cast<int>(args.size()), args.data());
        if (decode_command->parsed() && decode.null_sink && !decode.out.empty()) {
            throw CLI::ValidationError("--null", "writes nothing; leave OUT out");
        }
        if (decode_command->parsed() && !decode.null_sink && decode.out.empty()) throw CLI::RequiredError("OUT");
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
        if (g_json_errors) print_error_json(stdout, error.what(), "", kExitBadUsage);
        const std::string first = argc > 1 ? argv[1] : "";
        if (first == "decode" || first == "probe" || first == "tone") {
            std::fprintf(stderr, "zubpcm: %s (see zubpcm %s --help)\n", error.what(), first.c_str());
        } else if (!first.empty() && first[0] != '-') {
            std::fprintf(stderr, "zubpcm: unknown command %s: the commands are decode, probe and tone (see zubpcm --help)\n",
                         first.c_str());
        } else {
            std::fprintf(stderr, "zubpcm: %s (see zubpcm --help)\n", error.what());
        }
        return kExitBadUsage;
    }
    if (decode_command->parsed()) {
        if (!start_text.empty()) decode.times.start = parse_time(start_text);
        if (!duration_text.empty()) decode.times.duration = parse_time(duration_text);
        g_quiet = decode.quiet;
        return run_decode(decode);
    }
    if (tone_command->parsed()) return run_tone(tone);
    return run_probe(probe, probe_inputs);
}

}  // namespace
}  // namespace zubpcm

int main(int argc, char** argv) {
    try {
        return zubpcm::run(argc, argv);
    } catch (const zubpcm::ToolError& error) {
        std::fprintf(stderr, "zubpcm: %s\n", error.what());
        if (zubpcm::g_json_errors) {
            zubpcm::print_error_json(zubpcm::g_json_errors_to, error.problem(), error.file(), error.exit_status());
        }
        return error.exit_status();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zubpcm: %s\n", error.what());
        if (zubpcm::g_json_errors) {
            zubpcm::print_error_json(zubpcm::g_json_errors_to, error.what(), "", zubpcm::kExitBadInput);
        }
        return zubpcm::kExitBadInput;
    }
}
