#include "outputs.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.h"

namespace zubpcm {
namespace {

std::string display_name(const std::string& path) { return path == "-" ? "standard output" : path; }

ToolError bad_output(const std::string& path, const std::string& what) {
    return ToolError(kExitBadInput, display_name(path) + ": " + what);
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

bool write_all(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// A temporary file that becomes the target on commit: renamed over it, or for
// "-" copied to standard output and removed.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : target_(target) {
        if (target == "-") {
            const char* dir = std::getenv("TMPDIR");
            temp_ = std::string(dir != nullptr && *dir != '\0' ? dir : P_tmpdir) + "/zubpcm-XXXXXX";
        } else {
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                throw bad_output(target, "is a directory");
            }
            const size_t slash = target.rfind('/');
            const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
            const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
            temp_ = dir + "." + base + ".zubpcm-XXXXXX";
        }
        std::vector<char> name(temp_.begin(), temp_.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) throw bad_output(target, "cannot create a file beside it: " + std::string(std::strerror(errno)));
        temp_ = name.data();
        watch_pending(temp_);
        // mkstemp() makes the file private; OUT gets the mode a new file would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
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
        if (::fsync(fd_) != 0 && errno != EINVAL) {
            throw bad_output(target_, "write error: " + std::string(std::strerror(errno)));
        }
        if (target_ == "-") {
            copy_to_stdout();
            ::unlink(temp_.c_str());
        } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            throw bad_output(target_, "cannot put the output in place: " + std::string(std::strerror(errno)));
        }
        committed_ = true;
        forget_pending();
    }

private:
    void copy_to_stdout() {
        if (::lseek(fd_, 0, SEEK_SET) != 0) throw bad_output(target_, std::strerror(errno));
        uint8_t block[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd_, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw bad_output(target_, "read error: " + std::string(std::strerror(errno)));
            if (n == 0) break;
            if (!write_all(STDOUT_FILENO, block, static_cast<size_t>(n))) {
                throw bad_output(target_, "write error: " + std::string(std::strerror(errno)));
            }
        }
    }

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

class WavOutput final : public Output {
public:
    explicit WavOutput(const OutputRequest& request) : spec_(request), file_(request.path) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(request.rate);
        info.channels = static_cast<int>(request.channels);
        // More than two channels need WAVE_FORMAT_EXTENSIBLE to carry a mask.
        info.format = (request.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) |
                      (request.sample_bytes == 4 ? SF_FORMAT_PCM_32 : SF_FORMAT_PCM_16);
        sound_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
        if (sound_ == nullptr) {
            throw bad_output(request.path, std::string("cannot write a WAV file: ") + sf_strerror(nullptr));
        }
        if (request.channels > 2 && request.channel_map.size() == request.channels) {
            std::vector<int> map = request.channel_map;
            sf_command(sound_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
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
            throw bad_output(spec_.path, std::string("write error: ") + sf_strerror(sound_));
        }
        return whole;
    }

    void commit() override {
        const int status = sf_close(sound_);
        sound_ = nullptr;
        if (status != 0) throw bad_output(spec_.path, std::string("write error: ") + sf_error_number(status));
        file_.commit();
    }

private:
    OutputRequest spec_;
    PendingFile file_;
    SNDFILE* sound_ = nullptr;
    size_t block_align_ = 1;
};

// Raw samples to a file (through a temporary) or straight to standard output.
class RawOutput final : public Output {
public:
    explicit RawOutput(const OutputRequest& request) : spec_(request) {
        if (request.path != "-") file_ = std::make_unique<PendingFile>(request.path);
        fd_ = file_ ? file_->fd() : STDOUT_FILENO;
    }

    size_t write(const uint8_t* bytes, size_t length) override {
        if (!write_all(fd_, bytes, length)) {
            throw bad_output(spec_.path, "write error: " + std::string(std::strerror(errno)));
        }
        return length;
    }

    void commit() override {
        if (file_) file_->commit();
    }

private:
    OutputRequest spec_;
    std::unique_ptr<PendingFile> file_;
    int fd_ = STDOUT_FILENO;
};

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

std::vector<int> surround_51_map() {
    return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
            SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
}

std::unique_ptr<Output> Output::open(const OutputRequest& request) {
    if (request.format == OutputFormat::Wav) return std::make_unique<WavOutput>(request);
    return std::make_unique<RawOutput>(request);
}

}  // namespace zubpcm
