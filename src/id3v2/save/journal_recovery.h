#pragma once
// What the next open of a file does with the journal of a save of it that was
// cut short (a kill, a crash, a power cut). The journal is bound to the file
// version it was made for (journal_record.h), and the file's bytes say how far
// the save got:
// - its bytes are the old ones: the save never touched it; the journal goes;
// - its bytes and length are the new ones: the save was done; the journal goes;
// - each byte is the old one or the new one, and the length one that the save
//   passes through: the save was cut short while writing; the old bytes are put
//   back (the save was never reported as done), then the journal goes;
// - anything else: another program changed the file since; the file is left as
//   it is, and the journal is set aside in its folder, unapplied, under a name
//   that ends in ".kept".
// A journal whose header was never sealed (the save stopped while writing it)
// never touched the file and goes; so does a sealed one whose bytes did not all
// reach the device, when the file is still exactly the version it names (else it
// is set aside). The file a journal may touch is the one being opened, and only it.

#include "id3v2/save/journal_record.h"
#include "id3v2/tag_file.h"

#include <cstdint>

namespace cadmira::id3v2 {

enum class Recovery : std::uint8_t {
    kNone,       // no journal waited for the file
    kDiscarded,  // a journal waited; the file was the old or the new one, and stays so
    kRolledBack, // the file was half written; it holds its old bytes again
    kSetAside,   // the journal did not match the file; both are left as they were
    kInTheWay,   // something that is not this user's journal has the journal's name
};

// For a file open for writing and locked: deals with the journal that a save of
// it may have left (see above). An error when the file could not be put back
// (the journal then stays for a later open).
FileError RecoverInterruptedSave(TagFile& file, Recovery& outcome);

// Whether a journal may wait for the file: one look in the journal folder, for
// a load to decide whether to open the file for writing.
[[nodiscard]] bool InterruptedSaveMayExist(const FileIdentity& file);

// Writes the old bytes the journal keeps back into the file at their place and
// gives the file its old length, then sends it to the device.
FileError RestoreOldBytes(TagFile& journal, const JournalHeader& header, TagFile& file);

} // namespace cadmira::id3v2
