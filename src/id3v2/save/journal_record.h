#pragma once
// The bytes of a save journal (journal.h). The first page holds a header,
// sealed by its own checksum; the payload follows it: the old bytes that the
// save replaces, then the new bytes it writes.
//
// The journal is bound to one version of one file: its file system and inode, and
// its length, modification time and status change time when the save began. It
// describes one change of that file: the new bytes go at offset, and either
// - the file keeps its length (finalLength == sizeBefore): the new bytes replace
//   as many old ones, all kept in the journal (oldPrefixLength == newLength); or
// - everything from offset on is rewritten (finalLength == offset + newLength):
//   the old bytes from offset to the old end are the old prefix followed by the
//   new bytes from sharedFrom on (the audio behind a tag that changed size is
//   the same bytes before and after, so it is kept once, not twice).
// Nothing in it names a path: the file it may touch is the one being opened.

#include "id3v2/tag_file.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cadmira::id3v2 {

inline constexpr std::int64_t kJournalPayloadStart = 4096;

struct JournalHeader {
    std::uint64_t fileSystem = 0; // FileIdentity::fileSystem
    std::uint64_t inode = 0;
    std::int64_t sizeBefore = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t offset = 0;
    std::int64_t newLength = 0;
    std::int64_t oldPrefixLength = 0;
    std::int64_t sharedFrom = 0; // new bytes from here on are old bytes too
    std::int64_t finalLength = 0;
    std::uint32_t payloadCrc = 0; // over the old prefix and the new bytes, as stored

    // The length of the old bytes the change replaces, from offset on.
    [[nodiscard]] std::int64_t OldLength() const {
        return oldPrefixLength + (newLength - sharedFrom);
    }
    // The payload's length: the old prefix, then the new bytes.
    [[nodiscard]] std::int64_t PayloadLength() const { return oldPrefixLength + newLength; }
    // Where in the payload the new bytes begin.
    [[nodiscard]] std::int64_t NewBytesStart() const { return oldPrefixLength; }
};

[[nodiscard]] std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& header);

// nullopt for anything but a whole, sealed header that describes a change a save
// could make: a journal whose header write was cut short, or was never written,
// and one whose fields do not fit together (a length past what the file layer
// allows, an offset past the old end, a shared part longer than the new bytes).
[[nodiscard]] std::optional<JournalHeader> DecodeJournalHeader(std::span<const std::uint8_t> page);

// Whether the first bytes are a sealed header at all, whatever its fields say.
[[nodiscard]] bool IsSealedJournalHeader(std::span<const std::uint8_t> page);

// The checksum the header keeps of the payload, continued over more bytes.
[[nodiscard]] std::uint32_t JournalCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The checksum of the first length bytes of the payload, read from the journal.
FileError ReadPayloadCrc(TagFile& journal, std::int64_t length, std::uint32_t& crc);

} // namespace cadmira::id3v2
