/*
 * Maps anonymous memory with an inaccessible page at both ends and positions buffers inside it. A
 * GuardedBuffer owns one mapping: map() chooses the address and writes the fill, then the
 * constructors that take bytes copy them in. A GuardedArea keeps its mapping between placements
 * and surrounds the buffer with fill, which surroundings_hold_fill() inspects after the code under
 * test has run.
 */
#include "tests/support/guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zub::test {
namespace {

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// `data_pages` writable pages between two inaccessible ones; returns the
// first writable byte.
std::uint8_t* map_between_guards(std::size_t data_pages, std::uint8_t*& mapping, std::size_t& mapping_bytes) {
    const std::size_t page = page_size();
    mapping_bytes = (data_pages + 2) * page;
    void* m = mmap(nullptr, mapping_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    mapping = static_cast<std::uint8_t*>(m);
    if (mprotect(mapping, page, PROT_NONE) != 0 ||
        mprotect(mapping + (data_pages + 1) * page, page, PROT_NONE) != 0) {
        throw std::runtime_error("mprotect failed");
    }
    return mapping + page;
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size, std::uint8_t fill, Guard guard) { map(size, 0, fill, guard); }

GuardedBuffer::GuardedBuffer(const std::vector<std::uint8_t>& bytes, Guard guard)
    : GuardedBuffer(bytes.size(), 0xA5, guard) {
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

GuardedBuffer::GuardedBuffer(const std::vector<std::uint8_t>& bytes, std::size_t alignment,
                             std::size_t misalignment, std::uint8_t fill, Guard guard) {
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 48 & 47 is 32 and is
    // refused. Beyond a page, the page boundaries that the slack is counted from need not be
    // multiples of the alignment.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > page_size()) {
        throw std::invalid_argument("alignment must be a power of two up to a page");
    }
    // Both guard pages lie on page boundaries: the start lands on
    // `misalignment` when the slack before it, or the bytes and the slack
    // after them, add up to it.
    const std::size_t offset = misalignment % alignment;
    // Example for After: 10 bytes, alignment 16, misalignment 4. 14 % 16 leaves 2 bytes of slack,
    // so the start lies 12 before the page boundary, which is 4 past a multiple of 16. The outer
    // modulo turns a full 16 into 0.
    const std::size_t slack =
        guard == Guard::Before ? offset : (alignment - (bytes.size() + offset) % alignment) % alignment;
    map(bytes.size(), slack, fill, guard);
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

void GuardedBuffer::map(std::size_t size, std::size_t slack, std::uint8_t fill, Guard guard) {
    size_ = size;
    slack_ = slack;
    guard_ = guard;
    const std::size_t page = page_size();
    // At least one page, so that size 0 still maps; with Guard::After its data_ is then the guard
    // page's first byte, and reading it faults.
    const std::size_t data_pages = std::max<std::size_t>(1, (size + slack + page - 1) / page);
    std::uint8_t* const first = map_between_guards(data_pages, mapping_, mapping_bytes_);
    std::uint8_t* const end = first + data_pages * page;
    data_ = guard == Guard::Before ? first + slack : end - slack - size;
    // Buffer and slack are adjacent, so one memset covers both, starting at the slack for Before
    // and at the buffer for After. The rest of the data pages keeps mmap's zeros.
    std::memset(guard == Guard::Before ? first : data_, fill, size + slack);
}

std::vector<std::uint8_t> GuardedBuffer::slack_bytes() const {
    if (guard_ == Guard::Before) return {data_ - slack_, data_};
    return {data_ + size_, data_ + size_ + slack_};
}

GuardedBuffer::~GuardedBuffer() { munmap(mapping_, mapping_bytes_); }

GuardedArea::~GuardedArea() {
    if (mapping_ != nullptr) munmap(mapping_, mapping_bytes_);
}

// `bytes` must not point into this area: the fill is written before the copy, and growing unmaps
// the old pages. Growing also invalidates pointers returned earlier.
std::uint8_t* GuardedArea::place(const std::uint8_t* bytes, std::size_t size, Guard guard, std::size_t gap,
                                 std::uint8_t fill) {
    const std::size_t needed = size + gap + kMargin;
    // usable_ starts at 0 and needed is at least kMargin, so the first call maps; later calls
    // remap just when the buffer, gap and margin no longer fit.
    if (needed > usable_) {
        if (mapping_ != nullptr) munmap(mapping_, mapping_bytes_);
        const std::size_t page = page_size();
        const std::size_t data_pages = (needed + page - 1) / page;
        map_between_guards(data_pages, mapping_, mapping_bytes_);
        usable_ = data_pages * page;
    }
    std::uint8_t* const first = mapping_ + page_size();
    std::uint8_t* const end = first + usable_;
    size_ = size;
    fill_ = fill;
    if (guard == Guard::Before) {
        data_ = first + gap;
        around_first_ = first;
        around_last_ = data_ + size + kMargin;
    } else {
        // With size 100 and gap 4 the buffer starts 104 bytes before the guard page, and the
        // filled range starts 136 before it.
        data_ = end - gap - size;
        around_first_ = data_ - kMargin;
        around_last_ = end;
    }
    // Refills this placement's surroundings alone; bytes farther off may still hold earlier
    // buffers.
    std::memset(around_first_, fill, static_cast<std::size_t>(around_last_ - around_first_));
    if (bytes != nullptr && size != 0) std::memcpy(data_, bytes, size);
    return data_;
}

// Skips the buffer itself. A stray write of the fill value goes unnoticed, as does one beyond the
// margin that stays inside the mapping, so callers gain by repeating with another fill.
bool GuardedArea::surroundings_hold_fill() const {
    const auto holds = [this](const std::uint8_t* from, const std::uint8_t* to) {
        return std::all_of(from, to, [this](std::uint8_t b) { return b == fill_; });
    };
    return holds(around_first_, data_) && holds(data_ + size_, around_last_);
}

}  // namespace zub::test
