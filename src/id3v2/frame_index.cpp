/*
 * Keeps a tag's frames in a vector and changes their data between plain, compressed and
 * unsynchronised form. The accessors go through At, which turns the 1-based index into a vector
 * position and throws when it is out of range. The transformations work on Data and record the new
 * state in DataFlags, leaving Flags alone. They nest: compression comes first and
 * unsynchronisation last, so undoing them runs the other way, with RemoveUnsync before Decompress.
 * Encryption is only tracked as a flag here, and it blocks both Compress and Decompress.
 */
#include "id3v2/frame_index.h"

#include "id3v2/format.h"
#include "id3v2/unsync.h"
#include "id3v2/zlib_buffers.h"

#include <algorithm>
#include <new>

namespace cadmira::id3v2 {
namespace {

// Maps 1 to element 0 (status) and 2 to element 1 (format).
std::size_t FlagElement(std::uint32_t k) {
    if (k != 1 && k != 2)
        throw ERangeError();
    return k - 1;
}

// Handles ASCII letters only and ignores the locale; other characters pass through for
// IsFrameIdChar to judge.
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

// The test for 0 is needed because i - 1 would wrap around to a huge index.
TFrameRecord& TFrameIndex::At(std::uint32_t i) {
    if (i == 0 || i > records_.size())
        throw ERangeError();
    return records_[i - 1];
}

const TFrameRecord& TFrameIndex::At(std::uint32_t i) const {
    if (i == 0 || i > records_.size())
        throw ERangeError();
    return records_[i - 1];
}

bool TFrameIndex::TagAlterPreservation(std::uint32_t i) const {
    return (At(i).Flags[0] & kStatusTagAlterPreservation) != 0;
}
bool TFrameIndex::FileAlterPreservation(std::uint32_t i) const {
    return (At(i).Flags[0] & kStatusFileAlterPreservation) != 0;
}
bool TFrameIndex::ReadOnly(std::uint32_t i) const {
    return (At(i).Flags[0] & kStatusReadOnly) != 0;
}
bool TFrameIndex::Grouping(std::uint32_t i) const {
    return (At(i).Flags[1] & kFormatGrouping) != 0;
}
bool TFrameIndex::Compression(std::uint32_t i) const {
    return (At(i).Flags[1] & kFormatCompression) != 0;
}
bool TFrameIndex::Encryption(std::uint32_t i) const {
    return (At(i).Flags[1] & kFormatEncryption) != 0;
}
bool TFrameIndex::Unsynchronisation(std::uint32_t i) const {
    return (At(i).Flags[1] & kFormatUnsync) != 0;
}
bool TFrameIndex::DataLengthIndicator(std::uint32_t i) const {
    return (At(i).Flags[1] & kFormatDataLength) != 0;
}
// The states can differ from the wishes: after SetFlags(i, 2, 0x08) on a plain frame, Compression
// is true while IsCompressed stays false until Compress has run.
bool TFrameIndex::IsGrouped(std::uint32_t i) const {
    return (At(i).DataFlags[1] & kFormatGrouping) != 0;
}
bool TFrameIndex::IsCompressed(std::uint32_t i) const {
    return (At(i).DataFlags[1] & kFormatCompression) != 0;
}
bool TFrameIndex::IsEncrypted(std::uint32_t i) const {
    return (At(i).DataFlags[1] & kFormatEncryption) != 0;
}
bool TFrameIndex::IsUnsynchronised(std::uint32_t i) const {
    return (At(i).DataFlags[1] & kFormatUnsync) != 0;
}

std::uint8_t TFrameIndex::GetFlags(std::uint32_t i, std::uint32_t k) const {
    return At(i).Flags[FlagElement(k)];
}
// Replaces the whole byte, so to change one flag, read the byte with GetFlags first.
void TFrameIndex::SetFlags(std::uint32_t i, std::uint32_t k, std::uint8_t value) {
    At(i).Flags[FlagElement(k)] = value;
}
std::uint8_t TFrameIndex::GetDataFlags(std::uint32_t i, std::uint32_t k) const {
    return At(i).DataFlags[FlagElement(k)];
}
// Changes only the recorded state, not Data. A wrong value makes the transformations refuse the
// frame or treat its bytes as something they are not.
void TFrameIndex::SetDataFlags(std::uint32_t i, std::uint32_t k, std::uint8_t value) {
    At(i).DataFlags[FlagElement(k)] = value;
}

std::uint32_t TFrameIndex::GetDataLength(std::uint32_t i) const {
    return At(i).DataLength;
}
void TFrameIndex::SetDataLength(std::uint32_t i, std::uint32_t value) {
    At(i).DataLength = value;
}
std::uint8_t TFrameIndex::GetEncryptionMethod(std::uint32_t i) const {
    return At(i).EncryptionMethod;
}
void TFrameIndex::SetEncryptionMethod(std::uint32_t i, std::uint8_t value) {
    At(i).EncryptionMethod = value;
}
std::uint8_t TFrameIndex::GetGroupId(std::uint32_t i) const {
    return At(i).GroupId;
}
void TFrameIndex::SetGroupId(std::uint32_t i, std::uint8_t value) {
    At(i).GroupId = value;
}
// The length is passed explicitly because the four characters have no terminator.
std::string TFrameIndex::GetID(std::uint32_t i) const {
    const auto& id = At(i).ID;
    return std::string(id.data(), id.size());
}
std::uint32_t TFrameIndex::GetPreUnsyncSize(std::uint32_t i) const {
    return At(i).PreUnsyncSize;
}
// Counts the bytes as they are now, so the result changes with compression and unsynchronisation.
std::uint32_t TFrameIndex::DataSize(std::uint32_t i) const {
    return static_cast<std::uint32_t>(At(i).Data.size());
}

// The reference points into the vector: Add, Delete, DeleteEmpty and Clear can invalidate it.
// Edits made through it do not update DataLength or the flags.
std::vector<std::uint8_t>& TFrameIndex::Data(std::uint32_t i) {
    return At(i).Data;
}
const std::vector<std::uint8_t>& TFrameIndex::Data(std::uint32_t i) const {
    return At(i).Data;
}
TFrameRecord& TFrameIndex::Record(std::uint32_t i) {
    return At(i);
}
const TFrameRecord& TFrameIndex::Record(std::uint32_t i) const {
    return At(i);
}

// The record is appended only after all four characters pass, so a refused identifier leaves the
// list unchanged. For example, "tit2" is stored as "TIT2", while "TT2" returns 0, which can never
// be a valid index.
std::uint32_t TFrameIndex::Add(std::string_view id) {
    if (id.size() != 4)
        return 0;
    TFrameRecord record;
    for (std::size_t c = 0; c < 4; ++c) {
        record.ID[c] = UpperAscii(id[c]);
        if (!IsFrameIdChar(record.ID[c]))
            return 0;
    }
    records_.push_back(std::move(record));
    return Count();
}

bool TFrameIndex::Delete(std::uint32_t i) {
    // Tested here rather than through At, which would throw instead of returning false.
    if (i == 0 || i > records_.size())
        return false;
    // Later frames move down by one, so a loop that deletes by index should run from Count() to 1.
    records_.erase(records_.begin() + (i - 1));
    return true;
}

std::uint32_t TFrameIndex::DeleteEmpty() {
    // Of five frames with the second and fourth empty, the first, third and fifth become 1, 2 and
    // 3, and the result is 2.
    const auto kept = std::remove_if(records_.begin(), records_.end(),
                                     [](const TFrameRecord& f) { return f.Data.empty(); });
    // Counted before the erase, which invalidates kept.
    const auto deleted = static_cast<std::uint32_t>(records_.end() - kept);
    records_.erase(kept, records_.end());
    return deleted;
}

void TFrameIndex::Clear() {
    records_.clear();
}

// Refuses unsynchronised or encrypted data, because compression has to lie beneath both.
// Unsynchronisation is reported first when both apply.
TransformResult TFrameIndex::Compress(std::uint32_t i, std::uint8_t levelIndex) {
    TFrameRecord& f = At(i);
    const std::uint8_t state = f.DataFlags[1];
    if (state & kFormatUnsync)
        return kTransformUnsynchronised;
    if (state & kFormatEncryption)
        return kTransformEncrypted;
    if (state & kFormatCompression)
        return kTransformNotApplicable;
    try {
        // Packed into a separate buffer, so a failure leaves the frame as it was.
        std::vector<std::uint8_t> packed = CompressBuffer(f.Data, levelIndex);
        // Must come before the move, while Data still has its uncompressed size.
        f.DataLength = static_cast<std::uint32_t>(f.Data.size());
        f.Data = std::move(packed);
        f.DataFlags[1] |= kFormatCompression;
        return kTransformOk;
    } catch (const EZLibError&) {
        return kTransformFailed;
    } catch (const std::bad_alloc&) {
        return kTransformFailed;
    }
}

TransformResult TFrameIndex::Decompress(std::uint32_t i) {
    TFrameRecord& f = At(i);
    const std::uint8_t state = f.DataFlags[1];
    // Only data that is compressed and nothing else can be inflated; the outer layers have to come
    // off first.
    if (!(state & kFormatCompression) || (state & (kFormatUnsync | kFormatEncryption))) {
        if (state & kFormatUnsync)
            return kTransformUnsynchronised;
        if (state & kFormatEncryption)
            return kTransformEncrypted;
        return kTransformNotApplicable;
    }
    try {
        // A declared length caps the output (no frame may exceed the format's
        // limit anyway), so a small hostile frame cannot inflate without bound.
        const std::uint32_t limit =
            f.DataLength != 0 ? std::min(f.DataLength, kMaxFrameEnd) : kMaxFrameEnd;
        // Deflate shrinks by at most about 1:1032, so a larger declared length is
        // not worth allocating up front.
        const std::uint64_t plausible = std::uint64_t{f.Data.size()} * 1032 + 1024;
        // For 100 packed bytes declared as 1000000, plausible is 104224: that becomes the hint,
        // while the limit stays 1000000. The cast cannot lose bits, since limit is at most
        // kMaxFrameEnd.
        const auto hint = static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, plausible));
        std::vector<std::uint8_t> plain = DecompressBuffer(f.Data, hint, limit);
        // Compared before DataLength is cleared below. A mismatch is only reported: the inflated
        // data is still kept. A frame that declares no length gets this code unless it inflates to
        // nothing.
        const TransformResult result =
            plain.size() == f.DataLength ? kTransformOk : kTransformLengthMismatch;
        f.DataLength = 0;
        f.Data = std::move(plain);
        f.DataFlags[1] &= static_cast<std::uint8_t>(~kFormatCompression);
        return result;
    } catch (const EZLibError&) {
        return kTransformFailed;
    } catch (const std::bad_alloc&) {
        return kTransformFailed;
    }
}

TransformResult TFrameIndex::ApplyUnsync(std::uint32_t i) {
    TFrameRecord& f = At(i);
    if (f.DataFlags[1] & kFormatUnsync)
        return kTransformNotApplicable;
    try {
        // Taken before the call because unsynchronising inserts bytes: FF E0 becomes FF 00 E0, so
        // size is 2 while Data grows to 3.
        const auto size = static_cast<std::uint32_t>(f.Data.size());
        ApplyUnsyncInPlace(f.Data);
        // For compressed or encrypted data, DataLength must keep the earlier length. If 5000 bytes
        // were packed into 1200, it stays 5000 and PreUnsyncSize becomes 1200.
        if (!(f.DataFlags[1] & (kFormatCompression | kFormatEncryption)))
            f.DataLength = size;
        f.PreUnsyncSize = size;
        f.DataFlags[1] |= kFormatUnsync;
        return kTransformOk;
    } catch (const std::bad_alloc&) {
        return kTransformFailed;
    }
}

TransformResult TFrameIndex::RemoveUnsync(std::uint32_t i) {
    TFrameRecord& f = At(i);
    if (!(f.DataFlags[1] & kFormatUnsync))
        return kTransformNotApplicable;
    // The helper closes the gaps inside the buffer and returns the length left; resize cuts off
    // the stale tail. DataLength and PreUnsyncSize keep their values.
    f.Data.resize(RemoveUnsyncInPlace(f.Data));
    f.DataFlags[1] &= static_cast<std::uint8_t>(~kFormatUnsync);
    return kTransformOk;
}

} // namespace cadmira::id3v2
