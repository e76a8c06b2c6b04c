#include "jobs/row_tag.h"

#include "audio/audio_library.h"
#include "audio/mpeg_file.h"
#include "id3v2/tag.h"

#include <cstdint>

namespace cadmira::jobs {

namespace {

// A save as the tag was loaded: the same version and revision (255 each), at the offset
// it was loaded from (a negative offset).
constexpr std::uint8_t kLoadedVersion = 255;
constexpr std::uint8_t kLoadedRevision = 255;
constexpr std::int64_t kLoadedOffset = -1;

} // namespace

RowTagFields ReadRowTag(const std::string& path) {
    RowTagFields fields;
    id3v2::Tid3v2tag tag;
    fields.loadResult = tag.LoadFromFile(path, 0);
    if (!id3v2::Succeeded(fields.loadResult))
        return fields;
    tag.GetText("TBPM", fields.bpm);
    tag.GetText("TPE1", fields.artist);
    tag.GetText("TIT2", fields.title);
    return fields;
}

id3v2::TagResult SaveRowBpm(const std::string& path, std::string_view bpmText) {
    id3v2::Tid3v2tag tag;
    const id3v2::TagResult loaded = tag.LoadFromFile(path, 0);
    // A load cut short by a read or device error leaves only some of the frames
    // in the tag, while the tag's own result stays clean; saving that would
    // drop the rest from the file. Every other load result is left to the save,
    // which refuses what it cannot write.
    const id3v2::TagResult error = loaded & id3v2::kErrorMask;
    if (error == id3v2::kErrorRead || error == id3v2::kErrorIo)
        return loaded;
    // A tag written in front of bytes that are not audio damages whatever they
    // are (a text, a picture, a program behind a link named .mp3), and a file the
    // decoder cannot find audio in was never measured either. A file that cannot
    // be opened is left to the save, which says why.
    if (audio::probeMpegFile(path) == audio::kErrorFileFormat)
        return id3v2::kErrorNotAudio;
    tag.SetText("TBPM", bpmText);
    return tag.SaveToFile(path, kLoadedVersion, kLoadedRevision, kLoadedOffset);
}

} // namespace cadmira::jobs
