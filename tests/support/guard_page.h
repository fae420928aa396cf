// Buffers that end against an inaccessible page, so that reading or writing
// one byte past the end faults instead of passing silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zub::test {

class GuardedBuffer {
public:
    // `size` bytes whose last byte is the last one before a PROT_NONE page.
    // The bytes are filled with `fill`.
    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0xA5);
    GuardedBuffer(const std::vector<std::uint8_t>& bytes);
    // `bytes` starting `misalignment` bytes past a multiple of `alignment` (a
    // power of two no larger than a page), placed as close to the guard page
    // as that start allows. They end exactly against it when
    // (size + misalignment) % alignment == 0; otherwise slack() bytes of
    // `fill` lie between their end and the guard page.
    GuardedBuffer(const std::vector<std::uint8_t>& bytes, std::size_t alignment, std::size_t misalignment,
                  std::uint8_t fill = 0xA5);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::vector<std::uint8_t> bytes() const { return {data_, data_ + size_}; }
    // The bytes between the end of the buffer and the guard page (0 for the
    // buffers that end against it).
    std::size_t slack() const { return slack_; }
    std::vector<std::uint8_t> slack_bytes() const { return {data_ + size_, data_ + size_ + slack_}; }

private:
    std::uint8_t* mapping_ = nullptr;
    std::size_t mapping_bytes_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t slack_ = 0;

    void map(std::size_t size, std::size_t slack, std::uint8_t fill);
};

// Output buffers that end against a guard page, one per capacity, made on
// first use and reused after.
inline GuardedBuffer& output_of_capacity(std::uint32_t capacity) {
    static std::vector<std::unique_ptr<GuardedBuffer>> buffers;
    while (buffers.size() <= capacity) buffers.push_back(std::make_unique<GuardedBuffer>(buffers.size()));
    return *buffers[capacity];
}

}  // namespace zub::test
