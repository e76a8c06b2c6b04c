#pragma once
// Whether a file holds MPEG audio, judged as the decoder judges it before
// decoding (mpeg_probe.h). Used before anything is written in front of the audio.

#include <string>

namespace cadmira::audio {

// 0 when the file holds MPEG audio; kErrorFileOpen when it cannot be opened or is
// not a regular file; kErrorFileFormat when it opens but holds no MPEG audio.
int probeMpegFile(const std::string& path);

} // namespace cadmira::audio
