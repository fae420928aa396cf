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

class InputFile;

// Opens the container in `file`: a file, or a stream that libavformat reads
// as it arrives (MPEG-TS, Matroska). `tried` says what was tried before
// ("libsndfile does not read it as a sound file"), or "" when libavformat is
// the only reader asked. Throws ToolError, with libavformat's own reason.
std::unique_ptr<Input> open_container(const InputRequest& request, InputFile&& file, const std::string& tried);

}  // namespace zubpcm
