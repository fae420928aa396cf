/*
 * Gives the readers one byte source over a file or a stream. The constructor decides whether the
 * descriptor can be sought; a stream is either read in order or turned by spool() into a seekable
 * temporary file. Reads pass through read_some(), which serves bytes given back by unread() before
 * it touches the descriptor, so a header that was probed can be read again. The stop flag looks
 * like the end of input to the loops above it.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptors.h"
#include "errors.h"

namespace zubpcm {

volatile std::sig_atomic_t g_stop_requested = 0;

std::string tmpdir_name() { return "TMPDIR (" + temporary_directory() + ")"; }

namespace {
std::string system_error(int error) { return std::strerror(error); }
}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    if (is_stdio(path)) {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw bad_input(path, "cannot open: " + system_error(errno));
        // Standard input never sets this, so close() leaves it open for the process.
        owned_ = true;
    }
    struct stat st {};
    // Pipes, devices and a failed fstat keep size_ 0 and seekable_ false, and are read as streams.
    if (::fstat(fd_, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            // The destructor does not run when a constructor throws, so the descriptor is closed
            // here.
            close();
            throw bad_input(path, "is a directory, not a sound file");
        }
        if (S_ISREG(st.st_mode)) {
            size_ = static_cast<uint64_t>(st.st_size);
            // Standard input redirected from a file may start past its beginning; it is read from there.
            seekable_ = ::lseek(fd_, 0, SEEK_CUR) == 0;
        }
    }
}

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), owned_(other.owned_), seekable_(other.seekable_),
      size_(other.size_), unread_(std::move(other.unread_)), unread_at_(other.unread_at_) {
    // Leaves the source without a descriptor, so its destructor cannot close the one that moved.
    other.fd_ = -1;
    other.owned_ = false;
}

void InputFile::close() {
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    owned_ = false;
}

// Drops what was already handed out again, then puts `bytes` ahead of what is still waiting. With
// 12 bytes held and 5 consumed, giving back those 5 restores all 12 in order.
void InputFile::unread(const std::vector<uint8_t>& bytes) {
    unread_.erase(unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(unread_at_));
    unread_at_ = 0;
    unread_.insert(unread_.begin(), bytes.begin(), bytes.end());
}

size_t InputFile::read_some(uint8_t* into, size_t length) {
    // Held bytes are returned alone, so a count below `length` does not mean the end; only 0 does.
    if (unread_at_ < unread_.size()) {
        const size_t n = std::min(length, unread_.size() - unread_at_);
        std::memcpy(into, unread_.data() + unread_at_, n);
        unread_at_ += n;
        if (unread_at_ == unread_.size()) {
            unread_.clear();
            unread_at_ = 0;
        }
        return n;
    }
    for (;;) {
        if (g_stop_requested) return 0;
        const ssize_t n = ::read(fd_, into, length);
        if (n >= 0) return static_cast<size_t>(n);
        // A signal may have set the stop flag, so the loop tests it again before reading.
        if (errno == EINTR) continue;
        throw bad_input(path_, "read error: " + system_error(errno));
    }
}

size_t InputFile::read_fully(uint8_t* into, size_t length) {
    size_t got = 0;
    while (got < length) {
        const size_t n = read_some(into + got, length - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

uint64_t InputFile::skip(uint64_t length) {
    if (seekable_ && unread_.empty()) {
        const off_t here = ::lseek(fd_, 0, SEEK_CUR);
        // lseek would move past the end without complaint, so the step is clamped: at byte 90 of
        // 100, skipping 30 moves and returns 10.
        const uint64_t left = size_ > static_cast<uint64_t>(here) ? size_ - static_cast<uint64_t>(here) : 0;
        const uint64_t n = length < left ? length : left;
        ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR);
        return n;
    }
    std::vector<uint8_t> block(1 << 16);
    uint64_t done = 0;
    while (done < length) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), length - done));
        const size_t n = read_fully(block.data(), want);
        done += n;
        if (n < want) break;
    }
    return done;
}

void InputFile::spool(uint64_t limit, const std::string& why) {
    if (seekable_) return;
    const std::string name = temporary_directory() + "/zubpcm-in-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int spool = ::mkstemp(buffer.data());
    if (spool < 0) {
        throw bad_input(path_, why + ", and a file cannot be made in " + tmpdir_name() + ": " + system_error(errno));
    }
    ::unlink(buffer.data());
    uint64_t total = 0;
    std::vector<uint8_t> block(1 << 16);
    for (;;) {
        // Held bytes come out first, so the copy starts with any header already probed and unread_
        // ends up empty.
        const size_t got = read_fully(block.data(), block.size());
        if (got == 0) break;
        if (total + got > limit) {
            ::close(spool);
            throw bad_input(path_, why + ", and it is longer than the spool limit of " + std::to_string(limit) +
                                       " bytes (--spool-limit)");
        }
        if (!write_all(spool, block.data(), got)) {
            // Saved first, because close() may change errno.
            const int error = errno;
            ::close(spool);
            throw bad_input(path_, why + ", and writing it to " + tmpdir_name() + " failed: " + system_error(error));
        }
        total += got;
    }
    ::lseek(spool, 0, SEEK_SET);
    // Releases the stream only once the copy is complete; the temporary file then takes its place,
    // read from byte 0.
    close();
    fd_ = spool;
    owned_ = true;
    seekable_ = true;
    size_ = total;
}

uint64_t default_spool_limit() {
    uint64_t limit = uint64_t{2} << 30;
    struct statvfs fs {};
    // If statvfs fails, the 2 GiB limit stands.
    if (::statvfs(temporary_directory().c_str(), &fs) == 0) {
        const uint64_t free_bytes = uint64_t{fs.f_bavail} * fs.f_frsize;
        if (free_bytes < limit) limit = free_bytes;
    }
    return limit;
}

}  // namespace zubpcm
