// zubCAL_MemDump: a hex dump of a memory range, 16 bytes a row, through the
// gated printer. Each row is formatted in a fixed stack buffer; nothing is
// allocated.
#include <cstddef>
#include <cstdint>

#include "services/log.h"
#include "services/modular.h"
#include "wrapzubpcmcalbody.h"

namespace {

constexpr std::uint32_t kBytesPerRow = 16;
constexpr std::size_t kCharsPerByte = 3;  // two hex digits and a blank
constexpr std::size_t kRowBufferBytes = kBytesPerRow * kCharsPerByte + 1;
static_assert(kRowBufferBytes == 49, "a full row is 48 characters and its zero");

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr const char* kSeparator = "---------------------------------------------------------\n";

// Addresses are printed as 32-bit words, as on the 32-bit target.
unsigned address_word(const void* address) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address));
}

void log_row(unsigned row_address, const char* row_text) {
    zub::log::debug("0x%08X  %s\n", row_address, row_text);
}

}  // namespace

extern "C" {

ZUB_API void zubCAL_MemDump(const void* pAddress, uint32_t uSize) {
    // Every line is gated; skip the formatting too when they would all be dropped.
    if (!zub::log::enabled()) return;

    const unsigned start = address_word(pAddress);
    zub::log::debug("[zubSAL] Memory Dump - Addr : 0x%08X, Size : %d\n", start,
                    static_cast<int>(uSize));
    zub::log::debug("%s", kSeparator);

    char row[kRowBufferBytes];
    if (uSize == 0) {
        row[0] = '\0';
        log_row(start, row);
    } else {
        const auto* bytes = static_cast<const std::uint8_t*>(pAddress);
        std::size_t length = 0;
        std::uint32_t row_index = 0;
        for (std::uint32_t i = 0; i < uSize; ++i) {
            const std::uint8_t byte = bytes[i];
            row[length++] = kHexDigits[byte >> 4];
            row[length++] = kHexDigits[byte & 0x0F];
            row[length++] = ' ';
            if (i % kBytesPerRow == kBytesPerRow - 1 || i == uSize - 1) {
                row[length] = '\0';
                log_row(zub::modular_add(start, zub::modular_mul(row_index, kBytesPerRow)), row);
                ++row_index;
                length = 0;
            }
        }
    }

    zub::log::debug("%s", kSeparator);
}

}  // extern "C"
