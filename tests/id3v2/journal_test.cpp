// A save's journal, and everything else a save leaves behind, serves only the
// save that made it, of the one file version it was made for, of the user who
// made it. Each test plays one way that another user of a shared folder, an
// unpacked archive or another program could turn them against the user.

#include "id3v2/save/journal_folder.h"
#include "id3v2/save/journal_record.h"
#include "id3v2/tag.h"
#include "private_state.h"
#include "support/cut_save.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;
using testing::Str;
using testing::Tag;
using testing::TextFrame;
using testing::operator+;
using testsupport::readBytes;
using testsupport::writeBytes;
namespace fs = std::filesystem;

Bytes Audio(std::size_t n) {
    return testing::StandInAudio(n);
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Another owner for what a test plants as another user: possible when the tests
// run as root; nullopt otherwise, and the entry stays the user's own.
std::optional<uid_t> OtherOwner() {
    if (::geteuid() != 0)
        return std::nullopt;
    return 65534; // nobody
}

void GiveAway(const fs::path& path) {
    if (const auto other = OtherOwner()) {
        ASSERT_EQ(::lchown(path.c_str(), *other, *other), 0) << path;
    }
}

// A journal as older versions kept it beside its file: ".cadmira-INODE.journal",
// a header naming the file's inode and its name in the folder, then the bytes
// to write at the offset. Nothing in a music folder is trusted, so whatever such
// a file says is never done.
Bytes LegacyJournal(std::uint64_t inode, std::int64_t sizeBefore, std::uint64_t offset,
                    const Bytes& payload, std::int64_t finalLength, const std::string& name,
                    std::uint64_t declaredLength) {
    Bytes out = Str("Cadmira journal1");
    auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(inode, 8);
    put(static_cast<std::uint64_t>(sizeBefore), 8);
    put(offset, 8);
    put(declaredLength, 8);
    put(static_cast<std::uint64_t>(finalLength), 8);
    put(crc32(0, payload.data(), static_cast<uInt>(payload.size())), 4);
    put(name.size(), 2);
    out.insert(out.end(), name.begin(), name.end());
    put(crc32(0, out.data(), static_cast<uInt>(out.size())), 4);
    out.resize(4096, 0);
    return out + payload;
}

Bytes LegacyJournal(std::uint64_t inode, std::int64_t sizeBefore, const Bytes& payload,
                    const std::string& name) {
    return LegacyJournal(inode, sizeBefore, 0, payload, sizeBefore, name, payload.size());
}

using Edit = std::function<void(Tid3v2tag&)>;

TagResult LoadEditSave(const std::string& path, const Edit& edit) {
    Tid3v2tag tag;
    tag.LoadFromFile(path, 0);
    edit(tag);
    return tag.SaveToFile(path, 255, 255, -1);
}

using testsupport::Cut;

// Runs the edit's save in a child cut short as planned; true when it was.
bool CutSave(const fs::path& path, Cut cut, const Bytes& finished, const Edit& edit) {
    return testsupport::RunCutShort(path, cut, finished,
                                    [&] { (void)LoadEditSave(path.string(), edit); });
}

// The file a whole save makes of these bytes (saved under another name).
Bytes Finished(const fs::path& scratch, const Bytes& original, const Edit& edit,
               bool hardLinked = false) {
    writeBytes(scratch, original);
    const fs::path link = scratch.string() + ".link";
    if (hardLinked)
        fs::create_hard_link(scratch, link);
    EXPECT_TRUE(Succeeded(LoadEditSave(scratch.string(), edit)));
    const Bytes saved = readBytes(scratch);
    fs::remove(scratch);
    fs::remove(link);
    return saved;
}

void SetBpm(Tid3v2tag& tag, const char* bpm) {
    tag.SetText("TBPM", bpm);
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(music_); }
    fs::path Write(const Bytes& bytes, const fs::path& name) {
        const fs::path path = music_ / name;
        writeBytes(path, bytes);
        return path;
    }
    // A file this program saved before: its tag has room, and its length is a
    // multiple of the padding block, so a new TBPM fits and goes through the journal.
    static Bytes Padded() {
        static const Bytes padded = [] {
            testsupport::TempDir scratch;
            return Finished(scratch / "once.mp3", Tight(), [](Tid3v2tag& t) { SetBpm(t, "100"); });
        }();
        return padded;
    }
    // A file whose tag outgrows its space: a new file, or a journal with two names.
    static Bytes Tight() {
        return Tag(3, TextFrame(3, "TBPM", "100") + TextFrame(3, "TIT2", "title")) + Audio(30'000);
    }
    static void Grow(Tid3v2tag& tag) { tag.SetText("TIT3", std::string(9000, 'g')); }

    testsupport::TempDir dir_;
    fs::path music_ = dir_ / "music";
    testing::PrivateStateFolder state_;
};

// A shared, group-writable music folder, or one unpacked from an archive: journal
// files there, in the form older versions kept them, are never applied, removed
// or opened for writing, whatever they name, and the files they name keep every
// byte, including the user's own private file and a file outside the folder.
TEST_F(JournalTest, PlantedJournalsInTheMusicFolderAreNeverApplied) {
    const fs::path song = Write(Padded(), "song.mp3");
    const fs::path truncated = Write(Padded(), "second.mp3");
    const fs::path overflowing = Write(Padded(), "third.mp3");
    const fs::path secret = Write(Str("the user's own notes"), "secret.txt");
    ::chmod(secret.c_str(), 0600);
    const fs::path outside = dir_ / "outside.txt";
    writeBytes(outside, Str("a file outside the music folder"));
    const Bytes attack = Str("written by someone else");

    // Another user writes journal bytes into a group-writable file of the user's
    // and links it under the journal name of the user's song.
    const fs::path notes = Write(
        LegacyJournal(StatOf(song).st_ino, fs::file_size(song), attack, "song.mp3"), "notes.txt");
    ::chmod(notes.c_str(), 0660);
    fs::create_hard_link(notes,
                         music_ / (".cadmira-" + std::to_string(StatOf(song).st_ino) + ".journal"));
    // Journals from an archive: one for the private file, one whose name leaves
    // the folder, one that would empty the second song, one whose offset and
    // length overflow a signed sum.
    struct Planted {
        fs::path target;
        Bytes bytes;
    };
    const Planted planted[] = {
        {secret, LegacyJournal(StatOf(secret).st_ino, fs::file_size(secret), attack, "secret.txt")},
        {outside,
         LegacyJournal(StatOf(outside).st_ino, fs::file_size(outside), attack, "../outside.txt")},
        {truncated, LegacyJournal(StatOf(truncated).st_ino, fs::file_size(truncated), 0, {}, 0,
                                  "second.mp3", 0)},
        {overflowing, LegacyJournal(StatOf(overflowing).st_ino, fs::file_size(overflowing),
                                    0x7FFFFFFFFFFFFF00ull, Bytes(0x100, 0xAA),
                                    fs::file_size(overflowing), "third.mp3", 0x100)},
    };
    std::vector<std::pair<fs::path, Bytes>> plantedFiles = {{notes, readBytes(notes)}};
    for (const Planted& p : planted) {
        const fs::path name =
            music_ / (".cadmira-" + std::to_string(StatOf(p.target).st_ino) + ".journal");
        writeBytes(name, p.bytes);
        ::chmod(name.c_str(), 0600);
        plantedFiles.emplace_back(name, p.bytes);
    }
    const Bytes secretBefore = readBytes(secret);
    const Bytes outsideBefore = readBytes(outside);

    // A plain read of each song, then a save of each.
    for (const fs::path& mp3 : {song, truncated, overflowing}) {
        SCOPED_TRACE(mp3.filename().string());
        Tid3v2tag tag;
        EXPECT_EQ(tag.LoadFromFile(mp3.string(), 0), kResultOk);
        EXPECT_EQ(readBytes(mp3), Padded());
        SetBpm(tag, "128");
        EXPECT_EQ(tag.SaveToFile(mp3.string(), 255, 255, -1), kResultOk);
        Tid3v2tag reread;
        ASSERT_EQ(reread.LoadFromFile(mp3.string(), 0), kResultOk);
        std::string bpm;
        reread.GetText("TBPM", bpm);
        EXPECT_EQ(bpm, "128");
        const Bytes after = readBytes(mp3);
        EXPECT_TRUE(std::equal(after.end() - 30'000, after.end(), Audio(30'000).begin()));
    }
    EXPECT_EQ(readBytes(secret), secretBefore);
    EXPECT_EQ(readBytes(outside), outsideBefore);
    for (const auto& [path, bytes] : plantedFiles)
        EXPECT_EQ(readBytes(path), bytes) << path;
    EXPECT_EQ(fs::hard_link_count(notes), 2u);
}

// A journal of this user's that describes no save (a forged one, or a bit
// flipped in its header) is set aside, unapplied; the file keeps every byte, the
// load says so, and saves go on.
TEST_F(JournalTest, JournalsThatDescribeNoSaveAreSetAsideUnapplied) {
    const fs::path song = Write(Padded(), "song.mp3");
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(song));
    struct Case {
        const char* name;
        JournalHeader header;
        Bytes payload;
    };
    JournalHeader overflow;
    overflow.sizeBefore = size;
    overflow.offset = 0x7FFFFFFFFFFFFF00;
    overflow.newLength = 0x100;
    overflow.oldPrefixLength = 0x100;
    overflow.sharedFrom = 0x100;
    overflow.finalLength = size;
    // Old bytes that are not the file's, nothing new, and a final length of 0:
    // the shape of a save that empties the file from offset 0.
    JournalHeader empties;
    empties.sizeBefore = size;
    empties.oldPrefixLength = size;
    empties.finalLength = 0;
    const Case cases[] = {
        {"offset and length overflow a signed sum", overflow, Bytes(0x200, 0xAA)},
        {"old bytes not the file's, final length 0", empties,
         Bytes(static_cast<std::size_t>(size), 0x55)},
    };
    UniqueFd folder;
    ASSERT_EQ(OpenJournalFolder(true, folder), FileError::kNone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileIdentity file;
        ASSERT_EQ(IdentifyPath(song.string(), file), FileError::kNone);
        JournalHeader h = c.header;
        h.fileSystem = file.fileSystem;
        h.inode = file.inode;
        h.payloadCrc = crc32(0, c.payload.data(), static_cast<uInt>(c.payload.size()));
        Bytes journal = EncodeJournalHeader(h);
        journal.resize(kJournalPayloadStart, 0);
        const fs::path name = state_.Journals() / JournalName(file.fileSystem, file.inode);
        writeBytes(name, journal + c.payload);
        ::chmod(name.c_str(), 0600);

        Tid3v2tag tag;
        EXPECT_EQ(tag.LoadFromFile(song.string(), 0), kWarnJournalSetAside);
        EXPECT_EQ(readBytes(song), Padded());
        EXPECT_TRUE(state_.Names(".journal").empty());
        EXPECT_EQ(state_.Names(".kept").size(), 1u);
        SetBpm(tag, "128");
        EXPECT_EQ(tag.SaveToFile(song.string(), 255, 255, -1), kResultOk);
        for (const std::string& kept : state_.Names(".kept"))
            fs::remove(state_.Journals() / kept);
        writeBytes(song, Padded());
    }
}

// A file with a second name in another folder: whichever name opens it next
// finds the journal of a save through the other, so a save cut short is put
// back before anything else, and a later save through the other name is never
// undone.
TEST_F(JournalTest, EveryNameOfAFileFindsItsJournal) {
    fs::create_directory(dir_ / "elsewhere");
    const fs::path first = music_ / "song.mp3";
    const fs::path second = dir_ / "elsewhere" / "same song.mp3";
    auto reset = [&](const Bytes& bytes) {
        fs::remove(first);
        fs::remove(second);
        writeBytes(first, bytes);
        fs::create_hard_link(first, second);
    };

    // Cut halfway through rewriting the audio, then renamed: the next read
    // through the other name puts the old bytes back.
    const Bytes grown = Finished(dir_ / "scratch.mp3", Tight(), Grow, true);
    reset(Tight());
    ASSERT_TRUE(CutSave(first, Cut::kHalfWritten, grown, Grow));
    ASSERT_NE(readBytes(first), Tight());
    fs::rename(first, music_ / "renamed.mp3");
    Tid3v2tag tag;
    EXPECT_EQ(tag.LoadFromFile(second.string(), 0), kResultOk);
    EXPECT_EQ(readBytes(second), Tight());
    EXPECT_EQ(readBytes(music_ / "renamed.mp3"), Tight());
    EXPECT_TRUE(state_.Names(".journal").empty());
    fs::rename(music_ / "renamed.mp3", first);

    // Cut before writing; a save through the other name then succeeds, and
    // reading the first name later leaves it as that save made it.
    reset(Padded());
    ASSERT_TRUE(CutSave(first, Cut::kBeforeWrite, {}, [](Tid3v2tag& t) { SetBpm(t, "90"); }));
    ASSERT_EQ(LoadEditSave(second.string(), [](Tid3v2tag& t) { SetBpm(t, "140"); }), kResultOk);
    const Bytes saved = readBytes(second);
    Tid3v2tag later;
    EXPECT_EQ(later.LoadFromFile(first.string(), 0), kResultOk);
    std::string bpm;
    later.GetText("TBPM", bpm);
    EXPECT_EQ(bpm, "140");
    EXPECT_EQ(readBytes(first), saved);
}

// A umask that takes the owner's bits away makes no difference: the journal is
// 0600 and its folder 0700, so the next open still takes the journal for one.
TEST_F(JournalTest, AStrictUmaskStillMakesAJournalTheNextOpenUses) {
    const fs::path song = Write(Padded(), "song.mp3");
    const mode_t before = ::umask(0377);
    const bool cut = CutSave(song, Cut::kBeforeWrite, {}, [](Tid3v2tag& t) { SetBpm(t, "128"); });
    ::umask(before);
    ASSERT_TRUE(cut);
    ASSERT_EQ(state_.Names(".journal").size(), 1u);
    EXPECT_EQ(StatOf(state_.Journals() / state_.Names(".journal")[0]).st_mode & 07777, 0600u);
    EXPECT_EQ(StatOf(state_.Journals()).st_mode & 07777, 0700u);
    Tid3v2tag tag;
    EXPECT_EQ(tag.LoadFromFile(song.string(), 0), kResultOk);
    EXPECT_TRUE(state_.Names(".journal").empty());
    EXPECT_EQ(readBytes(song), Padded());
}

// After a save was cut short, another program changed the file (an edit of the
// same length, or another song copied into the same inode): the journal no
// longer matches, so it is set aside unapplied, and the change stays.
TEST_F(JournalTest, AJournalThatNoLongerMatchesItsFileIsSetAside) {
    const fs::path song = music_ / "song.mp3";
    struct Case {
        const char* name;
        std::function<Bytes()> change; // returns the file as the other program left it
    };
    const Case cases[] = {
        {"its BPM edited in place",
         [&] {
             // The journal holds only the bytes the save changes: "100" to "128".
             Bytes edited = readBytes(song);
             const Bytes bpm = B({0, '1', '0', '0'});
             auto at = std::search(edited.begin(), edited.end(), bpm.begin(), bpm.end());
             std::copy_n("\x00"
                         "140",
                         4, at);
             const int fd = ::open(song.c_str(), O_WRONLY);
             EXPECT_EQ(::pwrite(fd, edited.data(), edited.size(), 0),
                       static_cast<ssize_t>(edited.size()));
             ::close(fd);
             return edited;
         }},
        {"another song in the same inode",
         [&] {
             Bytes other =
                 Tag(3, TextFrame(3, "TIT2", "another") + Bytes(420, 0)) + Bytes(30'000, 7);
             other.resize(Padded().size(), 7);
             const int fd = ::open(song.c_str(), O_WRONLY | O_TRUNC);
             EXPECT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
             ::close(fd);
             return other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(song);
        writeBytes(song, Padded());
        ASSERT_TRUE(CutSave(song, Cut::kBeforeWrite, {}, [](Tid3v2tag& t) { SetBpm(t, "128"); }));
        ASSERT_EQ(state_.Names(".journal").size(), 1u);
        const Bytes changed = c.change();
        Tid3v2tag tag;
        EXPECT_EQ(tag.LoadFromFile(song.string(), 0) & kWarnJournalSetAside, kWarnJournalSetAside);
        EXPECT_EQ(readBytes(song), changed);
        EXPECT_TRUE(state_.Names(".journal").empty());
        EXPECT_EQ(state_.Names(".kept").size(), 1u);
        Tid3v2tag again;
        EXPECT_EQ(again.LoadFromFile(song.string(), 0) & kWarnJournalSetAside, 0);
        EXPECT_EQ(readBytes(song), changed);
        for (const std::string& kept : state_.Names(".kept"))
            fs::remove(state_.Journals() / kept);
    }
}

// Another program writes to the file while it is saved (a download still
// running appends to it): the save is not reported as done, and the file keeps
// every byte that program wrote, the old ones around them.
struct Appender {
    FileStep step;
    bool onTheFile; // only a step on the file itself (not its journal or new version)
    fs::path path;
    ino_t inode = 0;
    bool done = false;
} appender;

void AppendHere(FileStep step, int fd, std::int64_t, std::span<const std::uint8_t>, std::int64_t) {
    struct stat st {};
    if (appender.done || step != appender.step ||
        (appender.onTheFile && (::fstat(fd, &st) != 0 || st.st_ino != appender.inode)))
        return;
    appender.done = true;
    const int out = ::open(appender.path.c_str(), O_WRONLY | O_APPEND);
    const Bytes more = Str("more bytes of a download");
    EXPECT_EQ(::write(out, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(out);
}

TEST_F(JournalTest, AFileChangedDuringTheSaveKeepsWhatTheOtherProgramWrote) {
    struct Case {
        const char* name;
        Bytes original;
        Edit edit;
        bool hardLinked;
        FileStep step;
        bool onTheFile;
    };
    const Case cases[] = {
        {"new version, before the rename", Tight(), Grow, false, FileStep::kRename, false},
        {"journal, tag fits, before writing", Padded(), [](Tid3v2tag& t) { SetBpm(t, "128"); },
         false, FileStep::kSyncFolder, false},
        {"journal, tag fits, while writing", Padded(), [](Tid3v2tag& t) { SetBpm(t, "128"); },
         false, FileStep::kCopy, true},
        {"journal, two names, before writing", Tight(), Grow, true, FileStep::kSyncFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(music_))
            fs::remove(entry.path());
        const fs::path song = Write(c.original, "song.mp3");
        if (c.hardLinked)
            fs::create_hard_link(song, music_ / "second name.mp3");
        appender = {c.step, c.onTheFile, song, StatOf(song).st_ino, false};
        SetFileStepHook(&AppendHere);
        const TagResult result = LoadEditSave(song.string(), c.edit);
        SetFileStepHook(nullptr);
        EXPECT_TRUE(appender.done);
        EXPECT_EQ(result, kErrorChangedDuringSave);
        EXPECT_EQ(readBytes(song), c.original + Str("more bytes of a download"));
        EXPECT_TRUE(state_.Names(".journal").empty());
        for (const auto& entry : fs::directory_iterator(music_))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".cadmira-"));
    }
}

// What others put in the folder under names like a save's own is theirs: a
// folder named like a journal or a new version, another user's file, the user's
// own file of another kind, a link to a file elsewhere. None of it is removed,
// followed or opened, and saves go on. A save's own leftover goes with the next
// read of its file.
TEST_F(JournalTest, OnlyASavesOwnLeftoverIsRemovedAndOnlyByItsFile) {
    const fs::path fits = Write(Padded(), "fits.mp3");
    const fs::path grows = Write(Tight(), "grows.mp3");
    const fs::path target = dir_ / "target.txt";
    writeBytes(target, Str("a file a link leads to"));
    auto ownName = [](const fs::path& file, const char* suffix) {
        FileIdentity identity;
        EXPECT_EQ(IdentifyPath(file.string(), identity), FileError::kNone);
        return ".cadmira-" + std::to_string(identity.fileSystem) + '-' +
               std::to_string(identity.inode) + suffix;
    };
    const fs::path folders[] = {
        music_ / (".cadmira-" + std::to_string(StatOf(fits).st_ino) + ".journal"),
        music_ / (".cadmira-" + std::to_string(StatOf(grows).st_ino) + ".new"),
        music_ / ownName(grows, ".new"),
    };
    for (const fs::path& folder : folders) {
        fs::create_directory(folder);
        GiveAway(folder);
    }
    const fs::path othersFile = Write(Str("another user's"), ".cadmira-123.new");
    GiveAway(othersFile);
    const fs::path ownFile = Write(Str("the user's own notes"), ".cadmira-notes.new");
    const fs::path link = music_ / ".cadmira-777.new";
    fs::create_symlink(target, link);
    const fs::path linkAsOwnName = music_ / ownName(fits, ".new");
    fs::create_symlink(target, linkAsOwnName);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, target.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE), 0);

    EXPECT_EQ(LoadEditSave(fits.string(), [](Tid3v2tag& t) { SetBpm(t, "128"); }), kResultOk);
    EXPECT_EQ(LoadEditSave(grows.string(), Grow), kResultOk);
    Tid3v2tag reread;
    EXPECT_EQ(reread.LoadFromFile(grows.string(), 0), kResultOk);
    for (const fs::path& folder : folders)
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(readBytes(othersFile), Str("another user's"));
    EXPECT_EQ(readBytes(ownFile), Str("the user's own notes"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(linkAsOwnName));
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the link's target was opened";
    ::close(watch);
    EXPECT_EQ(readBytes(target), Str("a file a link leads to"));

    // A save killed before its new version took the file's place leaves that
    // version beside it; the next read of the file removes it.
    const fs::path third = Write(Tight(), "third.mp3");
    ASSERT_TRUE(CutSave(third, Cut::kBeforeRename, {}, Grow));
    const fs::path leftover = music_ / ownName(third, ".new");
    ASSERT_TRUE(fs::exists(leftover));
    Tid3v2tag load;
    EXPECT_EQ(load.LoadFromFile(third.string(), 0), kResultOk);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(readBytes(third), Tight());
}

// A device, a named pipe: a save or a load looks at what the name is before
// any open, and never opens it for writing.
TEST(JournalDevices, DevicesAndPipesAreNeverOpenedForWriting) {
    testsupport::TempDir dir;
    testing::PrivateStateFolder state;
    std::vector<fs::path> nodes;
    const fs::path pipe = dir / "pipe.mp3";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    nodes.push_back(pipe);
    const fs::path device = dir / "null.mp3";
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        nodes.push_back(device);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const fs::path& node : nodes) {
        SCOPED_TRACE(node.filename().string());
        ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE),
                  0);
        Tid3v2tag tag;
        SetBpm(tag, "120");
        EXPECT_EQ(tag.SaveToFile(node.string(), 255, 255, -1), kErrorFileOpen);
        EXPECT_EQ(tag.LoadFromFile(node.string(), 0), kErrorFileOpen);
        char events[4096];
        EXPECT_LE(::read(watch, events, sizeof events), 0) << "opened";
    }
    ::close(watch);
}

// The journal's header is bound to what a save can describe: any length or
// offset past the file layer's limit, or fields that do not fit together, and
// the header is no journal at all.
TEST(JournalRecord, OnlyHeadersThatDescribeASaveDecode) {
    JournalHeader fits;
    fits.sizeBefore = 5000;
    fits.offset = 0;
    fits.newLength = 300;
    fits.oldPrefixLength = 300;
    fits.sharedFrom = 300;
    fits.finalLength = 5000;
    JournalHeader grows = fits;
    grows.newLength = 6000;
    grows.sharedFrom = 1300; // the new tag; behind it the 4700 bytes of old audio
    grows.finalLength = 6000;
    struct Case {
        const char* name;
        std::function<void(JournalHeader&)> change;
        bool decodes;
    };
    const Case cases[] = {
        {"same length", [](JournalHeader&) {}, true},
        {"offset near 2^63", [](JournalHeader& h) { h.offset = 0x7FFFFFFFFFFFFF00; }, false},
        {"negative length", [](JournalHeader& h) { h.newLength = -1; }, false},
        {"length past 2 GiB", [](JournalHeader& h) { h.sizeBefore = 0x80000000; }, false},
        {"offset past the old end", [](JournalHeader& h) { h.offset = 5001; }, false},
        {"new bytes past the old end", [](JournalHeader& h) { h.offset = 4800; }, false},
        {"final length 0", [](JournalHeader& h) { h.finalLength = 0; }, false},
        {"old bytes fewer than new", [](JournalHeader& h) { h.oldPrefixLength = 10; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalHeader h = fits;
        c.change(h);
        Bytes page = EncodeJournalHeader(h);
        page.resize(kJournalPayloadStart, 0);
        EXPECT_EQ(DecodeJournalHeader(page).has_value(), c.decodes);
        EXPECT_TRUE(IsSealedJournalHeader(page));
    }
    Bytes page = EncodeJournalHeader(grows);
    page.resize(kJournalPayloadStart, 0);
    ASSERT_TRUE(DecodeJournalHeader(page));
    EXPECT_EQ(DecodeJournalHeader(page)->OldLength(), 5000);
    page[20] ^= 1; // a bit flipped: not sealed
    EXPECT_FALSE(IsSealedJournalHeader(page));
}

} // namespace
} // namespace cadmira::id3v2
