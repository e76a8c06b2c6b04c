#include "id3v2/tag.h"

#include "id3v2/load.h"
#include "id3v2/save/save.h"
#include "id3v2/text_codec.h"
#include "id3v2/zlib_buffers.h"

#include <algorithm>
#include <new>

namespace cadmira::id3v2 {
namespace {

// A text needs no more than this of a compressed frame to be read; a frame that
// inflates to more (a hostile one can reach 256 MiB) is read from its start.
constexpr std::uint32_t kMaxTextInflation = 1024 * 1024;
// Frames whose text is read stay inflated in memory, up to this much per tag.
constexpr std::uint64_t kMaxInflatedPerTag = 16 * 1024 * 1024;

std::uint32_t FindFrame(const TFrameIndex& frames, std::string_view id) {
    for (std::uint32_t i = 1; i <= frames.Count(); ++i) {
        const auto& stored = frames.Record(i).ID;
        if (std::string_view(stored.data(), stored.size()) == id)
            return i;
    }
    return 0;
}

void WriteLatin1Text(TFrameRecord& frame, std::string_view text) {
    frame.DataFlags[1] = 0;
    // A data length left from the old contents would be written as it stands;
    // zero makes saving measure the new text.
    frame.DataLength = 0;
    frame.Data.clear();
    frame.Data.reserve(text.size() + 1);
    frame.Data.push_back(0x00); // ISO-8859-1, no terminator
    frame.Data.insert(frame.Data.end(), text.begin(), text.end());
}

} // namespace

TagResult Tid3v2tag::LoadFromFile(const std::string& fileName, std::int64_t startOffset) {
    inflatedByText_ = 0;
    return LoadTag(*this, fileName, startOffset);
}

TagResult Tid3v2tag::LoadFromMemory(std::span<const std::uint8_t> bytes, std::int64_t startOffset) {
    inflatedByText_ = 0;
    return LoadTag(*this, bytes, startOffset);
}

TagResult Tid3v2tag::SaveToFile(const std::string& fileName, std::uint8_t version,
                                std::uint8_t revision, std::int64_t tagOffset) {
    return SaveTag(*this, fileName, version, revision, tagOffset);
}

bool IsTextFrameId(std::string_view id) {
    if (id.size() != 4 || id[0] != 'T')
        return false;
    // The user-defined text frame has a different layout, in any spelling.
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return !(upper(id[1]) == 'X' && upper(id[2]) == 'X' && upper(id[3]) == 'X');
}

TextResult Tid3v2tag::TextFrameBody(std::string_view id, std::vector<std::uint8_t>& partial,
                                    std::span<const std::uint8_t>& body) {
    if (!IsTextFrameId(id))
        return kTextNotTextFrame;
    const std::uint32_t i = FindFrame(Frames, id);
    if (i == 0)
        return kTextNoFrame;
    // Both calls do nothing unless the data is in that state; the frame keeps
    // its wishes, so saving restores them.
    Frames.RemoveUnsync(i);
    if (Frames.Encryption(i) || Frames.IsEncrypted(i))
        return kTextEncrypted;
    if (Frames.IsCompressed(i)) {
        // Only as much is inflated as a text can need. A frame that inflates
        // within that, while the tag holds little inflated yet, stays inflated
        // (it keeps its wish, so a save compresses it again); any other is read
        // from its start and stays as loaded.
        const std::uint32_t declared = Frames.GetDataLength(i);
        const std::uint32_t limit =
            declared != 0 ? std::min(declared, kMaxTextInflation) : kMaxTextInflation;
        bool complete = false;
        try {
            partial = InflateStart(Frames.Data(i), 0, limit, complete);
        } catch (const EZLibError&) {
            return kTextMalformed;
        } catch (const std::bad_alloc&) {
            return kTextMalformed;
        }
        if (!complete && declared != 0 && declared <= kMaxTextInflation)
            return kTextMalformed; // more than it declares
        if (!complete || inflatedByText_ + partial.size() > kMaxInflatedPerTag) {
            if (partial.empty())
                return kTextEmpty;
            body = partial;
            return kTextOk;
        }
        Frames.Decompress(i);
        if (Frames.IsCompressed(i)) // the compressed data is corrupt: not text
            return kTextMalformed;
        inflatedByText_ += partial.size();
    }
    const auto& data = Frames.Data(i);
    if (data.empty())
        return kTextEmpty;
    body = data;
    return kTextOk;
}

TextResult Tid3v2tag::GetText(std::string_view id, std::string& text) {
    text.clear();
    std::vector<std::uint8_t> partial;
    std::span<const std::uint8_t> body;
    if (const TextResult found = TextFrameBody(id, partial, body); found != kTextOk)
        return found;
    return DecodeText(body, text);
}

TextResult Tid3v2tag::GetUnicodeText(std::string_view id, std::string& utf8) {
    utf8.clear();
    std::vector<std::uint8_t> partial;
    std::span<const std::uint8_t> body;
    if (const TextResult found = TextFrameBody(id, partial, body); found != kTextOk)
        return found;
    // Version 4 separates the values of a frame (several artists) by a terminator;
    // in version 3 what follows a terminator is not text.
    return DecodeTextUtf8(body, MajorVersion == 4, utf8);
}

TextResult Tid3v2tag::SetText(std::string_view id, std::string_view text) {
    if (!IsTextFrameId(id))
        return kTextNotTextFrame;
    std::uint32_t i = FindFrame(Frames, id);
    if (i != 0 && text.empty()) {
        Frames.Delete(i);
        return kTextDeleted;
    }
    if (text.empty())
        return kTextOk;
    if (i == 0) {
        i = Frames.Add(id);
        if (i == 0)
            return kTextNotTextFrame;
    }
    WriteLatin1Text(Frames.Record(i), text);
    return kTextOk;
}

} // namespace cadmira::id3v2
