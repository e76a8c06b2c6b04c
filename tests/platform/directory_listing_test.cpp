/*
 * Checks folder listing and the path helpers against real files in a temporary folder. File names
 * are bytes on disk and QString in the program, so names pass through decoding on the way in and
 * encoding on the way out, and both must agree for a listed file to be found again. The remaining
 * tests cover attributes and the ids that identify a folder whatever path leads to it.
 */
#include "platform/directory_listing.h"

#include "support/temp_dir.h"

#include <QStringList>

#include <fstream>
#include <gtest/gtest.h>

using namespace cadmira::platform;
using cadmira::testsupport::TempDir;

namespace {

void touch(const std::filesystem::path& path) {
    std::ofstream(path) << "x";
}

QString folderOf(const TempDir& dir) {
    return DecodeFileName(dir.path().native());
}

} // namespace

TEST(DirectoryListing, EveryEntryInCaseInsensitiveOrder) {
    TempDir dir;
    // Byte order would put C.txt before a.mp3. A.MP3 and a.mp3 are equal without case, and the
    // capital is expected first.
    for (const char* name : {"b.mp3", "A.MP3", ".hidden.mp3", "a.mp3", "C.txt"})
        touch(dir / name);
    // A folder with a file's extension is listed too; only `isDirectory` tells it apart.
    std::filesystem::create_directory(dir / "folder.mp3");

    const auto entries = ListDirectory(folderOf(dir));
    ASSERT_TRUE(entries);
    QStringList names;
    for (const DirectoryEntry& entry : *entries)
        names << entry.name;
    EXPECT_EQ(names,
              QStringList({".hidden.mp3", "A.MP3", "a.mp3", "b.mp3", "C.txt", "folder.mp3"}));
    EXPECT_TRUE(entries->back().isDirectory);
    EXPECT_FALSE(entries->front().isDirectory);
}

TEST(DirectoryListing, FoldersThatCannotBeListed) {
    TempDir dir;
    touch(dir / "file.mp3");
    // An empty path, a missing folder and a path to a file all give no list, which differs from
    // the empty list of an empty folder.
    EXPECT_FALSE(ListDirectory(QString()));
    EXPECT_FALSE(ListDirectory(folderOf(dir) + "/missing"));
    EXPECT_FALSE(ListDirectory(folderOf(dir) + "/file.mp3"));
}

TEST(DirectoryListing, NamesThatAreNotUtf8SurviveTheRoundTrip) {
    TempDir dir;
    // E9 and FF cannot stand here in UTF-8, and C3 lacks the second byte it announces.
    const std::string raw = "caf\xE9 \"x\" \xFF\xC3.mp3"; // Latin-1 bytes, a stray lead byte
    touch(dir.path() / raw);
    touch(dir / "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.mp3"); // valid UTF-8

    const auto entries = ListDirectory(folderOf(dir));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    for (const DirectoryEntry& entry : *entries) {
        // Finding the file by its listed name only works if encoding restores the exact bytes, so
        // a replacement character in the name would fail here.
        const QString path = JoinPath(folderOf(dir), entry.name);
        EXPECT_TRUE(ReadFileAttributes(path).exists) << path.toStdString();
    }
    EXPECT_EQ(EncodeFileName(DecodeFileName(raw)).toStdString(), raw);
    const QString valid = DecodeFileName("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.mp3");
    EXPECT_EQ(valid, QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.mp3"));
    // Valid names are ordinary text in both directions, with no special coding left in them.
    EXPECT_EQ(EncodeFileName(valid), valid.toUtf8());
}

TEST(DirectoryListing, PathsAndAttributes) {
    EXPECT_EQ(JoinPath("/music", "a.mp3"), "/music/a.mp3");
    // The root already ends in a slash, and no second one is added.
    EXPECT_EQ(JoinPath("/", "a.mp3"), "/a.mp3");
    EXPECT_EQ(FileNamePart("/music/x y.mp3"), "x y.mp3");

    TempDir dir;
    touch(dir / ".hidden");
    const auto hidden = ReadFileAttributes(folderOf(dir) + "/.hidden");
    EXPECT_TRUE(hidden.exists);
    EXPECT_TRUE(hidden.hidden);
    EXPECT_FALSE(ReadFileAttributes(folderOf(dir) + "/none").exists);
    // Leaves the owner's read bit alone, so nobody has a write bit.
    std::filesystem::permissions(dir / ".hidden", std::filesystem::perms::owner_read);
    EXPECT_TRUE(ReadFileAttributes(folderOf(dir) + "/.hidden").readOnly);
}

// A folder reached through a link is the same folder, however its path reads.
TEST(DirectoryListing, FileSystemIdsTellFoldersApart) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a");
    std::filesystem::create_directory(dir / "b");
    std::filesystem::create_directory_symlink(dir / "a", dir / "link to a");
    const QString folder = folderOf(dir);
    const auto a = ReadFileSystemId(folder + "/a");
    // Needed before the comparisons, since two failed reads would be equal as empty optionals.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(ReadFileSystemId(folder + "/link to a"), a);
    EXPECT_EQ(ReadFileSystemId(folder + "/b/../a"), a);
    // Both folders lie on the same file system, so an id made of the device alone would not tell
    // them apart.
    EXPECT_NE(ReadFileSystemId(folder + "/b"), a);
    EXPECT_FALSE(ReadFileSystemId(folder + "/none").has_value());
}
