// Buffers that end against an inaccessible page, so that reading or writing
// one byte past the end faults instead of passing silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zub::test {

class GuardedBuffer {
public:
    // `size` bytes whose last byte is the last one before a PROT_NONE page.
    // The bytes are filled with `fill`.
    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0xA5);
    GuardedBuffer(const std::vector<std::uint8_t>& bytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::vector<std::uint8_t> bytes() const { return {data_, data_ + size_}; }

private:
    std::uint8_t* mapping_ = nullptr;
    std::size_t mapping_bytes_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zub::test
