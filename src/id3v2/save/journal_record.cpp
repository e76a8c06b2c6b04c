/*
 * Turns a journal's header into bytes and back, and computes the checksums that seal it and its
 * payload. Encoding lays out magic, fields and payload checksum, then appends a checksum of
 * everything before it. Decoding runs the other way and gets stricter as it goes: seal first, then
 * the range of each length, then whether the fields together describe a possible change. The
 * encoder checks nothing, so a header that breaks those rules is still sealed but won't decode.
 */
#include "id3v2/save/journal_record.h"

#include "id3v2/tag_file.h"

#include <zlib.h>

#include <algorithm>

namespace cadmira::id3v2 {

namespace {

constexpr std::array<std::uint8_t, 16> kMagic{'C', 'a', 'd', 'm', 'i', 'r', 'a', ' ',
                                              'j', 'o', 'u', 'r', 'n', 'a', 'l', '2'};
// Counts the two spares. The header is 16 + 8 * 12 + 4 + 4 = 120 bytes, with the payload's
// checksum at 112 and its own at 116; another count moves both.
constexpr std::size_t kFieldCount = 12;
// Magic, the fields, the payload's checksum, the header's own checksum.
constexpr std::size_t kHeaderSize = kMagic.size() + 8 * kFieldCount + 4 + 4;

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The caller makes sure that at + bytes lies within the span. Each byte is widened before the
// shift, since an int can't be shifted by up to 56 bits.
std::uint64_t GetLe(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

// Lengths and offsets are checked as unsigned numbers against the file layer's
// limit before any arithmetic, so no sum can overflow.
bool FitsFile(std::uint64_t value) {
    // A negative length, stored as its unsigned pattern, is 2^63 or more and fails here too.
    return value <= static_cast<std::uint64_t>(kMaxFileSize);
}

// The two shapes of change a save makes (journal_record.h).
bool DescribesASave(const JournalHeader& h) {
    // sharedFrom is held to newLength first, so OldLength() never counts a negative shared part.
    if (h.offset > h.sizeBefore || h.sharedFrom > h.newLength ||
        h.offset + h.newLength > kMaxFileSize || h.offset + h.OldLength() > h.sizeBefore)
        return false;
    const bool sameLength = h.finalLength == h.sizeBefore && h.oldPrefixLength == h.newLength &&
                            h.sharedFrom == h.newLength;
    // Example: a 100-byte tag at offset 0 of a 1000-byte file grows to 150. Then oldPrefixLength
    // is 100, sharedFrom 150 and newLength 1050; OldLength() is 100 + 900 = 1000, the old end, and
    // finalLength is 1050.
    const bool newTail =
        h.finalLength == h.offset + h.newLength && h.offset + h.OldLength() == h.sizeBefore;
    return sameLength || newTail;
}

} // namespace

std::uint32_t JournalCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // zlib takes at most 4 GiB at once; journal pieces are far smaller.
    return static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

FileError ReadPayloadCrc(TagFile& journal, std::int64_t length, std::uint32_t& crc) {
    // Zero, the checksum's starting value, and also the result when length is 0.
    crc = JournalCrc({});
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (std::int64_t done = 0; done < length;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::int64_t>(length - done, buffer.size()));
        const std::span bytes(buffer.data(), piece);
        if (const FileError e = journal.ReadAt(kJournalPayloadStart + done, bytes);
            e != FileError::kNone)
            return e;
        crc = JournalCrc(bytes, crc);
        done += static_cast<std::int64_t>(piece);
    }
    return FileError::kNone;
}

std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& h) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    const std::int64_t fields[kFieldCount] = {static_cast<std::int64_t>(h.fileSystem),
                                              static_cast<std::int64_t>(h.inode),
                                              h.sizeBefore,
                                              h.modifiedNs,
                                              h.changedNs,
                                              h.offset,
                                              h.newLength,
                                              h.oldPrefixLength,
                                              h.sharedFrom,
                                              h.finalLength,
                                              0,
                                              0}; // two spare fields, zero
    for (const std::int64_t field : fields)
        PutLe(out, static_cast<std::uint64_t>(field), 8);
    PutLe(out, h.payloadCrc, 4);
    // The checksum is taken before PutLe appends to out, so it covers the first 116 bytes and not
    // itself.
    PutLe(out, JournalCrc(out), 4);
    return out;
}

bool IsSealedJournalHeader(std::span<const std::uint8_t> page) {
    // The size test must come first: the later reads rely on 120 bytes being there.
    return page.size() >= kHeaderSize && std::equal(kMagic.begin(), kMagic.end(), page.begin()) &&
           JournalCrc(page.first(kHeaderSize - 4)) ==
               static_cast<std::uint32_t>(GetLe(page, kHeaderSize - 4, 4));
}

// A sealed page can still give nullopt; recovery sets such a journal aside, but removes an
// unsealed one.
std::optional<JournalHeader> DecodeJournalHeader(std::span<const std::uint8_t> page) {
    if (!IsSealedJournalHeader(page))
        return std::nullopt;
    std::uint64_t fields[kFieldCount];
    for (std::size_t i = 0; i < kFieldCount; ++i)
        fields[i] = GetLe(page, kMagic.size() + 8 * i, 8);
    // Every length and offset within the file layer's limit, the spares zero.
    for (const std::size_t i : {2u, 5u, 6u, 7u, 8u, 9u})
        if (!FitsFile(fields[i]))
            return std::nullopt;
    if (fields[10] != 0 || fields[11] != 0)
        return std::nullopt;
    // The order must match the array in EncodeJournalHeader. The two times skip the range check,
    // as they may be negative.
    JournalHeader h;
    h.fileSystem = fields[0];
    h.inode = fields[1];
    h.sizeBefore = static_cast<std::int64_t>(fields[2]);
    h.modifiedNs = static_cast<std::int64_t>(fields[3]);
    h.changedNs = static_cast<std::int64_t>(fields[4]);
    h.offset = static_cast<std::int64_t>(fields[5]);
    h.newLength = static_cast<std::int64_t>(fields[6]);
    h.oldPrefixLength = static_cast<std::int64_t>(fields[7]);
    h.sharedFrom = static_cast<std::int64_t>(fields[8]);
    h.finalLength = static_cast<std::int64_t>(fields[9]);
    h.payloadCrc = static_cast<std::uint32_t>(GetLe(page, kMagic.size() + 8 * kFieldCount, 4));
    if (!DescribesASave(h))
        return std::nullopt;
    return h;
}

} // namespace cadmira::id3v2
