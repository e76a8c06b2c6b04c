#pragma once
// One ID3v2 tag (major version 3 or 4) held in memory: header values, options
// that steer loading and saving, progress of the running operation, and the
// frame list. Loading and saving report through tag result codes
// (result_codes.h); nothing throws across this interface.
//
// Text is 8-bit, one character per byte, read as ISO-8859-1.

#include "id3v2/format.h"
#include "id3v2/frame_index.h"
#include "id3v2/result_codes.h"
#include "id3v2/tag_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cadmira::id3v2 {

class Tid3v2tag {
public:
    Tid3v2tag() = default;
    virtual ~Tid3v2tag() = default;
    Tid3v2tag(const Tid3v2tag&) = default;
    Tid3v2tag& operator=(const Tid3v2tag&) = default;
    Tid3v2tag(Tid3v2tag&&) = default;
    Tid3v2tag& operator=(Tid3v2tag&&) = default;

    // Reads the tag that starts at startOffset (only its low 32 bits count).
    TagResult LoadFromFile(const std::string& fileName, std::int64_t startOffset);
    // The same from bytes in memory, as if they were a file's; FileName is
    // cleared, so a save must name its file.
    TagResult LoadFromMemory(std::span<const std::uint8_t> bytes, std::int64_t startOffset);

    // Writes the tag in place at tagOffset. fileName "=" means FileName; version
    // and revision 255 mean MajorVersion and Revision; a negative tagOffset means
    // LoadOffset with "=", else 0. Refused (kErrorMalformed) while LastResult >= 256,
    // and (kErrorFileChanged) when fileName is FileName but names another file, or
    // one changed, since the load. With CrashSafeSave, a crash at any instant
    // leaves the old file or the new one (save/journal.h, save/replacement_file.h).
    TagResult SaveToFile(const std::string& fileName, std::uint8_t version, std::uint8_t revision,
                         std::int64_t tagOffset);

    // Text frames only: four characters, 'T' first, not TXXX. The text is always
    // assigned (empty on most failures). A compressed frame is inflated only as
    // far as a text needs (1 MiB) and stays inflated only within a budget per tag
    // (16 MiB), so reading texts never takes more memory than that.
    TextResult GetText(std::string_view id, std::string& text);
    // The same frame's text as it was written, as UTF-8: every script, and in a
    // version 4 tag every value of the frame. What does not decode is shown as
    // U+FFFD (kTextMalformed, the rest kept). Codes otherwise as GetText's.
    TextResult GetUnicodeText(std::string_view id, std::string& utf8);
    TextResult SetText(std::string_view id, std::string_view text);

    [[nodiscard]] bool Unsync() const { return (HeaderFlags & kHeaderUnsync) != 0; }
    void SetUnsync(bool on) { SetBit(HeaderFlags, kHeaderUnsync, on); }
    [[nodiscard]] bool ExtendedHeader() const { return (HeaderFlags & kHeaderExtended) != 0; }
    void SetExtendedHeader(bool on) { SetBit(HeaderFlags, kHeaderExtended, on); }
    [[nodiscard]] bool Experimental() const { return (HeaderFlags & kHeaderExperimental) != 0; }
    void SetExperimental(bool on) { SetBit(HeaderFlags, kHeaderExperimental, on); }
    [[nodiscard]] bool Footer() const { return (HeaderFlags & kHeaderFooter) != 0; }
    void SetFooter(bool on) { SetBit(HeaderFlags, kHeaderFooter, on); }
    [[nodiscard]] bool IsUpdate() const { return (ExtFlags & kExtUpdate) != 0; }
    void SetIsUpdate(bool on) { SetBit(ExtFlags, kExtUpdate, on); }
    [[nodiscard]] bool CrcPresent() const { return (ExtFlags & kExtCrc) != 0; }
    void SetCrcPresent(bool on) { SetBit(ExtFlags, kExtCrc, on); }
    [[nodiscard]] bool HasRestrictions() const { return (ExtFlags & kExtRestrictions) != 0; }
    void SetHasRestrictions(bool on) { SetBit(ExtFlags, kExtRestrictions, on); }

    // Header values.
    std::uint8_t MajorVersion = 3;
    std::uint8_t Revision = 0;
    std::uint32_t TagSize = 0;     // bytes after the 10-byte header, as last loaded
    std::uint8_t HeaderFlags = 0;  // see the flag properties
    std::uint8_t ExtFlags = 0;     // version 4 layout for both versions
    std::uint32_t PaddingSize = 0; // padding after the last frame
    std::uint32_t ExtHeaderSize = 0;
    std::uint32_t Crc32 = 0;
    std::uint8_t Restrictions = 0;

    // Outcome and progress.
    TagResult LastResult = 0;      // last load that reached the body, or last completed save
    std::string FileName;          // file of the last load inside the file / last good save
    FileIdentity FileNameIdentity; // FileName's file as that load found it or that save left it
    std::uint32_t LoadOffset = 0;  // offset of the tag last recognised or written
    std::uint8_t Progress = 0;     // percent of the running load or save
    std::string ProgressText;

    TFrameIndex Frames;

    // Options.
    bool AcceptRevision = true;        // load: nonzero revision is a warning, not an error
    bool DropUnsupportedFlags = false; // save: drop impossible flag wishes with a warning
    bool NormalizeFrames = true;       // save: delete empty frames; compression implies a length
    std::uint8_t CompressionLevel = 2; // save: zlib level index 0..3
    std::uint8_t PaddingMode = 1;      // save: 0 keep PaddingSize, 2 always round, else reuse space
    std::uint32_t PaddingBlock = 4096; // save: file length rounding unit
    std::uint32_t PaddingLimit = 4096; // save: >= PaddingBlock re-rounds a tag that fits
    bool FlushOnSave = true;           // save: success only once the data is on the disk
    // save: old file or new one after a crash at any instant; off, the tag is
    // rewritten in place and the audio moved in place, needing no room beside the
    // file but leaving a mix of both after a crash part-way.
    bool CrashSafeSave = true;

private:
    // Finds a text frame and gives its data, inflated if it is compressed (into
    // `partial` when it does not stay inflated). kTextOk means body is not empty.
    TextResult TextFrameBody(std::string_view id, std::vector<std::uint8_t>& partial,
                             std::span<const std::uint8_t>& body);

    // Bytes that GetText inflated and left in frames since the last load.
    std::uint64_t inflatedByText_ = 0;

    static void SetBit(std::uint8_t& byte, std::uint8_t bit, bool on) {
        byte = static_cast<std::uint8_t>(on ? (byte | bit) : (byte & ~bit));
    }
};

// True for a four-character identifier starting with 'T' that is not TXXX.
[[nodiscard]] bool IsTextFrameId(std::string_view id);

} // namespace cadmira::id3v2
