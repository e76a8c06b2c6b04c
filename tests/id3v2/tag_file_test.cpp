/*
 * Exercises TagFile and GetFileAttributes on real files in a temporary directory, so the results
 * come from the file system itself. A TagFile test writes its file with the helpers, opens it and
 * checks the FileError of each step. The steps build on each other through the file's position,
 * its length and the writer lock, so their order matters.
 */
#include "id3v2/tag_file.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::id3v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TagFile, ReadsWritesCutsAndReportsShortReads) {
    testsupport::TempDir dir;
    const auto path = (dir / "f.bin").string();
    testsupport::writeBytes(path, {1, 2, 3, 4, 5});
    TagFile file;
    ASSERT_EQ(file.Open(path, OpenMode::kReadWrite), FileError::kNone);
    Bytes three(3);
    ASSERT_EQ(file.Read(three), FileError::kNone);
    EXPECT_EQ(three, (Bytes{1, 2, 3}));
    // Only 4 and 5 are left, so a read of three falls short. The position is still 3 afterwards,
    // and the write below therefore covers those two bytes and adds one more, which gives a size
    // of 6.
    EXPECT_EQ(file.Read(three), FileError::kShortRead);
    EXPECT_EQ(file.Position(), 3);
    ASSERT_EQ(file.Write(Bytes{9, 9, 9}), FileError::kNone);
    std::int64_t size = 0;
    ASSERT_EQ(file.Size(size), FileError::kNone);
    EXPECT_EQ(size, 6);
    ASSERT_EQ(file.Truncate(2), FileError::kNone);
    ASSERT_EQ(file.Flush(), FileError::kNone);
    file.Close();
    EXPECT_EQ(testsupport::readBytes(path), (Bytes{1, 2}));

    TagFile reader;
    EXPECT_EQ(reader.Open((dir / "missing").string(), OpenMode::kRead), FileError::kNotFound);
    // A directory exists but is no file to read, so it gives kOpen and not kNotFound. The same
    // object opens a real file right after two failures.
    EXPECT_EQ(reader.Open(dir.path().string(), OpenMode::kRead), FileError::kOpen);
    ASSERT_EQ(reader.Open(path, OpenMode::kRead), FileError::kNone);
    EXPECT_EQ(reader.Write(Bytes{1}), FileError::kWrite);
}

// Two saves of the same file never run at once; reading goes on meanwhile.
TEST(TagFile, OneWriterAtATime) {
    testsupport::TempDir dir;
    const auto path = (dir / "f.bin").string();
    testsupport::writeBytes(path, {1, 2, 3});
    TagFile first;
    ASSERT_EQ(first.Open(path, OpenMode::kReadWrite), FileError::kNone);
    TagFile second;
    EXPECT_EQ(second.Open(path, OpenMode::kReadWrite), FileError::kLocked);
    EXPECT_EQ(ToTagResult(FileError::kLocked), kErrorLocked);
    EXPECT_EQ(second.Open(path, OpenMode::kRead), FileError::kNone);
    first.Close();
    // The second object is still open for reading here. Opening it again for writing works once
    // Close on the first has released the lock.
    EXPECT_EQ(second.Open(path, OpenMode::kReadWrite), FileError::kNone);
}

// Positions are signed 32-bit: a file of 2 GiB is refused rather than misread.
TEST(TagFile, RefusesFilesOf2GiBOrMore) {
    testsupport::TempDir dir;
    const auto path = (dir / "big.bin").string();
    testsupport::writeBytes(path, {});
    ASSERT_EQ(::truncate(path.c_str(), kMaxFileSize + 1), 0); // sparse, no disk used
    TagFile file;
    EXPECT_EQ(file.Open(path, OpenMode::kRead), FileError::kTooLarge);
    ASSERT_EQ(::truncate(path.c_str(), kMaxFileSize - 1), 0);
    ASSERT_EQ(file.Open(path, OpenMode::kReadWrite), FileError::kNone);
    ASSERT_EQ(file.Seek(kMaxFileSize - 1), FileError::kNone);
    // One byte would still fit below the limit, but two would end at kMaxFileSize + 1.
    EXPECT_EQ(file.Write(Bytes{1, 2}), FileError::kTooLarge);
}

TEST(FileAttributes, ReadOnlyHiddenAndMissing) {
    testsupport::TempDir dir;
    const auto plain = (dir / "song.mp3").string();
    const auto hidden = (dir / ".song.mp3").string();
    const auto locked = (dir / "locked.mp3").string();
    for (const auto& p : {plain, hidden, locked})
        testsupport::writeBytes(p, {0});
    ::chmod(locked.c_str(), 0444);

    const FileAttributes a = GetFileAttributes(plain);
    EXPECT_TRUE(a.exists && !a.readOnly && !a.hidden && !a.system && !a.directory);
    // The leading dot of the name is what makes a file hidden.
    EXPECT_TRUE(GetFileAttributes(hidden).hidden);
    EXPECT_TRUE(GetFileAttributes(locked).readOnly); // even for root: no owner write bit
    EXPECT_FALSE(GetFileAttributes((dir / "none").string()).exists);
    EXPECT_TRUE(GetFileAttributes(dir.path().string()).directory);
}

} // namespace
} // namespace cadmira::id3v2
