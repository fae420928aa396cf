/*
 * Maps whole pages of data with one inaccessible page behind them, and places the buffer by
 * counting back from that page. Every constructor goes through map(), which sets the fields that
 * the accessors and the destructor use. Given bytes are copied in afterwards, over the fill.
 */
#include "tests/support/guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace zub::test {

GuardedBuffer::GuardedBuffer(std::size_t size, std::uint8_t fill) { map(size, 0, fill); }

GuardedBuffer::GuardedBuffer(const std::vector<std::uint8_t>& bytes) : GuardedBuffer(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

GuardedBuffer::GuardedBuffer(const std::vector<std::uint8_t>& bytes, std::size_t alignment,
                             std::size_t misalignment, std::uint8_t fill) {
    // mmap promises page alignment and no more, so a larger alignment could not be kept.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 ||
        alignment > static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        throw std::invalid_argument("alignment must be a power of two up to a page");
    }
    // The guard page starts on a page boundary, so the start lands on
    // `misalignment` when the bytes and the slack after them add up to it.
    const std::size_t offset = misalignment % alignment;
    // For 10 bytes at 4 past a multiple of 16, 14 % 16 leaves a slack of 2: the start is 12 before
    // the guard page. The outer modulo turns a full 16 into 0.
    map(bytes.size(), (alignment - (bytes.size() + offset) % alignment) % alignment, fill);
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

void GuardedBuffer::map(std::size_t size, std::size_t slack, std::uint8_t fill) {
    size_ = size;
    slack_ = slack;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages. With no size and no slack this is 0, and data_ then points at the
    // guard page itself.
    const std::size_t data_pages = (size + slack + page - 1) / page;
    mapping_bytes_ = (data_pages + 1) * page;
    void* mapping = mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
    mapping_ = static_cast<std::uint8_t*>(mapping);
    std::uint8_t* guard = mapping_ + data_pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    data_ = guard - slack - size;
    std::memset(data_, fill, size + slack);
}

GuardedBuffer::~GuardedBuffer() { munmap(mapping_, mapping_bytes_); }

}  // namespace zub::test
