/*
 * Saves measured tempo texts into MP3 files and checks what ends up on disk. A test writes files
 * with handmade ID3v2 tags into the fixture's folder, scans it so the rows exist, fills the Bpm
 * cells and runs the save job to its end. Results are then read from three places: the tags, the
 * raw bytes of the files, and the boxes the view collected. The files must be in place before the
 * scan, and bytes meant for comparison have to be taken before the save.
 */
#include "job_fixture.h"

#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"

using namespace cadmira;
using namespace cadmira::jobs;
using cadmira::jobs::testing::JobFixture;

namespace {

// Writes a ten-byte frame header (id, size, two flag bytes), then the encoding byte and the text.
// The size counts the encoding byte too, so "99" has size 3. `id` must have at least four
// characters, as exactly four are copied.
void appendFrame(std::string& out, const char* id, const std::string& text) {
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    out.append(id, 4);
    // Plain 8-bit bytes, high byte first, as version 3 wants. Version 4 puts 7 bits in a byte,
    // which comes to the same below 128, such as the 5 of "Only" in a version 4 tag.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(size >> shift));
    out.append(2, '\0');
    out.push_back('\0'); // ISO-8859-1
    out += text;
}

// An ID3v2 tag of the given version holding the frames, with 64 bytes of padding.
std::string makeTag(int major, int revision,
                    const std::vector<std::pair<const char*, std::string>>& frames) {
    std::string body;
    for (const auto& [id, text] : frames)
        appendFrame(body, id, text);
    body.append(64, '\0');
    std::string tag = "ID3";
    tag.push_back(static_cast<char>(major));
    tag.push_back(static_cast<char>(revision));
    tag.push_back('\0');
    // The size in the tag header leaves out the ten header bytes but includes the padding.
    const auto size = static_cast<std::uint32_t>(body.size());
    // Four bytes of 7 bits each, high one first, so no size byte has its top bit set. A body of
    // 200 bytes would give 0, 0, 1, 72.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<char>((size >> shift) & 0x7F));
    return tag + body;
}

std::string mp3Audio() {
    // Encoded once, on the first call. Later calls copy the same bytes, so a file's audio can be
    // compared with a new call's result.
    static const std::string audio = [] {
        const auto bytes =
            testsupport::encodeMp3(testsupport::clickTrack(120.0, 2.0, 44100, 1), {});
        return std::string(bytes.begin(), bytes.end());
    }();
    return audio;
}

std::string readAll(const std::filesystem::path& path) {
    const auto bytes = testsupport::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

class SaveJob : public JobFixture {
protected:
    // Lists the folder and gives every row `bpm` as its measured text.
    void scanWithBpm(const QString& bpm) {
        // Rows exist only after the scan, so the files must be written before this is called. A
        // null `bpm` leaves the cells empty, which asks the save to remove TBPM.
        scan(folder());
        for (int row = 0; row < list.rowCount(); ++row)
            list.setCell(row, FileListModel::Bpm, bpm);
    }
    void save() {
        // The job has to be waited for, or the checks that follow could look at files it has not
        // reached yet.
        controller.saveBpm();
        controller.waitForJob();
    }
    std::string tagBpm(const std::string& name) const {
        // Read from the file, not from the row, so it shows what was really written.
        return ReadRowTag((dir.path() / name).string()).bpm;
    }
    // The files whose save failed, in the order their boxes came.
    QStringList failures() const {
        QStringList paths;
        // Boxes that did not come from a save are passed over.
        for (const auto& box : view.boxes)
            if (box.save)
                paths << box.path;
        return paths;
    }
};

TEST_F(SaveJob, RowsShowTheirTagAndTheMeasuredTextIsWritten) {
    // The three names sort in the order they are written here, which gives rows 0, 1 and 2 below.
    writeFile("tagged.mp3",
              makeTag(3, 0, {{"TBPM", "99"}, {"TPE1", "Artist \xE9"}, {"TIT2", "Title"}}) +
                  mp3Audio());
    writeFile("title only.mp3", makeTag(4, 0, {{"TIT2", "Only"}}) + mp3Audio());
    writeFile("untagged.mp3", mp3Audio());

    scanWithBpm("120,5");
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.cell(0, FileListModel::TagBpm), "99");
    // The single Latin-1 byte E9 in the tag becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(list.cell(0, FileListModel::Artist), QString::fromUtf8("Artist \xC3\xA9"));
    EXPECT_EQ(list.cell(1, FileListModel::Artist), ""); // not the previous row's artist
    EXPECT_EQ(list.cell(1, FileListModel::Title), "Only");
    EXPECT_EQ(list.cell(2, FileListModel::TagBpm), "");

    save();

    EXPECT_TRUE(view.boxes.empty());
    // The text goes into the tag as the cell has it, decimal comma included.
    EXPECT_EQ(tagBpm("tagged.mp3"), "120,5");
    EXPECT_EQ(ReadRowTag((dir / "tagged.mp3").string()).artist, "Artist \u00E9");
    EXPECT_EQ(tagBpm("title only.mp3"), "120,5");
    // A file without a tag gets a version 3 tag holding only TBPM, before the audio.
    const std::string saved = readAll(dir / "untagged.mp3");
    // The length 5 is given because the literal holds a zero byte, at which the string would
    // otherwise end.
    EXPECT_EQ(saved.substr(0, 5), std::string("ID3\x03\x00", 5));
    EXPECT_EQ(tagBpm("untagged.mp3"), "120,5");
    // Comparing the tail shows that the audio was moved behind the new tag without being changed.
    EXPECT_EQ(saved.substr(saved.size() - mp3Audio().size()), mp3Audio());
    // The rows show what the tags hold now, without reading them again.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.cell(row, FileListModel::TagBpm), "120,5") << row;
}

TEST_F(SaveJob, AnEmptyCellRemovesTbpmAndUncheckedRowsAreLeftAlone) {
    writeFile("a.mp3", makeTag(3, 0, {{"TBPM", "99"}, {"TIT2", "A"}}) + mp3Audio());
    writeFile("b.mp3", makeTag(3, 0, {{"TBPM", "88"}}) + mp3Audio());
    // The cell of b.mp3 is emptied as well, so a save that ignored the check mark would remove its
    // TBPM and change these bytes.
    const std::string before = readAll(dir / "b.mp3");

    scanWithBpm(QString());
    list.setChecked(1, false);
    save();

    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(tagBpm("a.mp3"), "");
    // Only TBPM goes; the other frame of the tag stays.
    EXPECT_EQ(ReadRowTag((dir / "a.mp3").string()).title, "A");
    EXPECT_EQ(readAll(dir / "b.mp3"), before);
}

TEST_F(SaveJob, RefusedFilesGiveTheMessageAndStayAsTheyWere) {
    // No frames here: version 2 has three-letter ids and shorter frame headers, which appendFrame
    // does not write. The body is padding alone.
    writeFile("1 version2.mp3", makeTag(2, 0, {}) + mp3Audio());
    // Revision 1 is read for display but refused for writing, so its row shows an artist although
    // the save fails.
    writeFile("2 revision1.mp3", makeTag(3, 1, {{"TBPM", "77"}, {"TPE1", "Rev"}}) + mp3Audio());
    writeFile("3 readonly.mp3", makeTag(3, 0, {{"TBPM", "66"}}) + mp3Audio());
    // No audio: nothing is written in front of what they hold.
    writeFile("4 random.mp3", std::string("\x01\x02\xFF garbage", 12));
    writeFile("5 empty.mp3", "");
    // A valid tag is not enough: what follows it must be audio.
    writeFile("6 tagged text.mp3", makeTag(3, 0, {{"TBPM", "55"}}) + "a letter, not audio\n");
    // A link out of the folder leads to the file it names, which is no audio either.
    const std::filesystem::path notes =
        dir.path().parent_path() / (dir.path().filename().string() + " notes.txt");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // link is made and read.
    std::ofstream(notes, std::ios::binary) << "shopping list\n";
    std::filesystem::create_symlink(notes, dir / "7 link.mp3");
    // Replaces all permission bits, which takes away writing but leaves the owner able to read the
    // file for the comparison.
    std::filesystem::permissions(dir / "3 readonly.mp3", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read);
    // Taken once all seven files are set up and before the save. For the link, the bytes are those
    // of the notes it leads to.
    std::map<std::string, std::string> before;
    for (const char* name : {"1 version2.mp3", "2 revision1.mp3", "3 readonly.mp3", "4 random.mp3",
                             "5 empty.mp3", "6 tagged text.mp3", "7 link.mp3"})
        before[name] = readAll(dir / name);

    scanWithBpm("128");
    ASSERT_EQ(list.rowCount(), 7);
    EXPECT_EQ(list.cell(0, FileListModel::TagBpm), "");    // version 2 is not read
    EXPECT_EQ(list.cell(1, FileListModel::Artist), "Rev"); // revision 1 is read
    save();

    // Every one is refused with the message and left as it was: nothing without
    // audio gets a tag in front of what it holds.
    EXPECT_EQ(failures(),
              QStringList({pathOf("1 version2.mp3"), pathOf("2 revision1.mp3"),
                           pathOf("3 readonly.mp3"), pathOf("4 random.mp3"), pathOf("5 empty.mp3"),
                           pathOf("6 tagged text.mp3"), pathOf("7 link.mp3")}));
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(readAll(dir / name), bytes) << name;
    // Called directly because the box only shows that the save failed, while the return value
    // tells why.
    EXPECT_EQ(SaveRowBpm((dir / "7 link.mp3").string(), "128"), id3v2::kErrorNotAudio);
    // A save that put a new file in place of the path would have turned the link into a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "7 link.mp3"));
    // The notes lie beside the test folder, not in it, so they are removed here.
    std::filesystem::remove(notes);
}

TEST_F(SaveJob, AFileWithoutTagAndAnEmptyCellHasNothingToWrite) {
    writeFile("untagged.mp3", mp3Audio());
    scanWithBpm(QString());
    save();
    // Having nothing to write counts as a failed save and gets a box; it does not pass silently.
    EXPECT_EQ(failures(), QStringList({pathOf("untagged.mp3")}));
    EXPECT_EQ(readAll(dir / "untagged.mp3"), mp3Audio());
}

TEST_F(SaveJob, AFileThatVanishedAfterListingIsReportedAndTheJobGoesOn) {
    writeFile("a.mp3", mp3Audio());
    writeFile("b.mp3", mp3Audio());
    scanWithBpm("100");
    // Removed between scan and save, so row 0 still names a file that is gone.
    std::filesystem::remove(dir / "a.mp3");
    save();
    EXPECT_EQ(failures(), QStringList({pathOf("a.mp3")}));
    // The save must not create the file anew with nothing but a tag in it.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp3"));
    EXPECT_EQ(tagBpm("b.mp3"), "100");
}
