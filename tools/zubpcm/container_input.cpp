#include "container_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "errors.h"
#include "input_file.h"
#include "wrapzubpcmcalbody.h"

namespace zubpcm {
namespace {

// The codec ids this body has a codec type for, by the name -f gives the
// same samples ("hdmv": HDMV LPCM, each packet a frame with its header).
struct CodecRow {
    AVCodecID id;
    const char* format;
};

// This is also the list of what is accepted: a codec without a row is refused by stream_problem().
// Every name but the HDMV one must be known to find_sample_format(), whose result the constructor
// dereferences directly.
constexpr CodecRow kCodecRows[] = {
    {AV_CODEC_ID_PCM_U8, "u8"},       {AV_CODEC_ID_PCM_S8, "s8"},       {AV_CODEC_ID_PCM_S16LE, "s16le"},
    {AV_CODEC_ID_PCM_S16BE, "s16be"}, {AV_CODEC_ID_PCM_S24LE, "s24le"}, {AV_CODEC_ID_PCM_S24BE, "s24be"},
    {AV_CODEC_ID_PCM_S32LE, "s32le"}, {AV_CODEC_ID_PCM_S32BE, "s32be"}, {AV_CODEC_ID_PCM_F32LE, "f32le"},
    {AV_CODEC_ID_PCM_F32BE, "f32be"}, {AV_CODEC_ID_PCM_F64LE, "f64le"}, {AV_CODEC_ID_PCM_F64BE, "f64be"},
    {AV_CODEC_ID_PCM_BLURAY, kHdmvFormatName},
};

const char* format_of(AVCodecID id) {
    for (const CodecRow& row : kCodecRows) {
        if (row.id == id) return row.format;
    }
    // Null means the body has no codec type for this codec; stream_problem() turns it into a
    // message.
    return nullptr;
}

// "stream #1 (audio, pcm_dvd)".
std::string describe_stream(const AVStream& stream) {
    // libavutil returns null for a media type it has no name for, and a null must not reach the
    // string.
    const char* type = av_get_media_type_string(stream.codecpar->codec_type);
    return "stream #" + std::to_string(stream.index) + " (" + (type != nullptr ? type : "data") + ", " +
           avcodec_get_name(stream.codecpar->codec_id) + ")";
}

// Why a stream cannot be decoded here, or "" when it can.
std::string stream_problem(const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_type != AVMEDIA_TYPE_AUDIO) return describe_stream(stream) + " is not audio";
    if (format_of(codec.codec_id) != nullptr) return "";
    // What is left is audio without a table row, and the name decides the message: "aac" is not
    // PCM audio, while "pcm_dvd" is PCM for which the body has no type.
    const std::string name = avcodec_get_name(codec.codec_id);
    // SMPTE 302M is PCM in AES3 framing, which the body does not read.
    if (name.compare(0, 4, "pcm_") != 0 && name != "s302m") return describe_stream(stream) + " is not PCM audio";
    return describe_stream(stream) + ": the body has no codec type for " + name;
}

// The last error libavformat logged ("moov atom not found"), for the tool's
// own message: its log lines are kept off standard error.
std::string g_last_error;

extern "C" void keep_last_error(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int prefix = 0;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    std::string text = line;
    // Without the "[mov,mp4,... @ 0x...] " prefix and the newline.
    const size_t close = text.find("] ");
    if (text.rfind('[', 0) == 0 && close != std::string::npos) text = text.substr(close + 2);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) g_last_error = text;
}

// libavformat's reason for a failed call: its last logged error, or the status's text.
std::string av_reason(int status) {
    if (!g_last_error.empty()) return g_last_error;
    char why[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, why, sizeof why);
    return why;
}

// libavformat reads through the input file, so that a path, a spooled
// stream and a stream read as it arrives are read alike.
int read_packet(void* opaque, uint8_t* into, int size) {
    InputFile& file = *static_cast<InputFile*>(opaque);
    if (g_stop_requested) return AVERROR_EXIT;
    const size_t n = file.read_some(into, static_cast<size_t>(size));
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t seek(void* opaque, int64_t offset, int whence) {
    InputFile& file = *static_cast<InputFile*>(opaque);
    if (!file.seekable()) return AVERROR(ESPIPE);
    const int fd = file.fd();
    if ((whence & AVSEEK_SIZE) != 0) return static_cast<int64_t>(file.size());
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// What libavformat hands out, freed in the right way (also when a
// constructor stops half way).
struct FreeIo {
    void operator()(AVIOContext* io) const {
        // Frees the buffer the context holds now, because libavformat may have replaced the one
        // allocated at the start. It goes first, as avio_context_free() releases the context
        // alone.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CloseFormat {
    // Closing leaves a caller-supplied pb alone, so the reader is still there for FreeIo to free
    // afterwards.
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

class ContainerInput final : public Input {
public:
    ContainerInput(const InputRequest& request, InputFile&& file, const std::string& tried)
        : file_(std::make_unique<InputFile>(std::move(file))) {
        const std::string& path = request.path;
        // "not a sound file or container (libavformat: Invalid data found when processing input)".
        const auto not_a_container = [&](int status, const std::string& why = "") {
            const std::string reason = status != 0 ? av_reason(status) : why;
            if (tried.empty()) return bad_input(path, "libavformat cannot read it" + (reason.empty() ? "" : ": " + reason));
            return bad_input(path, "not a sound file or container (" + tried +
                                       (reason.empty() ? "" : "; libavformat: " + reason) +
                                       "); for raw samples give their format with -f");
        };
        g_last_error.clear();
        constexpr int kBufferBytes = 1 << 16;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
        if (buffer == nullptr) throw bad_input(path, "out of memory");
        io_.reset(avio_alloc_context(buffer, kBufferBytes, 0, file_.get(), read_packet, nullptr,
                                     file_->seekable() ? seek : nullptr));
        if (!io_) {
            av_free(buffer);
            throw bad_input(path, "out of memory");
        }
        AVFormatContext* format = avformat_alloc_context();
        if (format == nullptr) throw bad_input(path, "out of memory");
        format->pb = io_.get();
        // The name only hints at the format; the bytes decide. A failed open frees the context.
        const int opened = avformat_open_input(&format, is_stdio(path) ? "" : path.c_str(), nullptr, nullptr);
        if (opened < 0) throw not_a_container(opened);
        format_.reset(format);
        packet_.reset(av_packet_alloc());
        if (!packet_) throw bad_input(path, "out of memory");
        // A text file probes as ANSI art ("tty"): that is no container either.
        if (std::strcmp(format_->iformat->name, "tty") == 0) throw not_a_container(0, "it reads as text");
        const int found = avformat_find_stream_info(format_.get(), nullptr);
        if (found < 0) throw not_a_container(found);
        if (format_->nb_streams == 0) throw not_a_container(0, "no streams in it");
        stream_ = &pick_stream(request);
        const AVCodecParameters& codec = *stream_->codecpar;
        const char* format_name = format_of(codec.codec_id);

        info_.path = path;
        info_.container = format_->iformat->name;
        info_.format = format_name;
        info_.stream_index = stream_->index;
        info_.stream_count = format_->nb_streams;
        info_.codec_name = avcodec_get_name(codec.codec_id);
        info_.rate = codec.sample_rate > 0 ? static_cast<uint32_t>(codec.sample_rate) : 0;
        info_.channels = codec.ch_layout.nb_channels > 0 ? static_cast<uint32_t>(codec.ch_layout.nb_channels) : 0;
        if (codec.ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
            char name[64];
            if (av_channel_layout_describe(&codec.ch_layout, name, sizeof name) > 0) info_.layout_name = name;
            info_.layout_mask = codec.ch_layout.u.mask;
        }
        info_.total_bytes = file_->size();

        if (std::strcmp(format_name, kHdmvFormatName) == 0) {
            info_.codec_type = ZUB_CODEC_HDMV_LPCM;
            // The rate, channels and bits come from the first packet's header, as Init reads them.
            have_first_ = read_packet_of_stream(first_);
            if (!have_first_) throw bad_input(path, "empty: " + describe_stream(*stream_) + " has no packet");
            if (first_.size() < kHdmvHeaderBytes) {
                throw bad_input(path, "packet 1 of " + describe_stream(*stream_) + " is shorter than an HDMV header");
            }
            const HdmvHeader header = parse_hdmv_header(first_.data());
            info_.first_header = header;
            info_.rate = header.rate;
            info_.channels = header.channels;
            info_.bits = header.bits;
        } else {
            const SampleFormat& sample = *find_sample_format(format_name);
            info_.codec_type = sample.codec;
            info_.bits = sample.bits;
            info_.block_align = sample_bytes(sample) * info_.channels;
            if (info_.channels == 0 || info_.rate == 0) {
                throw bad_input(path, describe_stream(*stream_) + " has no channels or no sampling rate");
            }
        }
        announce_length();
        if (info_.total_sample_frames == 0 && format_->duration != AV_NOPTS_VALUE && format_->duration > 0 &&
            info_.rate > 0) {
            // An estimate, for the probe and the progress bar only.
            info_.total_sample_frames =
                static_cast<uint64_t>(av_rescale_q(format_->duration, AV_TIME_BASE_Q, AVRational{1, static_cast<int>(info_.rate)}));
        }
    }


    bool next_frame(std::vector<uint8_t>& frame) override {
        if (have_first_) {
            // Swapping hands over the stored packet without a copy. The flag is cleared so that it
            // is delivered once, and later calls read on from the second packet.
            frame.swap(first_);
            have_first_ = false;
            return true;
        }
        return read_packet_of_stream(frame);
    }

private:
    // The length the container announces, and the slack its timing needs.
    // QuickTime's sample table counts sample frames exactly (slack 0, a
    // track's time scale is mostly the rate); Matroska keeps its duration in
    // ticks of the timestamp scale (1 ms unless the file says otherwise), so
    // the announcement may run over by up to a tick; MPEG-TS durations are
    // estimates from the timestamps and announce nothing. A sound file read
    // here (a CAF or WAV file libsndfile refuses, or --demux) announces what
    // its own header says.
    void announce_length() {
        if (info_.rate == 0) return;
        const AVRational per_frame{1, static_cast<int>(info_.rate)};
        // Sample frames in one tick of `base`, rounded up: 1 for a time base of the rate itself.
        const auto tick = [&](AVRational base) {
            const int64_t frames = av_rescale_rnd(1, int64_t{base.num} * info_.rate, base.den, AV_ROUND_UP);
            return frames > 1 ? static_cast<uint64_t>(frames) : uint64_t{1};
        };
        const std::string name = format_->iformat->name;
        if (file_->seekable() && info_.block_align > 0) {
            const uint64_t own = header_announced_sample_frames(info_.path, file_->fd(), info_.block_align);
            if (own > 0) {
                info_.announced_sample_frames = info_.total_sample_frames = own;
                return;
            }
        }
        if (format_->duration_estimation_method != AVFMT_DURATION_FROM_STREAM) return;
        if (name.find("mov") != std::string::npos && stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
            info_.announced_sample_frames =
                static_cast<uint64_t>(av_rescale_q(stream_->duration, stream_->time_base, per_frame));
            info_.announced_slack = tick(stream_->time_base) - 1;
        } else if (name.find("matroska") != std::string::npos && format_->duration != AV_NOPTS_VALUE &&
                   format_->duration > 0) {
            info_.announced_sample_frames =
                static_cast<uint64_t>(av_rescale_q(format_->duration, AV_TIME_BASE_Q, per_frame));
            info_.announced_slack = tick(stream_->time_base);
        } else if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
            info_.announced_sample_frames =
                static_cast<uint64_t>(av_rescale_q(stream_->duration, stream_->time_base, per_frame));
            info_.announced_slack = tick(stream_->time_base) - 1;
        }
        info_.total_sample_frames = info_.announced_sample_frames;
    }

    const AVStream& pick_stream(const InputRequest& request) const {
        const std::string& path = request.path;
        // An explicit choice is binding: the stream is used or refused with its reason, and no
        // other is tried.
        if (request.stream) {
            if (*request.stream >= format_->nb_streams) {
                throw bad_input(path, "no stream #" + std::to_string(*request.stream) + ": the " +
                                          format_->iformat->name + " container has " +
                                          std::to_string(format_->nb_streams) + " stream(s)");
            }
            const AVStream& stream = *format_->streams[*request.stream];
            const std::string problem = stream_problem(stream);
            if (!problem.empty()) throw bad_input(path, problem);
            return stream;
        }
        const AVStream* first_audio = nullptr;
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream& stream = *format_->streams[i];
            // The first decodable stream wins, even behind audio that is not. With video, AAC and
            // s16le, stream 2 is taken; without the s16le one, the error speaks of the AAC stream.
            if (stream_problem(stream).empty()) return stream;
            if (first_audio == nullptr && stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) first_audio = &stream;
        }
        if (first_audio != nullptr) throw bad_input(path, stream_problem(*first_audio));
        throw bad_input(path, std::string("no audio stream in the ") + format_->iformat->name + " container (" +
                                  describe_stream(*format_->streams[0]) +
                                  (format_->nb_streams > 1 ? ", ..." : "") + ")");
    }

    // The next packet of the chosen stream, whole; false at the end.
    bool read_packet_of_stream(std::vector<uint8_t>& frame) {
        for (;;) {
            const int status = av_read_frame(format_.get(), packet_.get());
            if (status == AVERROR_EOF) return false;
            if (status == AVERROR_EXIT) return false;  // an interrupt
            if (status < 0) throw bad_input(info_.path, "read error in " + describe_stream(*stream_) + ": " + av_reason(status));
            if (packet_->stream_index == stream_->index && packet_->size > 0) {
                frame.assign(packet_->data, packet_->data + packet_->size);
                bytes_read_ += static_cast<uint64_t>(packet_->size);
                av_packet_unref(packet_.get());
                return true;
            }
            av_packet_unref(packet_.get());
        }
    }

    // Freed in the reverse order: the packet, the demuxer, its reader, the file.
    std::unique_ptr<InputFile> file_;
    std::unique_ptr<AVIOContext, FreeIo> io_;
    std::unique_ptr<AVFormatContext, CloseFormat> format_;
    std::unique_ptr<AVPacket, FreePacket> packet_;
    // Points into format_, which owns the streams; it is not freed here.
    const AVStream* stream_ = nullptr;
    // Filled for HDMV LPCM only, and valid as a frame while have_first_ is true.
    std::vector<uint8_t> first_;
    bool have_first_ = false;
};

}  // namespace

std::unique_ptr<Input> open_container(const InputRequest& request, InputFile&& file, const std::string& tried) {
    if (request.frame_bytes) {
        throw bad_usage("--frame-bytes does not apply to a container: each packet is one frame, at its own size");
    }
    // The tool says what went wrong in its own one line; libavformat's log would add lines of its own.
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(keep_last_error);
    return std::make_unique<ContainerInput>(request, std::move(file), tried);
}

}  // namespace zubpcm
