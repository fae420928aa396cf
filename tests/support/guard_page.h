// Buffers placed against an inaccessible page, so that reading or writing
// one byte past the end of a buffer, or one byte before its start, faults
// instead of passing silently. Every mapping has a guard page on both sides;
// a buffer lies against the one its placement names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zub::test {

// Which end of a buffer touches its guard page: its last byte is the last one
// before the page (After), or its first byte the first one after it (Before).
enum class Guard : std::uint8_t { After, Before };

// Both placements, for the sweeps that take each in turn.
inline constexpr Guard kBothGuards[] = {Guard::After, Guard::Before};

inline const char* guard_name(Guard guard) { return guard == Guard::After ? "guard after" : "guard before"; }

class GuardedBuffer {
public:
    // `size` bytes of `fill` against the guard page.
    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0xA5, Guard guard = Guard::After);
    explicit GuardedBuffer(const std::vector<std::uint8_t>& bytes, Guard guard = Guard::After);
    // `bytes` starting `misalignment` bytes past a multiple of `alignment` (a
    // power of two no larger than a page), placed as close to the guard page
    // as that start allows. They touch it when the start allows it (after:
    // (size + misalignment) % alignment == 0; before: misalignment % alignment
    // == 0); otherwise slack() bytes of `fill` lie between them and the page.
    GuardedBuffer(const std::vector<std::uint8_t>& bytes, std::size_t alignment, std::size_t misalignment,
                  std::uint8_t fill = 0xA5, Guard guard = Guard::After);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    Guard guard() const { return guard_; }
    std::vector<std::uint8_t> bytes() const { return {data_, data_ + size_}; }
    // The bytes between the buffer and its guard page (0 for the buffers that
    // touch it): after its end, or before its start.
    std::size_t slack() const { return slack_; }
    std::vector<std::uint8_t> slack_bytes() const;

private:
    std::uint8_t* mapping_ = nullptr;
    std::size_t mapping_bytes_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t slack_ = 0;
    Guard guard_ = Guard::After;

    void map(std::size_t size, std::size_t slack, std::uint8_t fill, Guard guard);
};

// A mapping with a guard page on both sides in which the sweeps place one
// buffer after another, without a mapping each: a buffer lies against either
// page, `gap` bytes off it (0: touching it), with `gap` bytes of fill between
// them and `margin` bytes of fill on its open side.
class GuardedArea {
public:
    static constexpr std::size_t kMargin = 32;

    GuardedArea() = default;
    ~GuardedArea();
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;

    // Places `size` bytes copied from `bytes` (or `fill` where `bytes` is
    // null) and returns their start; the area grows as it needs to.
    std::uint8_t* place(const std::uint8_t* bytes, std::size_t size, Guard guard, std::size_t gap,
                        std::uint8_t fill);
    std::uint8_t* data() { return data_; }
    std::vector<std::uint8_t> bytes() const { return {data_, data_ + size_}; }
    // Whether the gap and the margin around the buffer still hold the fill.
    bool surroundings_hold_fill() const;

private:
    std::uint8_t* mapping_ = nullptr;
    std::size_t mapping_bytes_ = 0;
    std::size_t usable_ = 0;  // bytes between the guard pages
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint8_t* around_first_ = nullptr;  // the fill around the buffer: [first, last)
    std::uint8_t* around_last_ = nullptr;
    std::uint8_t fill_ = 0;
};

// Output buffers against a guard page, one per capacity and placement, made
// on first use and reused after.
inline GuardedBuffer& output_of_capacity(std::uint32_t capacity, Guard guard = Guard::After) {
    static std::vector<std::unique_ptr<GuardedBuffer>> buffers[2];
    std::vector<std::unique_ptr<GuardedBuffer>>& of_guard = buffers[guard == Guard::After ? 0 : 1];
    while (of_guard.size() <= capacity) {
        of_guard.push_back(std::make_unique<GuardedBuffer>(of_guard.size(), 0xA5, guard));
    }
    return *of_guard[capacity];
}

}  // namespace zub::test
