#include "id3v2/save/relocate.h"

#include <algorithm>
#include <array>

namespace cadmira::id3v2 {

namespace {

const std::array<std::uint8_t, kBlockSize>& ZeroBlock() {
    static const std::array<std::uint8_t, kBlockSize> zeros{};
    return zeros;
}

// Writes count zero bytes through the writer in pieces of at most one block.
FileError WriteZeros(TagByteWriter& writer, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t piece = std::min(count, kBlockSize);
        if (const FileError e = writer.WriteTagBytes(std::span(ZeroBlock()).first(piece));
            e != FileError::kNone) {
            return e;
        }
        count -= piece;
    }
    return FileError::kNone;
}

// Reads [from, from + size) into scratch and writes it at to; the writer is
// flushed so the next piece may be placed anywhere.
FileError MovePiece(TagFile& file, TagByteWriter& writer, std::vector<std::uint8_t>& scratch,
                    std::int64_t from, std::int64_t to, std::uint32_t size) {
    const std::span piece(scratch.data(), size);
    if (const FileError e = file.ReadAt(from, piece); e != FileError::kNone) {
        return e;
    }
    if (const FileError e = file.Seek(to); e != FileError::kNone) {
        return e;
    }
    if (const FileError e = writer.WriteTagBytes(piece); e != FileError::kNone) {
        return e;
    }
    return writer.Flush();
}

// Moves [start, start + length) by shift bytes, one piece at a time, in the
// order that never overwrites a piece before it has been read: from the end of
// the stretch when it moves toward the end of the file, from its start otherwise.
FileError MoveStretch(TagFile& file, TagByteWriter& writer, std::vector<std::uint8_t>& scratch,
                      std::int64_t start, std::uint32_t length, std::int64_t shift,
                      const MoveProgress& progress) {
    std::uint32_t left = length;
    while (left > 0) {
        const std::uint32_t piece = std::min(left, kBlockSize);
        const std::int64_t from = shift > 0 ? start + left - piece : start + (length - left);
        if (const FileError e = MovePiece(file, writer, scratch, from, from + shift, piece);
            e != FileError::kNone) {
            writer.Drop();
            return e;
        }
        if (progress) {
            progress(piece);
        }
        left -= piece;
    }
    return FileError::kNone;
}

// Lengthens the file from fileSize by writing real bytes (a sparse extension
// would only fail later, in the middle of the move, when the disk is full):
// first zeros, then a copy of the last tailBytes of the file. On failure the
// file is cut back to fileSize, so it is exactly as it was.
FileError Lengthen(TagFile& file, TagByteWriter& writer, std::vector<std::uint8_t>& scratch,
                   std::int64_t fileSize, std::uint32_t zeros, std::uint32_t tailBytes,
                   const MoveProgress& progress) {
    FileError error = file.Seek(fileSize);
    if (error == FileError::kNone) {
        error = WriteZeros(writer, zeros);
    }
    if (error == FileError::kNone && zeros > 0 && progress) {
        progress(zeros);
    }
    std::uint32_t left = tailBytes;
    while (error == FileError::kNone && left > 0) {
        const std::uint32_t piece = std::min(left, kBlockSize);
        const std::span bytes(scratch.data(), piece);
        // Reads leave the write position alone, so buffered bytes still land at the end.
        error = file.ReadAt(fileSize - left, bytes);
        if (error == FileError::kNone) {
            error = writer.WriteTagBytes(bytes);
        }
        if (error == FileError::kNone && progress) {
            progress(piece);
        }
        left -= piece;
    }
    if (error == FileError::kNone) {
        error = writer.Flush();
    }
    if (error != FileError::kNone) {
        writer.Drop();
        (void)file.Truncate(fileSize);
    }
    return error;
}

} // namespace

TagByteWriter::TagByteWriter(TagFile& file) : file_(&file), page_(kBlockSize) {}

TagByteWriter::TagByteWriter(std::vector<std::uint8_t>& memory) : memory_(&memory) {}

FileError TagByteWriter::WriteTagBytes(std::span<const std::uint8_t> bytes) {
    if (memory_ != nullptr) {
        memory_->insert(memory_->end(), bytes.begin(), bytes.end());
        return FileError::kNone;
    }
    if (bytes.empty()) {
        if (used_ == 0) {
            return FileError::kNone;
        }
        const std::uint32_t n = used_;
        used_ = 0;
        return file_->Write(std::span(page_.data(), n));
    }
    while (!bytes.empty()) {
        // Whole blocks given to an empty buffer go to the file without a copy.
        if (used_ == 0 && bytes.size() >= kBlockSize) {
            if (const FileError e = file_->Write(bytes.first(kBlockSize)); e != FileError::kNone) {
                return e;
            }
            bytes = bytes.subspan(kBlockSize);
            continue;
        }
        const std::size_t space = kBlockSize - used_;
        const std::size_t n = std::min(space, bytes.size());
        std::copy_n(bytes.begin(), n, page_.begin() + used_);
        used_ += static_cast<std::uint32_t>(n);
        bytes = bytes.subspan(n);
        if (used_ == kBlockSize) {
            used_ = 0;
            if (const FileError e = file_->Write(std::span(page_.data(), kBlockSize));
                e != FileError::kNone) {
                return e;
            }
        }
    }
    return FileError::kNone;
}

RelocationPlan PlanRelocation(std::int64_t fileSize, std::uint32_t tagOffset,
                              std::uint32_t oldTagSize, std::uint32_t newTagSize) {
    RelocationPlan plan;
    plan.fileSize = fileSize;
    const std::int64_t oldEnd = std::int64_t{tagOffset} + oldTagSize;
    plan.behindTag = fileSize > oldEnd ? static_cast<std::uint32_t>(fileSize - oldEnd) : 0;
    if (newTagSize > oldTagSize) {
        const std::int64_t newEnd = std::int64_t{tagOffset} + newTagSize + plan.behindTag;
        plan.appended = newEnd > fileSize ? static_cast<std::uint32_t>(newEnd - fileSize) : 0;
    }
    return plan;
}

FileError RelocateAudio(TagFile& file, TagByteWriter& writer, std::uint32_t tagOffset,
                        std::uint32_t oldTagSize, std::uint32_t newTagSize,
                        const MoveProgress& progress) {
    if (newTagSize == oldTagSize) {
        return FileError::kNone;
    }
    std::int64_t fileSize = 0;
    if (const FileError e = file.Size(fileSize); e != FileError::kNone) {
        return e;
    }
    const RelocationPlan plan = PlanRelocation(fileSize, tagOffset, oldTagSize, newTagSize);
    const std::uint32_t behind = plan.behindTag;
    const std::int64_t oldEnd = std::int64_t{tagOffset} + oldTagSize;
    std::vector<std::uint8_t> scratch(kBlockSize);

    if (newTagSize > oldTagSize) {
        if (fileSize + plan.appended > kMaxFileSize) {
            return FileError::kTooLarge;
        }
        const std::uint32_t growth = newTagSize - oldTagSize;
        // With nothing behind the tag, writing the tag would lengthen the file;
        // reserving the room first keeps a full disk from cutting the tag short.
        const std::uint32_t zeros = growth > behind ? growth - behind : 0;
        const std::uint32_t tail = growth - zeros; // the smaller of growth and behind
        if (behind == 0) {
            return Lengthen(file, writer, scratch, fileSize, plan.appended, 0, progress);
        }
        if (const FileError e = Lengthen(file, writer, scratch, fileSize, zeros, tail, progress);
            e != FileError::kNone) {
            return e;
        }
        // The rest moves by growth.
        return MoveStretch(file, writer, scratch, oldEnd, behind - tail, growth, progress);
    }

    // The tag shrinks: everything behind it moves toward the start.
    const std::uint32_t shrink = oldTagSize - newTagSize;
    if (const FileError e =
            MoveStretch(file, writer, scratch, oldEnd, behind, -std::int64_t{shrink}, progress);
        e != FileError::kNone) {
        return e;
    }
    const std::int64_t newLength =
        behind > 0 ? fileSize - shrink : std::int64_t{tagOffset} + newTagSize;
    return file.Truncate(newLength);
}

} // namespace cadmira::id3v2
