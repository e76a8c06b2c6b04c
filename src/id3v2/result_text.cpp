/*
 * Turns a tag result code into an English phrase for the user. One function maps the error byte to
 * a fixed phrase; the other starts from that phrase and, for errors that concern the state folder,
 * appends the folder's path. Neither keeps any state, so they can be called in any order.
 */
#include "id3v2/result_text.h"

#include "id3v2/save/journal_folder.h"

namespace cadmira::id3v2 {

// The view returned refers to a string literal, so it stays valid for the whole run and the caller
// owns nothing.
std::string_view DescribeTagError(TagResult result) {
    // Warning bits are masked off first, or a code carrying both would match no case: 0x0304
    // becomes 0x0300, a read error.
    switch (result & kErrorMask) {
    case kResultOk:
        return "no error";
    case kErrorFileOpen:
        return "the file does not exist or cannot be opened";
    case kErrorFileAttributes:
        return "the file is read-only or hidden";
    case kErrorRead:
        return "the file could not be read";
    case kErrorWrite:
        return "the file could not be written (disk full?)";
    // Running out of memory is reported here too, since load and save turn std::bad_alloc into
    // this code.
    case kErrorIo:
        return "an input/output error occurred";
    case kErrorLocked:
        return "another program is saving the file";
    case kErrorTooLarge:
        return "the file is 2 GiB or larger";
    case kErrorFileChanged:
        return "the file was replaced or changed since its tag was read";
    case kErrorFolder:
        return "the file's folder cannot be written, which a safe save needs";
    case kErrorNotAudio:
        return "the file holds no MP3 audio, so no tag is written into it";
    case kErrorChangedDuringSave:
        return "another program changed the file during the save; it keeps that program's "
               "changes and was not saved";
    case kErrorJournal:
        return "the private folder for save journals cannot be used (it must be the user's "
               "alone, with nothing else under the file's journal name)";
    case kErrorSaveLog:
        return "the history of saves, which keeps the old tag for undo, cannot be written in "
               "the state folder (it must be the user's alone, and writable)";
    case kErrorStateFolderFull:
        return "the state folder, which holds the journals and the history of saves, is "
               "full; the file was not touched";
    // Loading an empty file at offset 0 ends here, because the load requires the size to exceed
    // the offset.
    case kErrorOffsetOutsideFile:
        return "the file is empty or shorter than the tag offset";
    case kErrorNoTag:
        return "there is no ID3v2 tag at the start of the file";
    case kErrorVersion:
        return "the tag's ID3v2 version is not 2.3 or 2.4";
    case kErrorRevision:
        return "the tag's revision is not supported";
    case kErrorTagBeyondFile:
        return "the tag reaches beyond the end of the file";
    case kErrorFrameId:
        return "the tag holds an invalid frame identifier";
    case kErrorTagTooLarge:
        return "the new tag would be too large";
    case kErrorEncryptionState:
        return "a frame's encryption cannot be changed";
    case kErrorGroupingState:
        return "a frame's grouping cannot be changed";
    case kErrorDataLength:
        return "the length of an encrypted frame is unknown";
    case kErrorNoFrames:
        return "the tag would have no frames";
    case kErrorMalformed:
        return "the tag is malformed";
    // The codes are plain integers, not an enum, so a new one without a case compiles and lands
    // here.
    default:
        return "unknown error";
    }
}

// Copies the phrase into a string of its own, because the path is added at run time.
std::string DescribeTagFailure(TagResult result) {
    std::string text(DescribeTagError(result));
    switch (result & kErrorMask) {
    case kErrorJournal:
    case kErrorSaveLog:
    case kErrorStateFolderFull:
        // An empty path adds nothing, which avoids a bare "()" after the phrase.
        if (const std::string folder = ProgramStateFolderPath(); !folder.empty())
            text += " (" + folder + ")";
        break;
    default:
        break;
    }
    return text;
}

} // namespace cadmira::id3v2
