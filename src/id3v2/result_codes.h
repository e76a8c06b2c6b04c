#pragma once
// Result codes of the tag library. A tag result is 16-bit: the high byte is the
// error (0 none), the low byte a set of warning bits, so any value below 256 is
// a success. Text operations and frame transformations have small codes of their own.

#include <cstdint>

namespace cadmira::id3v2 {

using TagResult = std::uint16_t;

// Errors (high byte), one at a time.
inline constexpr TagResult kResultOk = 0x0000;
inline constexpr TagResult kErrorFileOpen = 0x0100;       // missing or cannot be opened
inline constexpr TagResult kErrorFileAttributes = 0x0200; // read-only, hidden or system
inline constexpr TagResult kErrorRead = 0x0300;
inline constexpr TagResult kErrorWrite = 0x0400;
inline constexpr TagResult kErrorIo = 0x0500;       // any other input/output failure
inline constexpr TagResult kErrorLocked = 0x0600;   // another writer holds the file
inline constexpr TagResult kErrorTooLarge = 0x0700; // the file is, or would become, 2 GiB or more
inline constexpr TagResult kErrorFileChanged = 0x0900; // replaced or changed since it was loaded
inline constexpr TagResult kErrorFolder = 0x0A00;      // the folder cannot be written: no safe save
// Given by the row save of the jobs, never by the library: the file holds no MP3
// audio, so no tag is written into it.
inline constexpr TagResult kErrorNotAudio = 0x0B00;
// Another program wrote to the file while it was being saved: the file keeps what
// that program wrote, and the save is not reported as done.
inline constexpr TagResult kErrorChangedDuringSave = 0x0C00;
// The user's private folder of save journals cannot be made or used (it must be
// this user's alone), or something that is not a journal of this user's is in
// the way there; the file is untouched.
inline constexpr TagResult kErrorJournal = 0x0D00;
// Given by a save that keeps a history (never by the library itself): the history
// of saves, which keeps what a save replaces so it can be undone, cannot be written
// (the state folder or the history is not the user's own, or its disk refuses
// writes); the file is untouched.
inline constexpr TagResult kErrorSaveLog = 0x0E00;
// The user's state folder, which holds the journals of saves and the history of
// saves, is full (or the user's quota is used up there): the file is untouched.
inline constexpr TagResult kErrorStateFolderFull = 0x0F00;
inline constexpr TagResult kErrorOffsetOutsideFile = 0x0800;
inline constexpr TagResult kErrorNoTag = 0x1000;
inline constexpr TagResult kErrorVersion = 0x1100;
inline constexpr TagResult kErrorRevision = 0x1200;
inline constexpr TagResult kErrorTagBeyondFile = 0x2000;
inline constexpr TagResult kErrorFrameId = 0x2100;
inline constexpr TagResult kErrorTagTooLarge = 0x2200;
inline constexpr TagResult kErrorEncryptionState = 0xC000;
inline constexpr TagResult kErrorGroupingState = 0xC100;
inline constexpr TagResult kErrorDataLength = 0xC200;
inline constexpr TagResult kErrorNoFrames = 0xFD00;
inline constexpr TagResult kErrorMalformed = 0xFE00; // load: bad tag data; save: last load failed

// Warning bits (low byte), any combination.
inline constexpr TagResult kWarnHeaderFlags = 0x80;
inline constexpr TagResult kWarnExtendedHeader = 0x40;
inline constexpr TagResult kWarnJournalSetAside = 0x20; // see below
inline constexpr TagResult kWarnRevision = 0x10;
inline constexpr TagResult kWarnFlagDropped = 0x08;
inline constexpr TagResult kWarnPadding = 0x04;

// kWarnJournalSetAside: the journal of a save that was cut short no longer
// matched the file (another program changed the file since); it was set aside,
// unapplied, in the journal folder, and the file was left as it was.

inline constexpr TagResult kErrorMask = 0xFF00;
inline constexpr TagResult kWarningMask = 0x00FF;

[[nodiscard]] constexpr bool Succeeded(TagResult r) {
    return r < 0x100;
}

// GetText / SetText codes.
using TextResult = std::uint8_t;
inline constexpr TextResult kTextOk = 0;
inline constexpr TextResult kTextNoFrame = 1;
inline constexpr TextResult kTextEmpty = 2;
inline constexpr TextResult kTextNotTextFrame = 3;
inline constexpr TextResult kTextUnrepresentable = 4; // text keeps the part before it
inline constexpr TextResult kTextUnknownEncoding = 5;
inline constexpr TextResult kTextMalformed = 8;
inline constexpr TextResult kTextEncrypted = 9;
inline constexpr TextResult kTextDeleted = 255;

// Frame transformation codes (Compress, Decompress, ApplyUnsync, RemoveUnsync).
using TransformResult = std::int32_t;
inline constexpr TransformResult kTransformOk = 0;
inline constexpr TransformResult kTransformNotApplicable = -1;  // data not in the state it acts on
inline constexpr TransformResult kTransformLengthMismatch = -2; // inflated size != DataLength
inline constexpr TransformResult kTransformEncrypted = 1;
inline constexpr TransformResult kTransformUnsynchronised = 2;
inline constexpr TransformResult kTransformFailed = 4;

} // namespace cadmira::id3v2
