#include "history/plausible_change.h"

#include "id3v2/tag.h"

#include <string_view>
#include <vector>

namespace cadmira::history {

namespace {

// The largest TBPM text a save writes.
constexpr std::size_t kLongestNewTbpm = 32;

bool Loads(id3v2::Tid3v2tag& tag, std::span<const std::uint8_t> region) {
    return id3v2::Succeeded(tag.LoadFromMemory(region, 0));
}

bool IsTbpm(const id3v2::TFrameIndex& frames, std::uint32_t i) {
    return frames.GetID(i) == "TBPM";
}

// The frames a save keeps as they are: all but TBPM frames and empty frames.
std::vector<std::uint32_t> Kept(const id3v2::TFrameIndex& frames) {
    std::vector<std::uint32_t> kept;
    for (std::uint32_t i = 1; i <= frames.Count(); ++i)
        if (!IsTbpm(frames, i) && frames.DataSize(i) > 0)
            kept.push_back(i);
    return kept;
}

// The same frame, compared as stored, or as plain data where a save may have
// compressed or unsynchronised it anew (never inflated beyond the other's size).
bool SameFrame(id3v2::TFrameIndex& a, std::uint32_t i, id3v2::TFrameIndex& b, std::uint32_t k) {
    if (a.GetID(i) != b.GetID(k))
        return false;
    if (a.Data(i) == b.Data(k))
        return true;
    auto plain = [](id3v2::TFrameIndex& f, std::uint32_t n, std::size_t size) {
        if (f.IsEncrypted(n))
            return false;
        if (f.IsUnsynchronised(n) && f.RemoveUnsync(n) != id3v2::kTransformOk)
            return false;
        if (f.IsCompressed(n)) {
            if (f.GetDataLength(n) != size)
                return false;
            if (f.Decompress(n) != id3v2::kTransformOk)
                return false;
        }
        return true;
    };
    const bool aCoded = a.IsCompressed(i) || a.IsUnsynchronised(i);
    const bool bCoded = b.IsCompressed(k) || b.IsUnsynchronised(k);
    if (aCoded == bCoded && a.IsCompressed(i) == b.IsCompressed(k))
        return false; // stored the same way, yet different
    // The plain side's size bounds what the coded side may inflate to.
    if (aCoded && !bCoded)
        return plain(a, i, b.DataSize(k)) && a.Data(i) == b.Data(k);
    if (bCoded && !aCoded)
        return plain(b, k, a.DataSize(i)) && a.Data(i) == b.Data(k);
    return false;
}

} // namespace

std::optional<std::string> WhyNotASave(std::span<const std::uint8_t> after,
                                       std::span<const std::uint8_t> before) {
    id3v2::Tid3v2tag now;
    if (!Loads(now, after))
        return "the tag that save wrote does not read as a tag";
    if (const auto text = TbpmOf(after); text && text->size() > kLongestNewTbpm)
        return "the TBPM that save wrote is longer than a save writes";
    std::vector<std::uint32_t> nowKept = Kept(now.Frames);
    if (before.empty()) {
        // A file without a tag was given one with its TBPM alone.
        if (!nowKept.empty())
            return "the history says the file had no tag, but the tag holds more than a BPM";
        return std::nullopt;
    }
    id3v2::Tid3v2tag was;
    if (!Loads(was, before))
        return "the history's old tag does not read as a tag";
    if (was.MajorVersion != now.MajorVersion)
        return "the history's old tag is of another ID3v2 version";
    for (std::uint32_t i = 1; i <= was.Frames.Count(); ++i)
        if (IsTbpm(was.Frames, i) && was.Frames.DataSize(i) > kLargestOldTbpm)
            return "the history's old TBPM is larger than a tempo (" +
                   std::to_string(was.Frames.DataSize(i)) + " bytes)";
    const std::vector<std::uint32_t> wasKept = Kept(was.Frames);
    if (wasKept.size() != nowKept.size())
        return "the history's old tag has other frames than the file's";
    for (std::size_t j = 0; j < wasKept.size(); ++j)
        if (!SameFrame(was.Frames, wasKept[j], now.Frames, nowKept[j]))
            return "the history's old tag differs from the file's in its " +
                   was.Frames.GetID(wasKept[j]) + " frame";
    return std::nullopt;
}

std::optional<std::string> TbpmOf(std::span<const std::uint8_t> region) {
    if (region.empty())
        return std::nullopt;
    id3v2::Tid3v2tag tag;
    if (!Loads(tag, region))
        return std::nullopt;
    std::string text;
    if (tag.GetText("TBPM", text) == id3v2::kTextNoFrame)
        return std::nullopt;
    return text;
}

} // namespace cadmira::history
