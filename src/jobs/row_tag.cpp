#include "jobs/row_tag.h"

#include "audio/audio_library.h"
#include "audio/mpeg_file.h"
#include "history/recorded_save.h"
#include "id3v2/tag.h"
#include "id3v2/text_codec.h"

#include <string_view>

namespace cadmira::jobs {

RowTagFields ReadRowTag(const std::string& path) {
    RowTagFields fields;
    id3v2::Tid3v2tag tag;
    fields.loadResult = tag.LoadFromFile(path, 0);
    if (!id3v2::Succeeded(fields.loadResult))
        return fields;
    // The tempo is digits: its 8-bit text decides, as ever, whether a file has one
    // (a TBPM that does not decode counts as none). Artist and title are shown as
    // the user wrote them, in any script; the 8-bit text would cut them at the first
    // character beyond Latin-1.
    std::string bpm;
    tag.GetText("TBPM", bpm);
    fields.bpm = id3v2::Latin1ToUtf8(bpm);
    tag.GetUnicodeText("TPE1", fields.artist);
    tag.GetUnicodeText("TIT2", fields.title);
    return fields;
}

id3v2::TagResult SaveRowBpm(const std::string& path, std::string_view bpmText,
                            const RowSaveChoices& choices) {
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
    if (choices.keepFileLength)
        tag.PaddingLimit = 0; // below the block: a tag that fits keeps its space exactly
    history::RunName run;
    if (choices.run.empty()) {
        run = history::ProcessRun();
    } else {
        run.run = choices.run;
        run.action = choices.action;
    }
    return history::SaveKeepingHistory(tag, path, run);
}

} // namespace cadmira::jobs
