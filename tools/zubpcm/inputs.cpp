#include "inputs.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "container_input.h"
#include "input_file.h"
#include "descriptors.h"
#include "errors.h"
#include "pcm_engine/codec_rules.h"
#include "wrapzubpcmcalbody.h"

namespace zubpcm {
namespace {

// Enough for any speaker layout; keeps frame sizes far from overflow.
constexpr uint32_t kMaxRawChannels = 1024;

// A compile-time constant from the compiler's predefined macros, needed because libsndfile reports
// byte order relative to the host.
constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

std::string system_error(int error) { return std::strerror(error); }

// Reads `length` bytes at `offset`; false when the file holds fewer.
bool read_at(int fd, uint64_t offset, uint8_t* into, size_t length) {
    // pread leaves the file position alone. That matters because libsndfile's duplicated
    // descriptor shares its position with this one. An error returns -1, which also compares
    // unequal and gives false.
    return ::pread(fd, into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// The top byte is cast before shifting because a value of 0x80 or more, shifted by 24 as a signed
// int, would reach the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }
uint64_t be64(const uint8_t* p) { return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4); }

// A step of a walk over a file's own chunk sizes: the next chunk's offset,
// after a check that it moves forward without overflow. Throws ToolError
// naming the chunk and its size.
uint64_t next_chunk(const std::string& path, const char* format, const uint8_t* tag, uint64_t at, uint64_t header,
                    uint64_t size, uint64_t align) {
    const uint64_t kMax = ~uint64_t{0};
    uint64_t next = kMax;
    if (size <= kMax - at - header) {
        next = at + header + size;
        if (next % align != 0) next = next <= kMax - align ? next + (align - next % align) : kMax;
    }
    if (next == kMax || next <= at) {
        std::string name;
        for (int i = 0; i < 4; ++i) name += tag[i] >= 0x20 && tag[i] < 0x7F ? static_cast<char>(tag[i]) : '?';
        throw bad_input(path, std::string("bad ") + format + " chunk size: '" + name + "' at byte " +
                                  std::to_string(at) + " says " + std::to_string(size) + " bytes");
    }
    return next;
}

}  // namespace

uint64_t header_announced_sample_frames(const std::string& path, int fd, uint32_t block_align) {
    uint8_t head[40];
    if (block_align == 0 || !read_at(fd, 0, head, 12)) return 0;
    const auto is = [](const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; };
    if (is(head, "RIFF") && is(head + 8, "WAVE")) {
        for (uint64_t at = 12; read_at(fd, at, head, 8); at = next_chunk(path, "WAV", head, at, 8, le32(head + 4), 2)) {
            if (!is(head, "data")) continue;
            const uint32_t bytes = le32(head + 4);
            return bytes == 0 || bytes == 0xFFFFFFFF ? 0 : bytes / block_align;
        }
        return 0;
    }
    if ((is(head, "RF64") || is(head, "BW64")) && is(head + 8, "WAVE")) {
        // The ds64 chunk comes first: RIFF size, data size, sample count, 64 bits each.
        if (!read_at(fd, 12, head, 28) || !is(head, "ds64")) return 0;
        return le64(head + 16) / block_align;
    }
    if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC"))) {
        for (uint64_t at = 12; read_at(fd, at, head, 8); at = next_chunk(path, "AIFF", head, at, 8, be32(head + 4), 2)) {
            if (!is(head, "COMM")) continue;
            return read_at(fd, at + 8, head, 6) ? be32(head + 2) : 0;
        }
        return 0;
    }
    if (is(head, "riff")) {  // Sony Wave64: 16-byte chunk ids, 64-bit sizes that count the chunk's header
        for (uint64_t at = 40; read_at(fd, at, head, 24);) {
            const uint64_t size = le64(head + 16);
            if (size < 24) {
                throw bad_input(path, "bad W64 chunk size: at byte " + std::to_string(at) + " a chunk says " +
                                          std::to_string(size) + " bytes, less than its own header");
            }
            if (is(head, "data")) return (size - 24) / block_align;
            at = next_chunk(path, "W64", head, at, 0, size, 8);
        }
        return 0;
    }
    if (is(head, "caff")) {  // big-endian 64-bit sizes; the data chunk starts with a 4-byte edit count
        for (uint64_t at = 8; read_at(fd, at, head, 12);) {
            const uint64_t size = be64(head + 4);
            if (is(head + 0, "data")) return size == ~uint64_t{0} || size < 4 ? 0 : (size - 4) / block_align;
            if (size == ~uint64_t{0}) return 0;
            at = next_chunk(path, "CAF", head, at, 12, size, 1);
        }
        return 0;
    }
    if (is(head, ".snd")) {  // Sun AU: data offset, data size (0xFFFFFFFF: unknown), all big-endian
        if (!read_at(fd, 0, head, 24)) return 0;
        const uint32_t bytes = be32(head + 8);
        return bytes == 0xFFFFFFFF ? 0 : bytes / block_align;
    }
    return 0;
}

namespace {

// The frame length for a stream of whole sample frames.
uint32_t frame_length(const InputRequest& request, uint32_t block_align) {
    // Without --frame-bytes the length is 1024 sample frames: 6144 bytes for 24-bit stereo, whose
    // block is 6 bytes.
    if (!request.frame_bytes) return block_align * kDefaultSampleFramesPerFrame;
    const uint32_t asked = *request.frame_bytes;
    if (asked > kMaxFrameBytes) {
        throw bad_usage("--frame-bytes " + std::to_string(asked) + " is above the limit of " +
                        std::to_string(kMaxFrameBytes));
    }
    // Rounding down below would otherwise give a frame length of 0, and no input could make
    // progress with it.
    if (asked < block_align) {
        throw bad_usage("--frame-bytes " + std::to_string(asked) + " holds no whole sample frame of " +
                        std::to_string(block_align) + " bytes");
    }
    // Rounds down to whole sample frames: 1000 bytes asked with a 6-byte block become 166 * 6 =
    // 996.
    return asked / block_align * block_align;
}

// Samples as they lie in a stream, in fixed-size frames of whole sample
// frames: raw input, and the data chunk of a WAV stream on a pipe.
class RawInput final : public Input {
public:
    // `info` says what the samples are; `data_bytes`, where they end if before
    // the end of the stream.
    RawInput(const InputRequest& request, InputFile&& file, const StreamInfo& info,
             std::optional<uint64_t> data_bytes = std::nullopt)
        : file_(std::move(file)), remaining_(data_bytes) {
        info_ = info;
        frame_bytes_ = frame_length(request, info_.block_align);
        info_.frame_bytes = frame_bytes_;
    }

    bool next_frame(std::vector<uint8_t>& frame) override {
        const uint64_t want = remaining_ && *remaining_ < frame_bytes_ ? *remaining_ : frame_bytes_;
        frame.resize(static_cast<size_t>(want));
        const size_t got = file_.read_fully(frame.data(), frame.size());
        if (remaining_) *remaining_ -= got;
        bytes_read_ += got;
        const size_t whole = got / info_.block_align * info_.block_align;
        ignored_trailing_bytes_ += got - whole;
        frame.resize(whole);
        return whole > 0;
    }

    uint64_t skip_sample_frames(uint64_t frames) override {
        uint64_t bytes = frames * info_.block_align;
        if (remaining_ && *remaining_ < bytes) bytes = *remaining_;
        const uint64_t skipped = file_.skip(bytes);
        if (remaining_) *remaining_ -= skipped;
        bytes_read_ += skipped;
        return skipped / info_.block_align;
    }

    void limit_sample_frames(uint64_t frames) override {
        const uint64_t bytes = frames * info_.block_align;
        if (!remaining_ || *remaining_ > bytes) remaining_ = bytes;
    }

private:
    InputFile file_;
    std::optional<uint64_t> remaining_;
    uint32_t frame_bytes_ = 0;
};

StreamInfo raw_stream_info(const InputRequest& request, const SampleFormat& format, uint64_t size) {
    StreamInfo info;
    info.path = request.path;
    info.container = "raw";
    info.format = format.name;
    info.codec_type = format.codec;
    info.rate = *request.rate;
    info.channels = *request.channels;
    info.bits = format.bits;
    info.block_align = sample_bytes(format) * info.channels;
    info.total_bytes = size;
    info.total_sample_frames = size / info.block_align;
    return info;
}

// The largest WAV header a stream is read by before its data chunk: past
// it, the stream goes to the temporary file as any other.
constexpr size_t kMaxWavStreamHeadBytes = 1u << 20;

// The header of a sound file on a stream, read as it arrives: every byte
// read is kept, so that a header the reader does not take is handed on
// whole (to the temporary file or to libavformat).
struct StreamHead {
    InputFile& file;
    std::vector<uint8_t> bytes;

    // The next `length` bytes, or nullptr at the end of the stream or past
    // the longest header read this way.
    const uint8_t* take(size_t length) {
        if (length > kMaxWavStreamHeadBytes || bytes.size() + length > kMaxWavStreamHeadBytes) return nullptr;
        bytes.resize(bytes.size() + length);
        const size_t got = file.read_fully(bytes.data() + bytes.size() - length, length);
        bytes.resize(bytes.size() - length + got);
        return got == length ? bytes.data() + bytes.size() - length : nullptr;
    }
    // Hands every byte read back to the file.
    void give_back() {
        file.unread(bytes);
        bytes.clear();
    }
};

// The tool's names for the samples of a WAV format tag (1: integer PCM,
// 3: float) at a width.
struct WavSamples {
    uint32_t tag;
    uint32_t bits;
    const char* format;
};
constexpr WavSamples kWavSamples[] = {{1, 8, "u8"},    {1, 16, "s16le"}, {1, 24, "s24le"},
                                      {1, 32, "s32le"}, {3, 32, "f32le"}, {3, 64, "f64le"}};

// The bytes of a WAVE_FORMAT_EXTENSIBLE subformat GUID after its format tag.
constexpr uint8_t kWaveSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A WAV file on a pipe, read as it arrives (as ffmpeg and sox read one)
// rather than copied to a temporary file first: its header up to the data
// chunk, read here. Only integer PCM and float samples of the widths the
// tool names are taken; for anything else (another encoding, RF64, a header
// that does not add up) it returns nothing, and `head` holds every byte read
// so far, for the temporary file to start with.
std::optional<StreamInfo> read_wav_stream_header(const InputRequest& request, StreamHead& stream,
                                                 std::optional<uint64_t>& data_bytes) {
    const auto take = [&](size_t length) { return stream.take(length); };
    const uint8_t* riff = take(12);
    if (riff == nullptr || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return {};
    StreamInfo info;
    const SampleFormat* format = nullptr;
    for (;;) {
        const uint8_t* chunk = take(8);
        if (chunk == nullptr) return {};
        const bool is_fmt = std::memcmp(chunk, "fmt ", 4) == 0;
        const bool is_data = std::memcmp(chunk, "data", 4) == 0;
        const uint32_t size = le32(chunk + 4);
        if (is_data) {
            if (format == nullptr) return {};
            // A streamed WAV file's writer did not know the length (0 or 0xFFFFFFFF): to the end.
            if (size != 0 && size != 0xFFFFFFFF) data_bytes = size;
            break;
        }
        const uint8_t* body = take(size_t{size} + (size & 1));
        if (body == nullptr) return {};
        if (!is_fmt) continue;
        if (size < 16) return {};
        uint32_t tag = body[0] | body[1] << 8;
        info.container = "WAV (Microsoft)";
        if (tag == 0xFFFE) {
            if (size < 40 || std::memcmp(body + 26, kWaveSubformatTail, sizeof kWaveSubformatTail) != 0) return {};
            tag = body[24] | body[25] << 8;
            info.layout_mask = le32(body + 20);
            info.container = "WAVEX (Microsoft)";
        }
        const uint32_t channels = body[2] | body[3] << 8;
        const uint32_t block_align = body[12] | body[13] << 8;
        const uint32_t bits = body[14] | body[15] << 8;
        format = nullptr;
        for (const WavSamples& samples : kWavSamples) {
            if (samples.tag == tag && samples.bits == bits) format = find_sample_format(samples.format);
        }
        if (format == nullptr || channels == 0 || le32(body + 4) == 0 || block_align != sample_bytes(*format) * channels) {
            return {};
        }
        info.channels = channels;
        info.rate = le32(body + 4);
    }
    info.path = request.path;
    info.format = format->name;
    info.codec_type = format->codec;
    info.bits = format->bits;
    info.block_align = sample_bytes(*format) * info.channels;
    // A mask that does not name every channel says nothing, as libsndfile reads it.
    if (static_cast<uint32_t>(__builtin_popcountll(info.layout_mask)) != info.channels) info.layout_mask = 0;
    if (data_bytes) info.announced_sample_frames = info.total_sample_frames = *data_bytes / info.block_align;
    return info;
}

// A Sun AU file on a stream: its 24-byte header, the annotation after it,
// then the samples. Only the linear and float encodings are taken.
std::optional<StreamInfo> read_au_stream_header(const InputRequest& request, StreamHead& stream,
                                                std::optional<uint64_t>& data_bytes) {
    const uint8_t* h = stream.take(24);
    if (h == nullptr || std::memcmp(h, ".snd", 4) != 0) return {};
    const uint32_t offset = be32(h + 4);
    const uint32_t size = be32(h + 8);
    const uint32_t encoding = be32(h + 12);
    const uint32_t rate = be32(h + 16);
    const uint32_t channels = be32(h + 20);
    // AU's encodings 2 to 7: 8-, 16-, 24-, 32-bit integer, 32- and 64-bit float, big-endian.
    constexpr const char* kEncodings[] = {"s8", "s16be", "s24be", "s32be", "f32be", "f64be"};
    if (encoding < 2 || encoding > 7 || rate == 0 || channels == 0 || channels > kMaxRawChannels || offset < 24 ||
        stream.take(offset - 24) == nullptr) {
        return {};
    }
    const SampleFormat& format = *find_sample_format(kEncodings[encoding - 2]);
    StreamInfo info;
    info.path = request.path;
    info.container = "AU (Sun/NeXT)";
    info.format = format.name;
    info.codec_type = format.codec;
    info.rate = rate;
    info.channels = channels;
    info.bits = format.bits;
    info.block_align = sample_bytes(format) * channels;
    if (size != 0xFFFFFFFF) {
        data_bytes = size;
        info.announced_sample_frames = info.total_sample_frames = size / info.block_align;
    }
    return info;
}

// An AIFF or AIFC file on a stream, whose COMM chunk comes before its SSND
// chunk (a file the other way round goes to the temporary file).
std::optional<StreamInfo> read_aiff_stream_header(const InputRequest& request, StreamHead& stream,
                                                  std::optional<uint64_t>& data_bytes) {
    const uint8_t* form = stream.take(12);
    if (form == nullptr || std::memcmp(form, "FORM", 4) != 0) return {};
    const bool aifc = std::memcmp(form + 8, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(form + 8, "AIFF", 4) != 0) return {};
    StreamInfo info;
    const SampleFormat* format = nullptr;
    uint32_t frames = 0;
    for (;;) {
        const uint8_t* chunk = stream.take(8);
        if (chunk == nullptr) return {};
        const bool is_comm = std::memcmp(chunk, "COMM", 4) == 0;
        const bool is_ssnd = std::memcmp(chunk, "SSND", 4) == 0;
        const uint32_t size = be32(chunk + 4);
        if (is_ssnd) {
            const uint8_t* ssnd = format != nullptr && size >= 8 ? stream.take(8) : nullptr;
            if (ssnd == nullptr || stream.take(be32(ssnd)) == nullptr || be32(ssnd) > size - 8) return {};
            data_bytes = std::min<uint64_t>(size - 8 - be32(ssnd), uint64_t{frames} * sample_bytes(*format) * info.channels);
            break;
        }
        const uint8_t* body = stream.take(size_t{size} + (size & 1));
        if (body == nullptr) return {};
        if (!is_comm) continue;
        if (size < (aifc ? 22u : 18u)) return {};
        const uint32_t channels = static_cast<uint32_t>(body[0]) << 8 | body[1];
        frames = be32(body + 2);
        const uint32_t bits = static_cast<uint32_t>(body[6]) << 8 | body[7];
        // The rate as an 80-bit extended float: a 15-bit exponent, then a 64-bit mantissa with its integer bit.
        const int exponent = (static_cast<int>(body[8] & 0x7F) << 8 | body[9]) - 16383 - 63;
        const uint64_t mantissa = be64(body + 10);
        const uint64_t rate = exponent >= 0 || exponent < -63 ? 0 : mantissa >> -exponent;
        std::string kind = aifc ? std::string(reinterpret_cast<const char*>(body + 18), 4) : "NONE";
        std::string name;
        if (kind == "NONE" || kind == "twos") {
            name = bits == 8 ? "s8" : bits == 16 ? "s16be" : bits == 24 ? "s24be" : bits == 32 ? "s32be" : "";
        } else if (kind == "sowt") {
            name = bits == 16 ? "s16le" : bits == 24 ? "s24le" : bits == 32 ? "s32le" : "";
        } else if (kind == "fl32" || kind == "FL32") {
            name = "f32be";
        } else if (kind == "fl64" || kind == "FL64") {
            name = "f64be";
        }
        format = name.empty() ? nullptr : find_sample_format(name);
        if (format == nullptr || channels == 0 || rate == 0 || rate > 0xFFFFFFFF) return {};
        info.channels = channels;
        info.rate = static_cast<uint32_t>(rate);
    }
    info.path = request.path;
    info.container = "AIFF (Apple/SGI)";
    info.format = format->name;
    info.codec_type = format->codec;
    info.bits = format->bits;
    info.block_align = sample_bytes(*format) * info.channels;
    info.announced_sample_frames = info.total_sample_frames = frames;
    return info;
}

// What a stream's first bytes say it is, for how it is read.
enum class StreamKind {
    Wav,        // read as it arrives
    Aiff,
    Au,
    Seeking,    // a format read only from a file: copied to TMPDIR first
    Container,  // anything else: libavformat reads the stream itself
};

StreamKind stream_kind(const std::vector<uint8_t>& head) {
    const auto at = [&](size_t offset, const char* tag) {
        const size_t n = std::strlen(tag);
        return head.size() >= offset + n && std::memcmp(head.data() + offset, tag, n) == 0;
    };
    if (at(0, "RIFF") && at(8, "WAVE")) return StreamKind::Wav;
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return StreamKind::Aiff;
    if (at(0, ".snd")) return StreamKind::Au;
    // RF64 and Wave64 keep sizes libsndfile reads from a file only; CAF and
    // QuickTime may keep their index after the samples.
    for (const char* tag : {"RF64", "BW64", "riff", "caff", "RIFF", "FORM", "NIST", "Crea", "2BIT", "PVF1", "Exte"}) {
        if (at(0, tag)) return StreamKind::Seeking;
    }
    for (const char* tag : {"ftyp", "moov", "mdat", "free", "wide", "skip", "pnot"}) {
        if (at(4, tag)) return StreamKind::Seeking;
    }
    return StreamKind::Container;
}

// The tool's name for the raw bytes of a libsndfile subtype, or "".
std::string sound_file_format(int subtype, bool big_endian) {
    // 8-bit samples have no byte order, so only the wider names get this suffix.
    const char* order = big_endian ? "be" : "le";
    switch (subtype) {
        case SF_FORMAT_PCM_U8: return "u8";
        case SF_FORMAT_PCM_S8: return "s8";
        case SF_FORMAT_PCM_16: return std::string("s16") + order;
        case SF_FORMAT_PCM_24: return std::string("s24") + order;
        case SF_FORMAT_PCM_32: return std::string("s32") + order;
        case SF_FORMAT_FLOAT: return std::string("f32") + order;
        case SF_FORMAT_DOUBLE: return std::string("f64") + order;
        default: return "";
    }
}

// Asks libsndfile for the readable name of a major format or a subtype, for use in messages and
// the stream description. A failed lookup gives "unknown" rather than an error.
std::string format_info_name(SNDFILE* file, int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(file, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

// A sound file read through libsndfile, its sample bytes in the file's own
// encoding (sf_read_raw), in frames of whole sample frames.
class SoundFileInput final : public Input {
public:
    // Takes the file and the libsndfile handle that opened it.
    SoundFileInput(const InputRequest& request, InputFile&& file, SNDFILE* sound, const SF_INFO& sf)
        : file_(std::move(file)), sound_(sound) {
        const std::string& path = request.path;
        const int major = sf.format & SF_FORMAT_TYPEMASK;
        const int subtype = sf.format & SF_FORMAT_SUBMASK;
        const std::string container = format_info_name(sound_.get(), major);
        if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG) {
            throw bad_input(path, "not PCM: " + container + " audio is compressed; zubpcm decodes PCM and float samples");
        }
        const bool swapped = sf_command(sound_.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
        const std::string name = sound_file_format(subtype, swapped != kHostBigEndian);
        if (name.empty()) {
            throw bad_input(path, "not PCM: " + container + " with " + format_info_name(sound_.get(), subtype) +
                                      " samples; zubpcm decodes PCM and float samples");
        }
        const SampleFormat& format = *find_sample_format(name);
        if (sf.channels <= 0 || sf.samplerate <= 0) throw bad_input(path, "no channels or no sampling rate");
        info_.path = path;
        info_.container = container;
        info_.format = format.name;
        info_.codec_type = format.codec;
        info_.rate = static_cast<uint32_t>(sf.samplerate);
        info_.channels = static_cast<uint32_t>(sf.channels);
        info_.bits = format.bits;
        info_.block_align = sample_bytes(format) * info_.channels;
        info_.total_bytes = file_.size();
        info_.total_sample_frames = sf.frames > 0 ? static_cast<uint64_t>(sf.frames) : 0;
        info_.announced_sample_frames = header_announced_sample_frames(path, file_.fd(), info_.block_align);
        std::vector<int> map(info_.channels);
        if (sf_command(sound_.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
            SF_TRUE) {
            info_.channel_map = map;
        }
        frame_bytes_ = frame_length(request, info_.block_align);
        info_.frame_bytes = frame_bytes_;
    }

    bool next_frame(std::vector<uint8_t>& frame) override {
        uint64_t want = frame_bytes_;
        if (frames_left_ && *frames_left_ * info_.block_align < want) want = *frames_left_ * info_.block_align;
        if (want == 0) return false;
        frame.resize(static_cast<size_t>(want));
        const sf_count_t got = sf_read_raw(sound_.get(), frame.data(), static_cast<sf_count_t>(want));
        if (got <= 0) {
            frame.clear();
            return false;
        }
        const auto bytes = static_cast<size_t>(got);
        bytes_read_ += bytes;
        const size_t whole = bytes / info_.block_align * info_.block_align;
        ignored_trailing_bytes_ += bytes - whole;
        frame.resize(whole);
        if (frames_left_) *frames_left_ -= whole / info_.block_align;
        return whole > 0;
    }

    uint64_t skip_sample_frames(uint64_t frames) override {
        const sf_count_t total = static_cast<sf_count_t>(info_.total_sample_frames);
        const sf_count_t to = static_cast<sf_count_t>(frames) < total ? static_cast<sf_count_t>(frames) : total;
        const sf_count_t at = sf_seek(sound_.get(), to, SEEK_SET);
        return at > 0 ? static_cast<uint64_t>(at) : 0;
    }

    void limit_sample_frames(uint64_t frames) override { frames_left_ = frames; }

private:
    std::optional<uint64_t> frames_left_;
    struct CloseSound {
        void operator()(SNDFILE* sound) const { sf_close(sound); }
    };

    InputFile file_;
    std::unique_ptr<SNDFILE, CloseSound> sound_;
    uint32_t frame_bytes_ = 0;
};

// An HDMV LPCM stream: frames of a 4-byte header and the payload it announces.
class HdmvInput final : public Input {
public:
    // Reads the first header at once, because rate, channels and width are known only from it. The
    // header is kept and next_frame starts with it, so nothing has to be read twice. Reserved
    // codes do not throw here; they show up as zeros in the stream description.
    explicit HdmvInput(const InputRequest& request) : file_(request.path) {
        info_.path = request.path;
        info_.container = "HDMV LPCM";
        info_.format = kHdmvFormatName;
        info_.codec_type = ZUB_CODEC_HDMV_LPCM;
        info_.total_bytes = file_.size();
        if (!read_header(first_header_)) throw bad_input(request.path, "empty: no HDMV LPCM frame");
        const HdmvHeader header = parse_hdmv_header(first_header_);
        info_.first_header = header;
        info_.rate = header.rate;
        info_.channels = header.channels;
        info_.bits = header.bits;
        have_first_ = true;
    }

    bool next_frame(std::vector<uint8_t>& frame) override {
        uint8_t header[kHdmvHeaderBytes];
        if (have_first_) {
            std::memcpy(header, first_header_, sizeof header);
            have_first_ = false;
        } else if (!read_header(header)) {
            return false;
        }
        const HdmvHeader fields = parse_hdmv_header(header);
        frame.resize(kHdmvHeaderBytes + fields.payload_bytes);
        std::memcpy(frame.data(), header, sizeof header);
        const size_t got = file_.read_fully(frame.data() + kHdmvHeaderBytes, fields.payload_bytes);
        bytes_read_ += got;
        if (got < fields.payload_bytes) {
            throw bad_input(info_.path, "truncated HDMV payload: frame " + std::to_string(frame_number_) +
                                            " at byte " + std::to_string(frame_offset_) + " announces " +
                                            std::to_string(fields.payload_bytes) + " payload bytes, " +
                                            std::to_string(got) + " remain");
        }
        return true;
    }

private:
    // Reads the next header; false at a clean end of the stream.
    bool read_header(uint8_t* header) {
        // bytes_read_ counts headers and payloads, so at this point it is the offset of the new
        // header. Error messages for this header and its payload both use it.
        frame_offset_ = bytes_read_;
        ++frame_number_;
        const size_t got = file_.read_fully(header, kHdmvHeaderBytes);
        bytes_read_ += got;
        // No bytes at all on a frame boundary is a normal end; 1 to 3 bytes is a truncated header
        // and throws.
        if (got == 0) return false;
        if (got < kHdmvHeaderBytes) {
            throw bad_input(info_.path, "truncated HDMV header: frame " + std::to_string(frame_number_) +
                                            " at byte " + std::to_string(frame_offset_) + " has " +
                                            std::to_string(got) + " of its 4 header bytes");
        }
        return true;
    }

    InputFile file_;
    uint8_t first_header_[kHdmvHeaderBytes] = {};
    bool have_first_ = false;
    uint64_t frame_number_ = 0;
    uint64_t frame_offset_ = 0;
};

}  // namespace

const SampleFormat* find_sample_format(const std::string& name) { return zub::rules::find_sample_format(name.c_str()); }

std::vector<std::string> input_format_names() {
    std::vector<std::string> names;
    for (const SampleFormat& format : zub::rules::kSampleFormats) names.emplace_back(format.name);
    names.emplace_back(kHdmvFormatName);
    return names;
}

// Needs 4 readable bytes and does not fail. Bytes 0x03 0xC0 give a payload of 3 * 256 + 192 = 960
// bytes. The codes are kept next to the looked-up values so that a message can name a reserved
// code.
HdmvHeader parse_hdmv_header(const uint8_t* bytes) {
    HdmvHeader header{};
    header.payload_bytes = static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
    // The library's code tables; 0 marks a reserved code.
    header.channel_code = static_cast<uint8_t>(zub::rules::hdmv_channel_code(bytes[2]));
    header.frequency_code = static_cast<uint8_t>(zub::rules::hdmv_rate_code(bytes[2]));
    header.bits_code = static_cast<uint8_t>(zub::rules::hdmv_bits_code(bytes[3]));
    header.channels = zub::rules::kHdmvChannels[header.channel_code];
    header.rate = zub::rules::kHdmvRates[header.frequency_code];
    header.bits = zub::rules::kHdmvBits[header.bits_code];
    return header;
}

// Reports only the first problem, in the order channels, rate, bits. The payload length is not
// judged.
std::string hdmv_header_problem(const HdmvHeader& header) {
    if (header.channels == 0) {
        return "channel assignment code " + std::to_string(header.channel_code) + " is reserved";
    }
    if (header.rate == 0) {
        return "sampling frequency code " + std::to_string(header.frequency_code) + " is reserved";
    }
    if (header.bits == 0) {
        return "bits-per-sample code " + std::to_string(header.bits_code) + " is reserved (unsupported sample width)";
    }
    return "";
}

namespace {

// Runs `open` with standard error sent to /dev/null: libsndfile's MPEG probe
// lets libmpg123 print its own notes there, and the tool says what failed in
// its own one line.
template <typename Open>
auto with_stderr_quiet(Open&& open) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
    struct Restore {
        int saved;
        ~Restore() {
            if (saved >= 0) {
                ::dup2(saved, STDERR_FILENO);
                ::close(saved);
            }
        }
    } restore{saved};
    return open();
}

}  // namespace

std::unique_ptr<Input> open_input(const InputRequest& request) {
    // Options that do not fit the input are bad usage, told before the file is opened.
    const std::string name = input_name(request.path);
    if (request.format.empty()) {
        if (request.rate || request.channels) {
            throw bad_usage("--rate and --channels are for raw input (-f); " + name +
                            " is read as a sound file or container, which gives its own");
        }
        InputFile file(request.path);
        if (!file.seekable()) {
            StreamHead head{file, {}};
            head.take(12);
            const StreamKind kind = request.demux ? StreamKind::Container : stream_kind(head.bytes);
            head.give_back();
            std::optional<uint64_t> data_bytes;
            std::optional<StreamInfo> info;
            if (kind == StreamKind::Wav) info = read_wav_stream_header(request, head, data_bytes);
            if (kind == StreamKind::Aiff) info = read_aiff_stream_header(request, head, data_bytes);
            if (kind == StreamKind::Au) info = read_au_stream_header(request, head, data_bytes);
            if (info) return std::make_unique<RawInput>(request, std::move(file), *info, data_bytes);
            head.give_back();
            if (kind == StreamKind::Container) {
                return open_container(request, std::move(file),
                                      request.demux ? "" : "it begins with no sound file header");
            }
            file.spool(request.spool_limit, "this format is read from a file only, so the stream is copied to " +
                                                tmpdir_name());
        }
        if (!request.demux) {
            // libsndfile gets a descriptor of its own: a failed open closes it.
            SF_INFO sf{};
            const int own = ::dup(file.fd());
            if (own < 0) throw bad_input(request.path, "cannot open: " + system_error(errno));
            SNDFILE* sound = with_stderr_quiet([&] { return sf_open_fd(own, SFM_READ, &sf, SF_TRUE); });
            if (sound != nullptr) return std::make_unique<SoundFileInput>(request, std::move(file), sound, sf);
            ::lseek(file.fd(), 0, SEEK_SET);
        }
        // Not a sound file, or --demux: a container for libavformat.
        return open_container(request, std::move(file),
                              request.demux ? "" : "libsndfile does not read it as a sound file");
    }
    if (request.format == kHdmvFormatName) {
        if (request.rate || request.channels) {
            throw bad_usage("--rate and --channels do not apply to -f hdmv: each frame's header gives them");
        }
        if (request.frame_bytes) {
            throw bad_usage("--frame-bytes does not apply to -f hdmv: each frame's header gives its length");
        }
        if (request.demux || request.stream) throw bad_usage("--demux and --stream are for containers, not -f input");
        return std::make_unique<HdmvInput>(request);
    }
    const SampleFormat* format = find_sample_format(request.format);
    if (format == nullptr) throw bad_usage("unknown input format " + request.format);
    if (request.demux || request.stream) throw bad_usage("--demux and --stream are for containers, not -f input");
    if (!request.rate || !request.channels) {
        throw bad_usage(name + ": raw " + format->name + " input needs --rate and --channels");
    }
    if (*request.rate == 0) throw bad_usage("--rate must be at least 1");
    if (*request.channels == 0 || *request.channels > kMaxRawChannels) {
        throw bad_usage("--channels must be 1 to " + std::to_string(kMaxRawChannels));
    }
    InputFile file(request.path);
    const StreamInfo info = raw_stream_info(request, *format, file.size());
    return std::make_unique<RawInput>(request, std::move(file), info);
}

}  // namespace zubpcm
