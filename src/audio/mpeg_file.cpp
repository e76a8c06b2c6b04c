/*
 * Opens the file and runs the MPEG probe over its whole length, passing an open error through
 * unchanged.
 */
#include "audio/mpeg_file.h"

#include "audio/audio_library.h"
#include "audio/input_file.h"
#include "audio/mpeg_probe.h"

namespace cadmira::audio {

int probeMpegFile(const std::string& path) {
    int error = kErrorOk;
    const auto file = InputFile::open(path, error);
    if (!file)
        return error;
    return probeMpegAudio(*file, 0, file->size()) ? kErrorOk : kErrorFileFormat;
}

} // namespace cadmira::audio
