// The library's printers: one level gate, one 512-byte line buffer per call,
// one sink (the Android log at priority 4 under the tag "zubCalBody").
#pragma once

#include <cstdarg>
#include <cstddef>

namespace zub::log {

inline constexpr int kPriorityInfo = 4;  // ANDROID_LOG_INFO
inline constexpr const char* kTag = "zubCalBody";
inline constexpr std::size_t kLineBufferBytes = 512;
// At most 510 characters reach the log: the formatter may use 511 bytes of the
// buffer, terminating zero included.
inline constexpr std::size_t kFormatLimit = kLineBufferBytes - 1;

// True while g_nCALLogLevel is not negative.
bool enabled();

// Formats and prints one line whatever the level.
void vprint_line(const char* format, std::va_list args);

// The gated printer every line of the library goes through (zubCAL_DebugPrintf).
void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zub::log
