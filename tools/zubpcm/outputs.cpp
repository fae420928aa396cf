#include "outputs.h"

#include <fcntl.h>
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

extern "C" void remove_pending_and_reraise(int signal_number) {
    if (g_pending_path[0] != '\0') ::unlink(g_pending_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void watch_pending(const std::string& path) {
    if (path.size() >= sizeof g_pending_path) return;
    std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        std::signal(signal_number, remove_pending_and_reraise);
    }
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

// A temporary file that becomes the target on commit: a file's is made in
// the file's own directory and renamed over it; one for a target written in
// place is made in TMPDIR, copied to the target and removed.
class PendingFile {
public:
    explicit PendingFile(const OutputTarget& target) : target_(target) {
        mode_t mode = 0;
        if (target.kind == TargetKind::NewFile || target.kind == TargetKind::ExistingFile) {
            const std::string& file = target.resolved;
            const size_t slash = file.rfind('/');
            const std::string dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
            const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
            temp_ = dir + "." + base + ".zubpcm-XXXXXX";
            // A replaced file keeps its permissions; a new one gets those a new file would.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = target.kind == TargetKind::ExistingFile ? target.mode : (0666 & ~mask);
        } else {
            temp_ = temporary_directory() + "/zubpcm-XXXXXX";
            sink_ = std::make_unique<DirectSink>(target);
        }
        std::vector<char> name(temp_.begin(), temp_.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) {
            throw bad_output(target.shown, "cannot create a temporary file: " + std::string(std::strerror(errno)));
        }
        temp_ = name.data();
        watch_pending(temp_);
        if (!sink_) ::fchmod(fd_, mode);  // mkstemp() makes the file private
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

    void commit() {
        if (sink_) {
            copy_to_sink();
            ::unlink(temp_.c_str());
        } else {
            if (::fsync(fd_) != 0 && errno != EINVAL) {
                throw bad_output(target_.shown, "write error: " + std::string(std::strerror(errno)));
            }
            if (::rename(temp_.c_str(), target_.resolved.c_str()) != 0) {
                throw bad_output(target_.shown, "cannot put the output in place: " + std::string(std::strerror(errno)));
            }
        }
        committed_ = true;
        forget_pending();
    }

private:
    void copy_to_sink() {
        if (::lseek(fd_, 0, SEEK_SET) != 0) throw bad_output(target_.shown, std::strerror(errno));
        uint8_t block[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd_, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw bad_output(target_.shown, "read error: " + std::string(std::strerror(errno)));
            if (n == 0) break;
            sink_->write(block, static_cast<size_t>(n));
        }
    }

    OutputTarget target_;
    std::string temp_;
    std::unique_ptr<DirectSink> sink_;
    int fd_ = -1;
    bool committed_ = false;
};

class WavOutput final : public Output {
public:
    explicit WavOutput(const OutputRequest& request) : request_(request), file_(request.target) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(request.rate);
        info.channels = static_cast<int>(request.channels);
        // RF64, turned into a plain WAV file when it closes below 4 GiB (ffmpeg's -rf64 auto): a RIFF
        // header's 32-bit sizes would wrap past 4 GiB, and readers would see a fraction of the samples.
        info.format = SF_FORMAT_RF64 | (request.sample_bytes == 4 ? SF_FORMAT_PCM_32 : SF_FORMAT_PCM_16);
        sound_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
        if (sound_ == nullptr) {
            throw bad_output(request.target.shown, std::string("cannot write a WAV file: ") + sf_strerror(nullptr));
        }
        sf_command(sound_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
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
        const sf_count_t written = sf_write_raw(sound_, bytes, static_cast<sf_count_t>(whole));
        if (written != static_cast<sf_count_t>(whole)) {
            throw bad_output(request_.target.shown, std::string("write error: ") + sf_strerror(sound_));
        }
        return whole;
    }

    void commit() override {
        const int status = sf_close(sound_);
        sound_ = nullptr;
        if (status != 0) {
            throw bad_output(request_.target.shown, std::string("write error: ") + sf_error_number(status));
        }
        if (unspecified_mask_) clear_mask();
        file_.commit();
    }

private:
    // Sets the channel mask of the finished WAVE_FORMAT_EXTENSIBLE header to 0: the 'fmt ' chunk is found
    // among the chunks before the data (a JUNK chunk kept for RF64 sizes comes first), its mask 20 bytes in.
    void clear_mask() {
        uint8_t head[12];
        for (off_t at = 12; ::pread(file_.fd(), head, sizeof head, at) == static_cast<ssize_t>(sizeof head);) {
            const uint32_t size = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
            if (std::memcmp(head, "fmt ", 4) == 0) {
                if (size < 24 || head[8] != 0xFE || head[9] != 0xFF) break;
                const uint8_t zero[4] = {0, 0, 0, 0};
                if (::pwrite(file_.fd(), zero, sizeof zero, at + 8 + 20) != static_cast<ssize_t>(sizeof zero)) {
                    throw bad_output(request_.target.shown, "write error: " + std::string(std::strerror(errno)));
                }
                return;
            }
            if (std::memcmp(head, "data", 4) == 0) break;
            at += 8 + static_cast<off_t>(size) + (size & 1);
        }
        throw bad_output(request_.target.shown, "cannot set the channel mask: not the WAV header libsndfile writes");
    }

    OutputRequest request_;
    PendingFile file_;
    SNDFILE* sound_ = nullptr;
    size_t block_align_ = 1;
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
