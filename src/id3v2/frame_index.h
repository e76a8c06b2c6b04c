#pragma once
// The ordered frame list of a tag and the per-frame transformations of the
// format: compression, decompression, unsynchronisation and its removal.
//
// Every frame carries two flag pairs in the version 4 layout: DataFlags say what
// state Data is in now, Flags say how the frame is to be written. Saving brings
// the first into line with the second. Frames are addressed 1-based; an index
// outside 1..Count() (or a flag element other than 1 or 2) is a caller's bug and
// throws ERangeError.

#include "id3v2/result_codes.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cadmira::id3v2 {

class ERangeError : public std::out_of_range {
public:
    ERangeError() : std::out_of_range("Array range out of bounds.") {}
};

class TagRing;

struct TFrameRecord {
    std::uint32_t PreUnsyncSize = 0; // size of Data before ApplyUnsync last ran
    std::array<char, 4> ID{};
    std::array<std::uint8_t, 2> DataFlags{}; // [0] status, [1] format, as true of Data now
    std::array<std::uint8_t, 2> Flags{};     // [0] status, [1] format, as to be written
    std::uint32_t DataLength = 0;            // length before compression
    std::uint8_t EncryptionMethod = 0;
    std::uint8_t GroupId = 0;
    std::vector<std::uint8_t> Data; // the body, after any extra header bytes
};

class TFrameIndex {
public:
    [[nodiscard]] std::uint32_t Count() const {
        return static_cast<std::uint32_t>(records_.size());
    }

    // Wishes: how the frame is to be written (Flags).
    [[nodiscard]] bool TagAlterPreservation(std::uint32_t i) const;
    [[nodiscard]] bool FileAlterPreservation(std::uint32_t i) const;
    [[nodiscard]] bool ReadOnly(std::uint32_t i) const;
    [[nodiscard]] bool Grouping(std::uint32_t i) const;
    [[nodiscard]] bool Compression(std::uint32_t i) const;
    [[nodiscard]] bool Encryption(std::uint32_t i) const;
    [[nodiscard]] bool Unsynchronisation(std::uint32_t i) const;
    [[nodiscard]] bool DataLengthIndicator(std::uint32_t i) const;

    // States: what Data holds now (DataFlags).
    [[nodiscard]] bool IsGrouped(std::uint32_t i) const;
    [[nodiscard]] bool IsCompressed(std::uint32_t i) const;
    [[nodiscard]] bool IsEncrypted(std::uint32_t i) const;
    [[nodiscard]] bool IsUnsynchronised(std::uint32_t i) const;

    // k is 1 (status) or 2 (format).
    [[nodiscard]] std::uint8_t GetFlags(std::uint32_t i, std::uint32_t k) const;
    void SetFlags(std::uint32_t i, std::uint32_t k, std::uint8_t value);
    [[nodiscard]] std::uint8_t GetDataFlags(std::uint32_t i, std::uint32_t k) const;
    void SetDataFlags(std::uint32_t i, std::uint32_t k, std::uint8_t value);

    [[nodiscard]] std::uint32_t GetDataLength(std::uint32_t i) const;
    void SetDataLength(std::uint32_t i, std::uint32_t value);
    [[nodiscard]] std::uint8_t GetEncryptionMethod(std::uint32_t i) const;
    void SetEncryptionMethod(std::uint32_t i, std::uint8_t value);
    [[nodiscard]] std::uint8_t GetGroupId(std::uint32_t i) const;
    void SetGroupId(std::uint32_t i, std::uint8_t value);
    [[nodiscard]] std::string GetID(std::uint32_t i) const;
    [[nodiscard]] std::uint32_t GetPreUnsyncSize(std::uint32_t i) const;
    [[nodiscard]] std::uint32_t DataSize(std::uint32_t i) const;

    [[nodiscard]] std::vector<std::uint8_t>& Data(std::uint32_t i);
    [[nodiscard]] const std::vector<std::uint8_t>& Data(std::uint32_t i) const;
    [[nodiscard]] TFrameRecord& Record(std::uint32_t i);
    [[nodiscard]] const TFrameRecord& Record(std::uint32_t i) const;

    // Appends a frame with the identifier upper-cased; returns its index, or 0
    // when the identifier is not four characters of A-Z/a-z/0-9. Duplicates are allowed.
    std::uint32_t Add(std::string_view id);
    // False (and no change) for an index outside 1..Count().
    bool Delete(std::uint32_t i);
    // Deletes every frame whose data is empty, the others keeping their order, in
    // one pass: deleting them one at a time takes time quadratic in their number.
    // Returns how many were deleted.
    std::uint32_t DeleteEmpty();
    void Clear();

    // Appends the next n bytes of the tag body being loaded to the frame's Data;
    // returns the number appended (fewer only when the body or the file ran out).
    std::uint32_t ReadData(std::uint32_t i, TagRing& body, std::uint32_t n);

    // The transformations never throw; see result_codes.h for their codes.
    // levelIndex 0..3 selects zlib level 0, 1, default, 9.
    TransformResult Compress(std::uint32_t i, std::uint8_t levelIndex);
    TransformResult Decompress(std::uint32_t i);
    TransformResult ApplyUnsync(std::uint32_t i);
    TransformResult RemoveUnsync(std::uint32_t i);

private:
    [[nodiscard]] TFrameRecord& At(std::uint32_t i);
    [[nodiscard]] const TFrameRecord& At(std::uint32_t i) const;

    std::vector<TFrameRecord> records_;
};

} // namespace cadmira::id3v2
