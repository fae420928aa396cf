/*
 * Formats printf-style messages on the stack and hands the text to the Android log. The gated
 * printers test g_nCALLogLevel before they touch their arguments, while zubCAL_DebugLogPrintf
 * skips that test. All of them meet in vprint_line.
 */
#include "services/log.h"

#include <android/log.h>

#include <cstdio>

#include "wrapzubpcmcalbody.h"

extern "C" {
ZUB_API int32_t g_nCALLogLevel = 0;
}

namespace zub::log {

bool enabled() { return g_nCALLogLevel >= 0; }

void vprint_line(const char* format, std::va_list args) {
    char line[kLineBufferBytes];
    std::vsnprintf(line, kFormatLimit, format, args);
    // Passed as an argument to "%s", so a percent sign left in the finished text is not read as a
    // conversion.
    __android_log_print(kPriorityInfo, kTag, "%s", line);
}

void debug(const char* format, ...) {
    if (!enabled()) return;
    std::va_list args;
    va_start(args, format);
    vprint_line(format, args);
    va_end(args);
}

}  // namespace zub::log

extern "C" {

ZUB_API void zubCAL_DebugPrintf(const char* pFormat, ...) {
    if (!zub::log::enabled()) return;
    std::va_list args;
    va_start(args, pFormat);
    zub::log::vprint_line(pFormat, args);
    va_end(args);
}

ZUB_API void zubCAL_DebugLogPrintf(const char* pFormat, ...) {
    std::va_list args;
    va_start(args, pFormat);
    zub::log::vprint_line(pFormat, args);
    va_end(args);
}

ZUB_API void zubCAL_TraceCat(uint32_t /*uCategory*/, int32_t iLevel, const char* pFormat, ...) {
    const int32_t level = g_nCALLogLevel;
    // At level 2 a message with iLevel 2 prints and one with 3 is dropped; a negative level drops
    // even a negative iLevel.
    if (level < 0 || level < iLevel) return;
    std::va_list args;
    va_start(args, pFormat);
    zub::log::vprint_line(pFormat, args);
    va_end(args);
}

}  // extern "C"
