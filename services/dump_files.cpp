// The dump-file writers: debugging aids that record what the host passes in.
// Each call opens its file, writes, and closes it again before returning.
// Every number is written byte by byte as a little-endian 32-bit word, so the
// files read the same whatever the host's byte order.
#include <cstdint>
#include <cstdio>

#include "services/log.h"
#include "wrapzubpcmcalbody.h"

extern "C" {
// The stream each writer last opened; closed before the writer returns.
ZUB_API void* g_pDumpAudioFrame = nullptr;
ZUB_API void* g_pDumpVideoFrame = nullptr;
}

namespace {

void write_word(std::FILE* file, std::uint32_t word) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word & 0xFFu),
        static_cast<unsigned char>((word >> 8) & 0xFFu),
        static_cast<unsigned char>((word >> 16) & 0xFFu),
        static_cast<unsigned char>((word >> 24) & 0xFFu),
    };
    std::fwrite(bytes, 1, sizeof bytes, file);
}

// An empty block does not touch `data`, which may then be null.
void write_block(std::FILE* file, const std::uint8_t* data, std::uint32_t length) {
    if (length != 0) std::fwrite(data, 1, length, file);
}

// Opens `path`, leaving the stream (or null) in `slot` as the hosts expect.
std::FILE* open_into(void*& slot, const char* path, const char* mode) {
    std::FILE* file = std::fopen(path, mode);
    slot = file;
    return file;
}

// Starts a dump file: the length word, then the block. Write and close
// errors are not reported.
int32_t start_dump(void*& slot, const char* path, uint32_t length, const uint8_t* data) {
    std::FILE* file = open_into(slot, path, "wb");
    if (file == nullptr) return 0;
    write_word(file, length);
    write_block(file, data, length);
    std::fclose(file);
    return 0;
}

}  // namespace

extern "C" {

ZUB_API int32_t zubCALBody_Dump_AudioInit(const char* pPath, uint32_t uLength, const uint8_t* pData) {
    zub::log::debug("zubCALBody_Dump_AudioInit (%s)\n", pPath);
    return start_dump(g_pDumpAudioFrame, pPath, uLength, pData);
}

ZUB_API int32_t zubCALBody_Dump_VideoInit(const char* pPath, uint32_t uLength, const uint8_t* pData) {
    zub::log::debug("zubCALBody_Dump_VideoInit (%s)\n", pPath);
    return start_dump(g_pDumpVideoFrame, pPath, uLength, pData);
}

ZUB_API int32_t zubCALBody_Dump_Audio(const char* pPath, uint32_t uLength, uint32_t uFrameWord,
                                      const uint8_t* pData) {
    std::FILE* file = open_into(g_pDumpAudioFrame, pPath, "ab");
    if (file == nullptr) return 0;
    write_word(file, uFrameWord);
    write_word(file, uLength);
    write_block(file, pData, uLength);
    std::fclose(file);
    return 0;
}

// Stores its stream in the audio word, not the video one: hosts rely on it.
ZUB_API int32_t zubCALBody_Dump_Video(const char* pPath, uint32_t uLength, uint32_t /*uUnused*/,
                                      const uint8_t* pData) {
    std::FILE* file = open_into(g_pDumpAudioFrame, pPath, "ab");
    if (file == nullptr) return 0;
    write_word(file, uLength);
    write_block(file, pData, uLength);
    std::fclose(file);
    return 0;
}

}  // extern "C"
