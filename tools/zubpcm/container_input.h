// Containers read through libavformat, as a media framework's extractor reads
// them: Blu-ray .m2ts and MPEG-TS with HDMV LPCM, QuickTime/MP4 with twos,
// sowt, in24, in32, fl32, fl64, Matroska with integer and float PCM. One PCM
// audio stream is picked, its codec id mapped to the body's codec type, and
// each demuxed packet is handed out as one frame, at its own size.
#pragma once

#include <memory>
#include <string>

#include "inputs.h"

namespace zubpcm {

// Opens the container on `fd` (a file, or standard input already copied to
// one; closed at the end when `owned`). `not_a_container` is the message for
// a file libavformat does not recognise either. Throws ToolError.
std::unique_ptr<Input> open_container(const InputRequest& request, int fd, bool owned,
                                      const std::string& not_a_container);

}  // namespace zubpcm
