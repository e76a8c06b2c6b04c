#pragma once
// A save changes one stretch of its file: the tag region at the tag's offset
// (the old tag, or nothing when there was none) becomes the new tag, and every
// byte in front of it and behind it stays as it was. A save can tell an observer
// that change before the first byte is written, so that what it replaces can be
// kept (a history of saves, for undo); and a region kept that way can be written
// back through the same crash-safe routes as any save.

#include "id3v2/result_codes.h"
#include "id3v2/tag_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cadmira::id3v2 {

class Tid3v2tag;

// How much of what lies behind the region an observer is shown: the first audio bytes.
inline constexpr std::uint32_t kBytesBehindShown = 4096;
// A region larger than this is not shown (it would be held in memory twice).
inline constexpr std::uint32_t kLargestRegionShown = 16 * 1024 * 1024;

struct RegionChange {
    const TagFile* file = nullptr; // open and locked, as the save found it
    FileIdentity found;            // its identity then
    std::uint32_t offset = 0;      // where the region starts
    std::span<const std::uint8_t> before; // the region as it is (empty: no tag)
    std::span<const std::uint8_t> after;  // the region the save writes in its place
    std::span<const std::uint8_t> behind; // the first bytes behind the region, which stay
    std::int64_t lengthAfter = 0;         // the file's length once the region is written
    // False for a region over kLargestRegionShown: before and after are then empty.
    bool shown = true;
};

class RegionObserver {
public:
    virtual ~RegionObserver() = default;
    // Before the file changes; a save that writes nothing tells nothing. A result
    // other than kResultOk refuses the save and is its result: the file is untouched.
    virtual TagResult Changing(const RegionChange& change) = 0;
    // The file under the name now holds the new region (another file when a new
    // version replaced the old one).
    virtual void Changed(const FileIdentity& now) = 0;
    // The save failed after Changing: the file was left as it was (or, after a
    // failure of the device itself, with a journal the next open applies).
    virtual void NotChanged(TagResult why) = 0;
};

// Tid3v2tag::SaveToFile, telling the observer what changes.
TagResult SaveToFileObserved(Tid3v2tag& tag, const std::string& fileName, std::uint8_t version,
                             std::uint8_t revision, std::int64_t tagOffset,
                             RegionObserver& observer);

// Chooses the region written back, with the file open and locked.
class RegionRewriter : public RegionObserver {
public:
    // `found` holds the file, the region there now (before: at most the size asked
    // for, less where the file ends first) and the bytes behind it; `after` is empty.
    // Fills `region` with the bytes to write in its place (empty: the file loses its
    // tag), or refuses with a result other than kResultOk, which the rewrite returns.
    virtual TagResult Replacement(const RegionChange& found, std::vector<std::uint8_t>& region) = 0;
};

// Writes a region chosen by the rewriter in place of the `currentSize` bytes at
// `offset` of the file at `path`, by the routes of a save: checked and opened as a
// save opens its file (a save of it cut short dealt with first), through a journal
// when the length stays, else as a new version of the file (or through a journal
// when it cannot be replaced unseen); a crash at any instant leaves the old file
// or the new one. The rewriter is told the change as a save's observer is.
TagResult RewriteTagRegion(const std::string& path, std::uint32_t offset,
                           std::uint32_t currentSize, RegionRewriter& rewriter);

} // namespace cadmira::id3v2
