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
#include "descriptors.h"
#include "errors.h"
#include "pcm_engine/codec_rules.h"
#include "wrapzubpcmcalbody.h"

namespace zubpcm {
namespace {

constexpr SampleFormat kSampleFormats[] = {
    {"u8", ZUB_CODEC_PCM_20050300, 8, 1, "unsigned 8-bit"},
    {"s8", ZUB_CODEC_PCM_20050100, 8, 1, "signed 8-bit"},
    {"s16le", ZUB_CODEC_PCM_20050100, 16, 2, "signed 16-bit little-endian"},
    {"s16be", ZUB_CODEC_PCM_20050200, 16, 2, "signed 16-bit big-endian"},
    {"s24le", ZUB_CODEC_PCM_20050100, 24, 3, "signed 24-bit little-endian"},
    {"s24be", ZUB_CODEC_PCM_20050601, 24, 3, "signed 24-bit big-endian"},
    {"s32le", ZUB_CODEC_PCM_20050700, 32, 4, "signed 32-bit little-endian"},
    {"s32be", ZUB_CODEC_PCM_20050701, 32, 4, "signed 32-bit big-endian"},
    {"f32le", ZUB_CODEC_PCM_20050400, 32, 4, "32-bit float little-endian"},
    {"f32be", ZUB_CODEC_PCM_20050401, 32, 4, "32-bit float big-endian"},
    {"f64le", ZUB_CODEC_PCM_20050500, 64, 8, "64-bit float little-endian"},
    {"f64be", ZUB_CODEC_PCM_20050501, 64, 8, "64-bit float big-endian"},
};

// Enough for any speaker layout; keeps frame sizes far from overflow.
constexpr uint32_t kMaxRawChannels = 1024;

constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

std::string system_error(int error) { return std::strerror(error); }

// An input file descriptor: standard input, or a file opened here.
class InputFile {
public:
    explicit InputFile(const std::string& path) : path_(path) {
        if (is_stdio(path)) {
            fd_ = STDIN_FILENO;
        } else {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) throw bad_input(path, "cannot open: " + system_error(errno));
            owned_ = true;
        }
        struct stat st {};
        if (::fstat(fd_, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                close();
                throw bad_input(path, "is a directory, not a sound file");
            }
            if (S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
        }
    }
    ~InputFile() { close(); }
    InputFile(InputFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(other.fd_), owned_(other.owned_), size_(other.size_) {
        other.fd_ = -1;
        other.owned_ = false;
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile& operator=(InputFile&&) = delete;

    // Hands the descriptor over: the caller closes it if `owned` comes back true.
    int release(bool& owned) {
        owned = owned_;
        owned_ = false;
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }

    bool seekable() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }

    // Copies a stream that cannot seek (a pipe, a terminal) into a temporary
    // file, removed as soon as it is made, and reads that instead: libsndfile
    // reads some formats wrong from a pipe (RF64, CAF), and a header's length
    // can only be checked against the bytes there are in a file. `head`: the
    // bytes already read from the stream, which the copy starts with.
    void spool_if_unseekable(const std::vector<uint8_t>& head = {}) {
        if (seekable()) return;
        const std::string name = temporary_directory() + "/zubpcm-in-XXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        const int spool = ::mkstemp(buffer.data());
        if (spool < 0) throw bad_input(path_, "cannot create a temporary file to read it into: " + system_error(errno));
        ::unlink(buffer.data());
        if (!write_all(spool, head.data(), head.size())) {
            const int error = errno;
            ::close(spool);
            throw bad_input(path_, "cannot copy it to a temporary file: " + system_error(error));
        }
        uint64_t total = head.size();
        std::vector<uint8_t> block(1 << 16);
        for (;;) {
            const size_t got = read_fully(block.data(), block.size());
            if (got == 0) break;
            if (!write_all(spool, block.data(), got)) {
                const int error = errno;
                ::close(spool);
                throw bad_input(path_, "cannot copy it to a temporary file: " + system_error(error));
            }
            total += got;
        }
        ::lseek(spool, 0, SEEK_SET);
        close();
        fd_ = spool;
        owned_ = true;
        size_ = total;
    }

    // Reads until `length` bytes arrived or the input ended; returns the count.
    size_t read_fully(uint8_t* into, size_t length) {
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::read(fd_, into + got, length - got);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw bad_input(path_, "read error: " + system_error(errno));
            }
            got += static_cast<size_t>(n);
        }
        return got;
    }

private:
    void close() {
        if (owned_ && fd_ >= 0) ::close(fd_);
        fd_ = -1;
        owned_ = false;
    }

    std::string path_;
    int fd_ = -1;
    bool owned_ = false;
    uint64_t size_ = 0;
};

// Reads `length` bytes at `offset`; false when the file holds fewer.
bool read_at(int fd, uint64_t offset, uint8_t* into, size_t length) {
    return ::pread(fd, into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }
uint64_t be64(const uint8_t* p) { return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4); }

// The sample frames a sound file's header announces (the data chunk's
// length, or AIFF's frame count), or 0 where the header gives none. It is
// read from the header itself because libsndfile shortens the length it
// reports to the bytes the file holds. Chunks are walked from the start of
// the file; only the formats that say their length in one of these ways are
// read, and an unknown length (a streamed WAV's 0 or 0xFFFFFFFF, CAF's -1)
// counts as none.
uint64_t announced_sample_frames(int fd, uint32_t block_align) {
    uint8_t head[40];
    if (block_align == 0 || !read_at(fd, 0, head, 12)) return 0;
    const auto is = [](const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; };
    if (is(head, "RIFF") && is(head + 8, "WAVE")) {
        for (uint64_t at = 12; read_at(fd, at, head, 8); at += 8 + uint64_t{le32(head + 4)} + (le32(head + 4) & 1)) {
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
        for (uint64_t at = 12; read_at(fd, at, head, 8); at += 8 + uint64_t{be32(head + 4)} + (be32(head + 4) & 1)) {
            if (!is(head, "COMM")) continue;
            return read_at(fd, at + 8, head, 6) ? be32(head + 2) : 0;
        }
        return 0;
    }
    if (is(head, "riff")) {  // Sony Wave64: 16-byte chunk ids, 64-bit sizes that count the chunk's header
        for (uint64_t at = 40; read_at(fd, at, head, 24); at += (le64(head + 16) + 7) / 8 * 8) {
            if (le64(head + 16) < 24) return 0;
            if (is(head, "data")) return (le64(head + 16) - 24) / block_align;
        }
        return 0;
    }
    if (is(head, "caff")) {  // big-endian 64-bit sizes; the data chunk starts with a 4-byte edit count
        for (uint64_t at = 8; read_at(fd, at, head, 12); at += 12 + be64(head + 4)) {
            const uint64_t size = be64(head + 4);
            if (is(head, "data")) return size == ~uint64_t{0} || size < 4 ? 0 : (size - 4) / block_align;
            if (size == ~uint64_t{0}) return 0;
        }
        return 0;
    }
    return 0;
}

// The frame length for a stream of whole sample frames.
uint32_t frame_length(const InputRequest& request, uint32_t block_align) {
    if (!request.frame_bytes) return block_align * kDefaultSampleFramesPerFrame;
    const uint32_t asked = *request.frame_bytes;
    if (asked > kMaxFrameBytes) {
        throw bad_usage("--frame-bytes " + std::to_string(asked) + " is above the limit of " +
                        std::to_string(kMaxFrameBytes));
    }
    if (asked < block_align) {
        throw bad_usage("--frame-bytes " + std::to_string(asked) + " holds no whole sample frame of " +
                        std::to_string(block_align) + " bytes");
    }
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
    info.codec_type = format.codec_type;
    info.rate = *request.rate;
    info.channels = *request.channels;
    info.bits = format.bits;
    info.block_align = format.bytes * info.channels;
    info.total_bytes = size;
    info.total_sample_frames = size / info.block_align;
    return info;
}

// The largest WAV header a stream is read by before its data chunk: past
// it, the stream goes to the temporary file as any other.
constexpr size_t kMaxWavStreamHeadBytes = 1u << 20;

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
std::optional<StreamInfo> read_wav_stream_header(const InputRequest& request, InputFile& file,
                                                 std::vector<uint8_t>& head, std::optional<uint64_t>& data_bytes) {
    const auto take = [&](size_t length) -> const uint8_t* {
        if (head.size() + length > kMaxWavStreamHeadBytes) return nullptr;
        head.resize(head.size() + length);
        const size_t got = file.read_fully(head.data() + head.size() - length, length);
        head.resize(head.size() - length + got);
        return got == length ? head.data() + head.size() - length : nullptr;
    };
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
        if (format == nullptr || channels == 0 || le32(body + 4) == 0 || block_align != format->bytes * channels) {
            return {};
        }
        info.channels = channels;
        info.rate = le32(body + 4);
    }
    info.path = request.path;
    info.format = format->name;
    info.codec_type = format->codec_type;
    info.bits = format->bits;
    info.block_align = format->bytes * info.channels;
    // A mask that does not name every channel says nothing, as libsndfile reads it.
    if (static_cast<uint32_t>(__builtin_popcountll(info.layout_mask)) != info.channels) info.layout_mask = 0;
    if (data_bytes) info.announced_sample_frames = info.total_sample_frames = *data_bytes / info.block_align;
    return info;
}

// The tool's name for the raw bytes of a libsndfile subtype, or "".
std::string sound_file_format(int subtype, bool big_endian) {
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
        info_.codec_type = format.codec_type;
        info_.rate = static_cast<uint32_t>(sf.samplerate);
        info_.channels = static_cast<uint32_t>(sf.channels);
        info_.bits = format.bits;
        info_.block_align = format.bytes * info_.channels;
        info_.total_bytes = file_.size();
        info_.total_sample_frames = sf.frames > 0 ? static_cast<uint64_t>(sf.frames) : 0;
        info_.announced_sample_frames = announced_sample_frames(file_.fd(), info_.block_align);
        std::vector<int> map(info_.channels);
        if (sf_command(sound_.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
            SF_TRUE) {
            info_.channel_map = map;
        }
        frame_bytes_ = frame_length(request, info_.block_align);
        info_.frame_bytes = frame_bytes_;
    }

    bool next_frame(std::vector<uint8_t>& frame) override {
        frame.resize(frame_bytes_);
        const sf_count_t got = sf_read_raw(sound_.get(), frame.data(), frame_bytes_);
        if (got <= 0) {
            frame.clear();
            return false;
        }
        const auto bytes = static_cast<size_t>(got);
        bytes_read_ += bytes;
        const size_t whole = bytes / info_.block_align * info_.block_align;
        ignored_trailing_bytes_ += bytes - whole;
        frame.resize(whole);
        return whole > 0;
    }

private:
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
        if (frame_number_ > 1 && (header[2] != first_header_[2] || header[3] != first_header_[3]) &&
            first_changed_frame_ == 0) {
            first_changed_frame_ = frame_number_;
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

    std::string note() const override {
        if (first_changed_frame_ == 0) return "";
        return "frame " + std::to_string(first_changed_frame_) +
               " changes the HDMV stream parameters; the decoder keeps those of frame 1";
    }

private:
    // Reads the next header; false at a clean end of the stream.
    bool read_header(uint8_t* header) {
        frame_offset_ = bytes_read_;
        ++frame_number_;
        const size_t got = file_.read_fully(header, kHdmvHeaderBytes);
        bytes_read_ += got;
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
    uint64_t first_changed_frame_ = 0;
};

}  // namespace

const SampleFormat* find_sample_format(const std::string& name) {
    for (const SampleFormat& format : kSampleFormats) {
        if (name == format.name) return &format;
    }
    return nullptr;
}

std::vector<std::string> input_format_names() {
    std::vector<std::string> names;
    for (const SampleFormat& format : kSampleFormats) names.emplace_back(format.name);
    names.emplace_back(kHdmvFormatName);
    return names;
}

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

std::unique_ptr<Input> open_input(const InputRequest& request) {
    // Options that do not fit the input are bad usage, told before the file is opened.
    const std::string name = input_name(request.path);
    if (request.format.empty()) {
        if (request.rate || request.channels) {
            throw bad_usage("--rate and --channels are for raw input (-f); " + name +
                            " is read as a sound file, which gives its own");
        }
        InputFile file(request.path);
        std::vector<uint8_t> head;
        if (!request.demux && !file.seekable()) {
            std::optional<uint64_t> data_bytes;
            if (std::optional<StreamInfo> wav = read_wav_stream_header(request, file, head, data_bytes)) {
                return std::make_unique<RawInput>(request, std::move(file), *wav, data_bytes);
            }
        }
        file.spool_if_unseekable(head);
        std::string not_sound = "not a sound file libsndfile can read";
        if (!request.demux) {
            // libsndfile gets a descriptor of its own: a failed open closes it.
            SF_INFO sf{};
            const int own = ::dup(file.fd());
            if (own < 0) throw bad_input(request.path, "cannot open: " + system_error(errno));
            SNDFILE* sound = sf_open_fd(own, SFM_READ, &sf, SF_TRUE);
            if (sound != nullptr) return std::make_unique<SoundFileInput>(request, std::move(file), sound, sf);
            not_sound += std::string(" (") + sf_strerror(nullptr) + ")";
            ::lseek(file.fd(), 0, SEEK_SET);
        }
        // Not a sound file, or --demux: a container for libavformat.
        bool owned = false;
        const int fd = file.release(owned);
        return open_container(request, fd, owned, not_sound + "; for raw samples give their format with -f");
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
