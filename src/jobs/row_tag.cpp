#include "jobs/row_tag.h"

#include "audio/audio_library.h"
#include "audio/mpeg_file.h"
#include "id3v2/tag.h"
#include "id3v2/text_codec.h"
#include "jobs/save_log.h"
#include "jobs/tbpm_frame.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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
    const TbpmFrame before = ReadTbpmFrame(tag);
    tag.SetText("TBPM", bpmText);
    std::optional<std::string> after;
    if (!bpmText.empty())
        after = std::string(bpmText);
    return SaveLoggedTag(tag, path, before, after, choices);
}

id3v2::TagResult SaveLoggedTag(id3v2::Tid3v2tag& tag, const std::string& path,
                               const TbpmFrame& before, const std::optional<std::string>& after,
                               const RowSaveChoices& choices) {
    // The old value reaches the disk before the file is touched. A file that cannot
    // be identified is not saved either: the save says why.
    id3v2::FileIdentity identity;
    SaveLogEntry entry;
    const bool logged = id3v2::IdentifyPath(path, identity) == id3v2::FileError::kNone;
    if (logged) {
        entry.timeMs = NowMs();
        entry.run = choices.run.empty() ? ProcessSaveRun() : choices.run;
        entry.undoes = choices.undoes;
        // The file's own name, so an undo from another folder finds it.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            entry.path = real;
            std::free(real);
        } else {
            entry.path = path;
        }
        entry.device = identity.device;
        entry.fileSystem = identity.fileSystem;
        entry.inode = identity.inode;
        if (before.present) {
            entry.before = before.text;
            entry.beforeData = before.data;
        }
        entry.after = after;
        if (!AppendToSaveLog(entry))
            return id3v2::kErrorSaveLog;
    }
    if (choices.keepFileLength)
        tag.PaddingLimit = 0; // below the block: a tag that fits keeps its space exactly
    const id3v2::TagResult result =
        tag.SaveToFile(path, kLoadedVersion, kLoadedRevision, kLoadedOffset);
    // A tag that grew came with a new file in the old one's place.
    const id3v2::FileIdentity& now = tag.FileNameIdentity;
    if (logged && id3v2::Succeeded(result) && now.Known() && !now.SameFile(identity)) {
        SaveLogMove move;
        move.run = entry.run;
        move.path = entry.path;
        move.oldInode = identity.inode;
        move.device = now.device;
        move.fileSystem = now.fileSystem;
        move.inode = now.inode;
        AppendToSaveLog(move);
    }
    return result;
}

} // namespace cadmira::jobs
