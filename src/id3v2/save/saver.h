#pragma once
// The save proper, run by Tid3v2tag::SaveToFile while the file is open: the
// frames are brought into the state their flags ask for (prepare.cpp), the
// new tag is measured, padded and rendered (layout.cpp), and written with
// the bytes behind it by one of three ways (save.cpp).
//
// Every check that can refuse the save runs before the first byte is written,
// so a refused save leaves the file untouched; when the file grows, its room is
// taken before anything moves, so a full disk leaves it untouched too.

#include "id3v2/save/region_change.h"
#include "id3v2/save/relocate.h"
#include "id3v2/save/site.h"
#include "id3v2/tag.h"
#include "id3v2/tag_file.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace cadmira::id3v2 {

class Saver {
public:
    // version: the file (open for writing and locked) as the save found it.
    Saver(Tid3v2tag& tag, TagFile& file, const SaveSite& site, std::uint32_t tagOffset,
          const FileIdentity& version)
        : tag_(tag), frames_(tag.Frames), file_(file), site_(site), tagOffset_(tagOffset),
          found_(version) {}

    TagResult WriteTag(std::uint8_t version, std::uint8_t revision);
    // Writes `region` in place of the currentSize bytes at the offset (an earlier
    // tag given back whole), by the routes of WriteTag.
    TagResult WriteRegion(std::span<const std::uint8_t> region, std::uint32_t currentSize);
    // The change is told to the observer before the file is touched (region_change.h).
    void Observe(RegionObserver* observer) { observer_ = observer; }
    // The file under the name once the save is done.
    [[nodiscard]] const FileIdentity& Written() const { return written_; }

private:
    TagResult Fail(TagResult error) const {
        return static_cast<TagResult>(error | (result_ & kWarningMask));
    }
    TagResult Fail(FileError error) const { return Fail(ToTagResult(error)); }
    void Warn(TagResult bits) { result_ = static_cast<TagResult>(result_ | bits); }

    void SetProgress(std::uint32_t percent) {
        tag_.Progress = static_cast<std::uint8_t>(std::min<std::uint32_t>(percent, 100));
    }
    void AddDone(std::uint64_t bytes) {
        done_ += bytes;
        if (total_ > 0)
            SetProgress(static_cast<std::uint32_t>(10 + 90 * std::min(done_, total_) / total_));
    }

    // prepare.cpp: frames into the state their wishes ask for.
    TagResult Prepare();

    // layout.cpp: the new tag's size, CRC and padding, and its bytes.
    void Measure();
    void ChoosePadding(std::uint64_t sizeWithoutPadding);
    // The new tag at out's position.
    FileError WriteNewTag(TagFile& out);
    FileError WriteNewTag(TagByteWriter& writer);
    FileError WritePadding(TagByteWriter& writer);

    // save.cpp: the observer told, then the three ways the new tag reaches the file.
    TagResult WriteOut();
    TagResult TellObserver(bool& told);
    FileError WriteInPlace(std::uint32_t newTagSize);
    FileError WriteThroughJournal(std::uint32_t newTagSize, bool withAudio);
    FileError WriteChangedBytes(std::uint32_t newTagSize);
    FileError WriteReplacement(std::uint32_t newTagSize);
    [[nodiscard]] std::int64_t BytesBehindTag() const;
    FileError StartWriting(std::uint64_t copied);
    FileError CopyBehindTag(TagFile& out);

    Tid3v2tag& tag_;
    TFrameIndex& frames_;
    TagFile& file_;
    const SaveSite& site_;
    std::uint32_t tagOffset_;
    // The file as the save found it: whatever changes it meanwhile is another
    // program's, and the save gives way (kChangedDuringSave).
    FileIdentity found_;
    std::uint8_t version_ = 0; // 3 or 4, once WriteTag has checked it
    TagResult result_ = 0;
    std::int64_t fileLength_ = 0;
    std::uint32_t oldTagSize_ = 0;
    std::uint64_t newTagSize_ = 0;
    std::uint32_t crc_ = 0xFFFFFFFF;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    FileIdentity written_;
    RegionObserver* observer_ = nullptr;
    // The new tag's bytes once rendered for the observer, or given whole: what is
    // written is then exactly what the observer was shown.
    std::vector<std::uint8_t> region_;
    bool regionGiven_ = false;
};

} // namespace cadmira::id3v2
