// A save shows its observer the one region it changes before touching the file, and
// a region given back is written by the save's own routes.

#include "id3v2/save/region_change.h"
#include "id3v2/tag.h"
#include "private_state.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;
using testing::Tag;
using testing::TextFrame;
using testing::operator+;
using testsupport::readBytes;
using testsupport::writeBytes;

Bytes Audio(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(0x80 + (i * 31) % 97);
    out[0] = 0xFF;
    out[1] = 0xFB;
    return out;
}

// Records what it is told; refuses when asked to.
class Recorder : public RegionObserver {
public:
    TagResult Changing(const RegionChange& change) override {
        ++changing;
        before.assign(change.before.begin(), change.before.end());
        after.assign(change.after.begin(), change.after.end());
        behind.assign(change.behind.begin(), change.behind.end());
        lengthAfter = change.lengthAfter;
        // What the file holds while the observer is told: nothing written yet.
        fileThen = readBytes(path);
        return refuse;
    }
    void Changed(const FileIdentity& now) override { changed = now; }
    void NotChanged(TagResult why) override { notChanged = why; }

    std::string path;
    TagResult refuse = kResultOk;
    int changing = 0;
    Bytes before, after, behind, fileThen;
    std::int64_t lengthAfter = 0;
    std::optional<FileIdentity> changed;
    std::optional<TagResult> notChanged;
};

class RegionChangeTest : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes) {
        const auto path = (dir_ / "song.mp3").string();
        writeBytes(path, bytes);
        return path;
    }
    static TagResult SaveBpm(const std::string& path, std::string_view bpm, Recorder& observer,
                             bool keepLength = true) {
        Tid3v2tag tag;
        const TagResult loaded = tag.LoadFromFile(path, 0);
        if (!Succeeded(loaded) && (loaded & kErrorMask) != kErrorNoTag)
            return loaded;
        tag.SetText("TBPM", bpm);
        if (keepLength)
            tag.PaddingLimit = 0;
        observer.path = path;
        return SaveToFileObserved(tag, path, 255, 255, -1, observer);
    }

    testing::PrivateStateFolder state_;
    testsupport::TempDir dir_;
};

// Whatever the way the save takes (in place, a new version, a file given its first
// tag), the file afterwards is the region shown as `after` followed by the bytes
// that followed `before`, and `before` is what the file held.
TEST_F(RegionChangeTest, TheObserverSeesTheOnlyBytesASaveChanges) {
    const Bytes audio = Audio(20000);
    struct Case {
        const char* name;
        Bytes tag;
        bool keepLength;
    };
    const Case cases[] = {
        {"padded, fits", Tag(3, TextFrame(3, "TIT2", "Song") + Bytes(300, 0)), true},
        {"no padding, grows", Tag(4, TextFrame(4, "TIT2", "Song")), true},
        {"padding re-rounded", Tag(3, TextFrame(3, "TBPM", "90") + Bytes(9000, 0)), false},
        {"no tag", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes original = c.tag + audio;
        const std::string path = Write(original);
        Recorder seen;
        ASSERT_EQ(SaveBpm(path, "128.00", seen, c.keepLength), kResultOk);
        ASSERT_EQ(seen.changing, 1);
        EXPECT_EQ(seen.fileThen, original);
        EXPECT_EQ(seen.before, c.tag);
        EXPECT_EQ(seen.behind, Bytes(audio.begin(), audio.begin() + kBytesBehindShown));
        const Bytes now = readBytes(path);
        EXPECT_EQ(now, seen.after + audio);
        EXPECT_EQ(seen.lengthAfter, static_cast<std::int64_t>(now.size()));
        ASSERT_TRUE(seen.changed);
        FileIdentity identity;
        ASSERT_EQ(IdentifyPath(path, identity), FileError::kNone);
        EXPECT_TRUE(identity.SameContents(*seen.changed));
        EXPECT_FALSE(seen.notChanged);
    }
}

TEST_F(RegionChangeTest, ASaveThatChangesNothingTellsNothingAndARefusalWritesNothing) {
    const Bytes original = Tag(3, TextFrame(3, "TBPM", "128.00") + Bytes(100, 0)) + Audio(5000);
    const std::string path = Write(original);
    Recorder quiet;
    ASSERT_EQ(SaveBpm(path, "128.00", quiet), kResultOk);
    EXPECT_EQ(quiet.changing, 0);
    EXPECT_FALSE(quiet.changed);
    EXPECT_EQ(readBytes(path), original);

    Recorder refusing;
    refusing.refuse = kErrorSaveLog;
    EXPECT_EQ(SaveBpm(path, "99", refusing), kErrorSaveLog);
    EXPECT_EQ(refusing.changing, 1);
    EXPECT_FALSE(refusing.changed);
    EXPECT_FALSE(refusing.notChanged);
    EXPECT_EQ(readBytes(path), original);
}

TEST_F(RegionChangeTest, AWriteThatFailsAfterTheObserverWasToldSaysSo) {
    const Bytes original = Tag(3, TextFrame(3, "TIT2", "Song")) + Audio(30000);
    const std::string path = Write(original);
    Recorder seen;
    InjectWriteFailureAfter(100);
    const TagResult result = SaveBpm(path, "128.00", seen);
    InjectWriteFailureAfter(-1);
    EXPECT_FALSE(Succeeded(result));
    EXPECT_EQ(seen.changing, 1);
    ASSERT_TRUE(seen.notChanged);
    EXPECT_EQ(*seen.notChanged, result);
    EXPECT_FALSE(seen.changed);
    EXPECT_EQ(readBytes(path), original);
}

// Gives a region back: the bytes it is handed, or a refusal.
class Restorer : public RegionRewriter {
public:
    TagResult Replacement(const RegionChange& found, std::vector<std::uint8_t>& region) override {
        current.assign(found.before.begin(), found.before.end());
        behind.assign(found.behind.begin(), found.behind.end());
        if (refuse != kResultOk)
            return refuse;
        region = give;
        return kResultOk;
    }
    TagResult Changing(const RegionChange& change) override {
        ++changing;
        told.assign(change.after.begin(), change.after.end());
        return kResultOk;
    }
    void Changed(const FileIdentity&) override { ++changed; }
    void NotChanged(TagResult) override {}

    Bytes give;
    TagResult refuse = kResultOk;
    Bytes current, behind, told;
    int changing = 0;
    int changed = 0;
};

// An earlier region written back: the same length, longer, shorter, none at all (the
// tag removed) and a tag given to a file that has none. The bytes behind never change.
TEST_F(RegionChangeTest, ARegionGivenBackReplacesExactlyTheRegionAskedFor) {
    const Bytes audio = Audio(50000);
    const Bytes now = Tag(3, TextFrame(3, "TBPM", "128.00") + Bytes(40, 0));
    struct Case {
        const char* name;
        Bytes current;
        Bytes give;
    };
    const Case cases[] = {
        {"same length", now, Tag(3, TextFrame(3, "TBPM", "99.000") + Bytes(40, 0))},
        {"longer", now, Tag(3, TextFrame(3, "TIT2", "Longer") + Bytes(4000, 0))},
        {"shorter", now, Tag(3, TextFrame(3, "TBPM", "1"))},
        {"removed", now, {}},
        {"given to a bare file", {}, now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.current + audio);
        Restorer back;
        back.give = c.give;
        ASSERT_EQ(RewriteTagRegion(path, 0, static_cast<std::uint32_t>(c.current.size()), back),
                  kResultOk);
        EXPECT_EQ(back.current, c.current);
        EXPECT_EQ(back.behind, Bytes(audio.begin(), audio.begin() + kBytesBehindShown));
        EXPECT_EQ(back.told, c.give);
        EXPECT_EQ(back.changed, 1);
        EXPECT_EQ(readBytes(path), c.give + audio);
    }
}

TEST_F(RegionChangeTest, ARefusedRewriteLeavesTheFileAsItIs) {
    const Bytes original = Tag(3, TextFrame(3, "TBPM", "128.00")) + Audio(3000);
    const std::string path = Write(original);
    Restorer back;
    back.give = Tag(3, TextFrame(3, "TBPM", "90"));
    back.refuse = kErrorFileChanged;
    EXPECT_EQ(RewriteTagRegion(path, 0, 1000, back), kErrorFileChanged);
    // The region asked for reaches past the tag: what is there is shown, up to its size.
    EXPECT_EQ(back.current, Bytes(original.begin(), original.begin() + 1000));
    EXPECT_EQ(back.changing, 0);
    EXPECT_EQ(readBytes(path), original);
    // Larger than the file: shown up to the file's end, nothing behind.
    EXPECT_EQ(RewriteTagRegion(path, 0, 1 << 20, back), kErrorFileChanged);
    EXPECT_EQ(back.current, original);
    EXPECT_TRUE(back.behind.empty());
}

} // namespace
} // namespace cadmira::id3v2
