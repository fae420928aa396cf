#include "outputs.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "descriptors.h"
#include "errors.h"
#include "input_file.h"
#include "layouts.h"

namespace zubpcm {
namespace {

ToolError bad_output(const std::string& path, const std::string& what) {
    return ToolError(kExitBadInput, output_name(path), what);
}

// The temporary file that an interrupted run must not leave behind. A signal
// handler can only use what is already in place, so the name lives in a
// fixed buffer.
char g_pending_path[4096];

volatile std::sig_atomic_t g_graceful_stop = 0;

// The first interrupt of a decode that may stop early asks it to stop; any
// other signal (or a second interrupt) removes the temporary file and ends
// the tool as the signal would.
extern "C" void on_signal(int signal_number) {
    if ((signal_number == SIGINT || signal_number == SIGTERM) && g_graceful_stop && !g_stop_requested) {
        g_stop_requested = 1;
        return;
    }
    if (g_pending_path[0] != '\0') ::unlink(g_pending_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;  // no SA_RESTART: a blocked read returns, and the stop is seen
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal_number, &action, nullptr);
}

void watch_pending(const std::string& path) {
    if (path.size() >= sizeof g_pending_path) return;
    std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
    install_signal_handlers();
}

void forget_pending() { g_pending_path[0] = '\0'; }

// Writes all of `bytes` to a descriptor; throws ToolError naming `shown`.
void write_or_throw(int fd, const uint8_t* bytes, size_t length, const std::string& shown) {
    if (!write_all(fd, bytes, length)) throw bad_output(shown, "write error: " + std::string(std::strerror(errno)));
}

// The descriptor of a target written in place: standard output, or a
// device, FIFO or socket opened (or connected to) here.
class DirectSink {
public:
    explicit DirectSink(const OutputTarget& target) : shown_(target.shown) {
        if (target.kind == TargetKind::StandardOutput) {
            fd_ = STDOUT_FILENO;
            return;
        }
        if (target.kind == TargetKind::Socket) {
            fd_ = connect_socket(target.resolved);
        } else {
            // A FIFO's open waits for its reader, as any writer's does.
            fd_ = ::open(target.resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        }
        if (fd_ < 0) throw bad_output(shown_, "cannot open for writing: " + std::string(std::strerror(errno)));
        owned_ = true;
    }
    ~DirectSink() {
        if (owned_) ::close(fd_);
    }
    DirectSink(const DirectSink&) = delete;
    DirectSink& operator=(const DirectSink&) = delete;

    int fd() const { return fd_; }
    void write(const uint8_t* bytes, size_t length) { write_or_throw(fd_, bytes, length, shown_); }

private:
    static int connect_socket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }

    std::string shown_;
    int fd_ = -1;
    bool owned_ = false;
};

// A temporary file that becomes the target on commit. A file's is made in
// the file's own directory. A new file is renamed into place, and so is one
// that replaces a file of one link whose mode, owner and group the temporary
// file takes on. An existing file with other hard links (or whose owner
// cannot be given) gets the content copied into it in place instead, so that
// every name sees the new content and the file keeps its mode and owner. One
// for a target written in place is made in TMPDIR, copied to the target and
// removed.
class PendingFile {
public:
    explicit PendingFile(const OutputTarget& target) : target_(target) {
        mode_t mode = 0;
        std::string where;
        if (target.kind == TargetKind::NewFile || target.kind == TargetKind::ExistingFile) {
            const std::string& file = target.resolved;
            const size_t slash = file.rfind('/');
            const std::string dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
            const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
            temp_ = dir + "." + base + ".zubpcm-XXXXXX";
            where = "in the directory " + (dir.empty() ? std::string(".") : dir);
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        } else {
            in_tmpdir_ = true;
            temp_ = temporary_directory() + "/zubpcm-XXXXXX";
            where = "in " + tmpdir_name();
            sink_ = std::make_unique<DirectSink>(target);
        }
        std::vector<char> name(temp_.begin(), temp_.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) {
            throw bad_output(target.shown, "cannot create a file " + where + ": " + std::string(std::strerror(errno)));
        }
        temp_ = name.data();
        watch_pending(temp_);
        if (target.kind == TargetKind::NewFile) ::fchmod(fd_, mode);  // mkstemp() makes the file private
        if (target.kind == TargetKind::ExistingFile) {
            in_place_ = target.links > 1 || ::fchown(fd_, target.owner, target.group) != 0 ||
                        ::fchmod(fd_, target.mode) != 0;
        }
    }
    ~PendingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) {
            ::unlink(temp_.c_str());
            forget_pending();
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }

    // A failed write to the temporary file, naming where it is: OUT, or TMPDIR.
    ToolError write_error(const std::string& why) const {
        if (in_tmpdir_) return bad_output(target_.shown, "write error in " + tmpdir_name() + ": " + why);
        return bad_output(target_.shown, "write error: " + why);
    }

    void commit() {
        if (sink_) {
            copy_to(*sink_);
            ::unlink(temp_.c_str());
        } else {
            if (in_place_) {
                copy_into_existing();
                ::unlink(temp_.c_str());
            } else {
                if (::fsync(fd_) != 0 && errno != EINVAL) throw write_error(std::strerror(errno));
                if (::rename(temp_.c_str(), target_.resolved.c_str()) != 0) {
                    throw bad_output(target_.shown,
                                     "cannot put the output in place: " + std::string(std::strerror(errno)));
                }
            }
        }
        committed_ = true;
        forget_pending();
    }

private:
    static std::string tmpdir_name() { return "TMPDIR (" + temporary_directory() + ")"; }

    // Reads the temporary file from its start into `write`.
    template <typename Write>
    void copy_out(Write&& write) {
        if (::lseek(fd_, 0, SEEK_SET) != 0) throw write_error(std::strerror(errno));
        std::vector<uint8_t> block(1 << 16);
        for (;;) {
            const ssize_t n = ::read(fd_, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw bad_output(target_.shown, "read error: " + std::string(std::strerror(errno)));
            if (n == 0) break;
            write(block.data(), static_cast<size_t>(n));
        }
    }

    void copy_to(DirectSink& sink) {
        copy_out([&](const uint8_t* bytes, size_t n) { sink.write(bytes, n); });
    }

    // The finished content into the existing file, in place. Room for it is
    // taken first where the file system can, so that a full disk stops the
    // copy before the old content is touched.
    void copy_into_existing() {
        const int out = ::open(target_.resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (out < 0) throw bad_output(target_.shown, "cannot open for writing: " + std::string(std::strerror(errno)));
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{out};
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw write_error(std::strerror(errno));
        const off_t size = st.st_size;
        if (size > 0 && ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            throw bad_output(target_.shown, "cannot replace it: " + std::string(std::strerror(errno)) +
                                                " (the file is left as it was)");
        }
        copy_out([&](const uint8_t* bytes, size_t n) { write_or_throw(out, bytes, n, target_.shown); });
        if (::ftruncate(out, size) != 0 || (::fsync(out) != 0 && errno != EINVAL)) {
            throw bad_output(target_.shown, "write error: " + std::string(std::strerror(errno)));
        }
    }

    OutputTarget target_;
    std::string temp_;
    std::unique_ptr<DirectSink> sink_;
    int fd_ = -1;
    bool committed_ = false;
    bool in_tmpdir_ = false;
    bool in_place_ = false;  // the content is copied into the existing file
};

// RIFF sizes are 32 bits: a WAV file whose RIFF size would pass this is rewritten as RF64 when it closes.
// ZUBPCM_TEST_RIFF_LIMIT lowers it, so that the tests reach the rewrite with a small file.
uint64_t riff_limit() {
    static const uint64_t limit = [] {
        const char* text = std::getenv("ZUBPCM_TEST_RIFF_LIMIT");
        const unsigned long long value = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
        return value > 0 && value < 0xFFFFFFFFull ? uint64_t{value} : uint64_t{0xFFFFFFFF};
    }();
    return limit;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_le64(uint8_t* p, uint64_t v) {
    put_le32(p, static_cast<uint32_t>(v));
    put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

class WavOutput final : public Output {
public:
    explicit WavOutput(const OutputRequest& request) : request_(request), file_(request.target) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(request.rate);
        info.channels = static_cast<int>(request.channels);
        // More than two channels need WAVE_FORMAT_EXTENSIBLE to carry a mask.
        info.format = (request.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) |
                      (request.sample_bytes == 4 ? SF_FORMAT_PCM_32 : SF_FORMAT_PCM_16);
        sound_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
        if (sound_ == nullptr) {
            throw bad_output(request.target.shown, std::string("cannot write a WAV file: ") + sf_strerror(nullptr));
        }
        std::vector<int> map = sndfile_map(request.channel_mask);
        if (request.channels > 2 && map.size() == request.channels) {
            sf_command(sound_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
        } else {
            // Without a map libsndfile writes a default mask for 4, 6 and 8 channels; the file then
            // gets mask 0 (unspecified) once it is finished.
            unspecified_mask_ = request.channels > 2;
        }
        block_align_ = request.channels * request.sample_bytes;
    }
    ~WavOutput() override {
        if (sound_ != nullptr) sf_close(sound_);
    }

    size_t write(const uint8_t* bytes, size_t length) override {
        const size_t whole = length / block_align_ * block_align_;
        if (whole == 0) return 0;
        // The decoder's samples are little-endian, as a WAV file's are.
        errno = 0;
        const sf_count_t written = sf_write_raw(sound_, bytes, static_cast<sf_count_t>(whole));
        if (written != static_cast<sf_count_t>(whole)) {
            // The system's reason ("No space left on device") rather than libsndfile's wrapping of it.
            throw file_.write_error(errno != 0 ? std::strerror(errno) : sf_strerror(sound_));
        }
        data_bytes_ += whole;
        return whole;
    }

    void commit() override {
        const int status = sf_close(sound_);
        sound_ = nullptr;
        if (status != 0) throw file_.write_error(sf_error_number(status));
        if (unspecified_mask_) clear_mask();
        struct stat st {};
        if (::fstat(file_.fd(), &st) != 0) throw file_.write_error(std::strerror(errno));
        if (static_cast<uint64_t>(st.st_size) - 8 > riff_limit()) to_rf64(static_cast<uint64_t>(st.st_size));
        file_.commit();
    }

private:
    // Sets the channel mask of the finished WAVE_FORMAT_EXTENSIBLE header
    // (a 'fmt ' chunk right after the RIFF header, the mask 20 bytes into it) to 0.
    void clear_mask() {
        uint8_t head[24];
        if (::pread(file_.fd(), head, sizeof head, 12) != static_cast<ssize_t>(sizeof head) ||
            std::memcmp(head, "fmt ", 4) != 0 || head[8] != 0xFE || head[9] != 0xFF) {
            throw bad_output(request_.target.shown,
                             "cannot set the channel mask: not the WAV header libsndfile writes");
        }
        const uint8_t zero[4] = {0, 0, 0, 0};
        if (::pwrite(file_.fd(), zero, sizeof zero, 12 + 8 + 20) != static_cast<ssize_t>(sizeof zero)) {
            throw file_.write_error(std::strerror(errno));
        }
    }

    // A WAV file past the RIFF limit as RF64 (as ffmpeg's -rf64 auto writes it), so that its sizes do not
    // wrap and hide most of the samples: "RF64", a ds64 chunk with the 64-bit sizes, the chunks libsndfile
    // wrote before the data as they are, and the data chunk, whose samples move 36 bytes on to make room.
    void to_rf64(uint64_t file_bytes) {
        const int fd = file_.fd();
        const uint64_t header_bytes = file_bytes - data_bytes_;
        std::vector<uint8_t> old_header(static_cast<size_t>(header_bytes));
        if (header_bytes < 20 || ::pread(fd, old_header.data(), old_header.size(), 0) !=
                                     static_cast<ssize_t>(old_header.size()) ||
            std::memcmp(old_header.data(), "RIFF", 4) != 0 ||
            std::memcmp(old_header.data() + header_bytes - 8, "data", 4) != 0) {
            throw bad_output(request_.target.shown, "cannot write RF64 sizes: not the WAV header libsndfile writes");
        }
        constexpr uint64_t kDs64Bytes = 8 + 28;
        std::vector<uint8_t> header(static_cast<size_t>(header_bytes + kDs64Bytes));
        std::memcpy(header.data(), "RF64\xFF\xFF\xFF\xFFWAVEds64", 16);
        put_le32(header.data() + 16, 28);
        put_le64(header.data() + 20, file_bytes + kDs64Bytes - 8);  // the RF64 size
        put_le64(header.data() + 28, data_bytes_);
        put_le64(header.data() + 36, data_bytes_ / block_align_);  // sample frames
        put_le32(header.data() + 44, 0);                           // no table of other chunk sizes
        std::memcpy(header.data() + 48, old_header.data() + 12, static_cast<size_t>(header_bytes - 12));
        put_le32(header.data() + header.size() - 4, 0xFFFFFFFF);   // the data size is in ds64
        // The samples move from the end backwards, so that no block overwrites one not yet moved.
        std::vector<uint8_t> block(1 << 20);
        for (uint64_t left = data_bytes_; left > 0;) {
            const size_t n = static_cast<size_t>(left < block.size() ? left : block.size());
            left -= n;
            const auto from = static_cast<off_t>(header_bytes + left);
            if (::pread(fd, block.data(), n, from) != static_cast<ssize_t>(n) ||
                ::pwrite(fd, block.data(), n, from + static_cast<off_t>(kDs64Bytes)) != static_cast<ssize_t>(n)) {
                throw file_.write_error(std::strerror(errno));
            }
        }
        if (::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
            throw file_.write_error(std::strerror(errno));
        }
    }

    OutputRequest request_;
    PendingFile file_;
    SNDFILE* sound_ = nullptr;
    size_t block_align_ = 1;
    uint64_t data_bytes_ = 0;
    bool unspecified_mask_ = false;
};

// Raw samples to a file (through a temporary) or straight to a target
// written in place.
class RawOutput final : public Output {
public:
    explicit RawOutput(const OutputRequest& request) {
        const TargetKind kind = request.target.kind;
        if (kind == TargetKind::NewFile || kind == TargetKind::ExistingFile) {
            file_ = std::make_unique<PendingFile>(request.target);
        } else {
            sink_ = std::make_unique<DirectSink>(request.target);
        }
        shown_ = request.target.shown;
    }

    size_t write(const uint8_t* bytes, size_t length) override {
        write_or_throw(file_ ? file_->fd() : sink_->fd(), bytes, length, shown_);
        return length;
    }

    void commit() override {
        if (file_) file_->commit();
    }

private:
    std::unique_ptr<PendingFile> file_;
    std::unique_ptr<DirectSink> sink_;
    std::string shown_;
};

// --null: whole sample frames are taken and dropped.
class NullOutput final : public Output {
public:
    explicit NullOutput(const OutputRequest& request)
        : block_align_(request.format == OutputFormat::Wav ? size_t{request.channels} * request.sample_bytes : 1) {}
    size_t write(const uint8_t*, size_t length) override { return length / block_align_ * block_align_; }
    void commit() override {}

private:
    size_t block_align_;
};

// `path` with every symbolic link on its last component followed, whether
// or not the final target exists yet.
std::string follow_links(const std::string& path, const std::string& shown) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) throw bad_output(shown, "cannot read the link: " + std::string(std::strerror(errno)));
        const std::string next(link.data(), static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
    }
    throw bad_output(shown, "too many levels of symbolic links");
}

}  // namespace

void allow_graceful_stop(bool on) {
    g_graceful_stop = on ? 1 : 0;
    if (on) install_signal_handlers();
}

const char* output_format_name(OutputFormat format) {
    switch (format) {
        case OutputFormat::Wav: return "wav";
        case OutputFormat::RawS16le: return "s16le";
        case OutputFormat::RawS32le: return "s32le";
    }
    return "wav";
}

std::vector<std::string> output_format_names() { return {"wav", "s16le", "s32le"}; }

OutputFormat output_format_from_name(const std::string& name) {
    if (name == "s16le") return OutputFormat::RawS16le;
    if (name == "s32le") return OutputFormat::RawS32le;
    return OutputFormat::Wav;
}

OutputTarget find_output_target(const std::string& out, const std::string& in, bool overwrite) {
    OutputTarget target;
    target.shown = out;
    if (out.empty()) return target;  // --null

    struct stat out_stat {};
    bool out_exists = false;
    if (is_stdio(out)) {
        target.kind = TargetKind::StandardOutput;
        out_exists = ::fstat(STDOUT_FILENO, &out_stat) == 0;
    } else {
        target.resolved = follow_links(out, out);
        out_exists = ::stat(target.resolved.c_str(), &out_stat) == 0;
    }
    // The input, as the decoder will read it; a file that cannot be read is
    // reported when the input is opened.
    struct stat in_stat {};
    const bool in_exists = is_stdio(in) ? ::fstat(STDIN_FILENO, &in_stat) == 0 : ::stat(in.c_str(), &in_stat) == 0;
    if (out_exists && in_exists && out_stat.st_dev == in_stat.st_dev && out_stat.st_ino == in_stat.st_ino &&
        (S_ISREG(out_stat.st_mode) || S_ISFIFO(out_stat.st_mode))) {
        throw bad_output(out, "is the input " + (is_stdio(in) ? "(" + input_name(in) + ")" : in) +
                                  "; writing it would destroy what is read");
    }
    if (target.kind == TargetKind::StandardOutput) return target;
    if (!out_exists) {
        target.kind = TargetKind::NewFile;
    } else if (S_ISDIR(out_stat.st_mode)) {
        throw bad_output(out, "is a directory");
    } else if (S_ISREG(out_stat.st_mode)) {
        if (!overwrite) throw bad_output(out, "already exists; give -y (--overwrite) to replace it");
        target.kind = TargetKind::ExistingFile;
        target.mode = out_stat.st_mode & 07777;
        target.owner = out_stat.st_uid;
        target.group = out_stat.st_gid;
        target.links = out_stat.st_nlink;
    } else if (S_ISCHR(out_stat.st_mode) || S_ISFIFO(out_stat.st_mode)) {
        target.kind = TargetKind::Stream;
    } else if (S_ISSOCK(out_stat.st_mode)) {
        target.kind = TargetKind::Socket;
    } else {
        throw bad_output(out, "is a block device; zubpcm writes files, devices, FIFOs and sockets");
    }
    return target;
}

std::unique_ptr<Output> Output::open(const OutputRequest& request) {
    if (request.target.kind == TargetKind::Null) return std::make_unique<NullOutput>(request);
    if (request.format == OutputFormat::Wav) return std::make_unique<WavOutput>(request);
    return std::make_unique<RawOutput>(request);
}

}  // namespace zubpcm
