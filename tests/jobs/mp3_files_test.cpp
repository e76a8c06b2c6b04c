// Which files a folder's listing gives: the AppleDouble files a Mac writes beside songs
// ("._song.mp3": the song's file information, no audio) are left out, wherever they are
// listed from; a "._" file that holds anything else is listed as any file.

#include "job_fixture.h"

#include "jobs/mp3_files.h"
#include "support/mp3_encoder.h"

#include <algorithm>
#include <sys/stat.h>

namespace cadmira::jobs {
namespace {

namespace fs = std::filesystem;

// The start of an AppleDouble file: its mark, version 2, the filler a Mac writes.
const std::string kAppleDouble =
    std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + "Mac OS X        " + std::string(32, '\0');

const std::string& SmallMp3() {
    static const std::string bytes = [] {
        const auto mp3 = testsupport::encodeMp3(testsupport::clickTrack(120.0, 1.0, 22050, 1));
        return std::string(mp3.begin(), mp3.end());
    }();
    return bytes;
}

std::vector<QString> Names(const std::vector<QString>& paths) {
    std::vector<QString> names;
    for (const QString& path : paths)
        names.push_back(platform::FileNamePart(path));
    return names;
}

using Mp3Listing = testing::JobFixture;

TEST_F(Mp3Listing, AppleDoubleFilesAreLeftOutAndOtherDotUnderscoreFilesListed) {
    struct Case {
        const char* name;
        std::string bytes;
        bool listed;
    };
    const Case cases[] = {
        {"song.mp3", SmallMp3(), true},
        {"._song.mp3", kAppleDouble, false},
        {"._LOUD.MP3", kAppleDouble.substr(0, 4), false}, // the mark alone is enough
        {"._real.mp3", SmallMp3(), true},                 // a song whose name begins so
        {"._short.mp3", kAppleDouble.substr(0, 3), true},
        {"._empty.mp3", "", true},
        {"mark.mp3", kAppleDouble, true}, // only "._" files are AppleDouble files
        {"._notes.txt", kAppleDouble, false},
    };
    fs::create_directory(dir.path() / "sub");
    for (const Case& c : cases) {
        writeFile(c.name, c.bytes);
        writeFile(std::string("sub/") + c.name, c.bytes);
    }
    // A name that leads to a pipe is not read from (which would wait for a writer).
    ASSERT_EQ(::mkfifo((dir.path() / "._pipe.mp3").c_str(), 0600), 0);
    // Nor one that cannot be read: it is listed, and its reading fails as any file's.
    writeFile("._locked.mp3", kAppleDouble);
    fs::permissions(dir.path() / "._locked.mp3", fs::perms::none);
    const bool canReadAnyway = ::access((dir.path() / "._locked.mp3").c_str(), R_OK) == 0;

    const auto byName = [](std::vector<QString> names) {
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        return names;
    };
    std::vector<QString> listed, leftOut;
    for (const Case& c : cases)
        if (IsMp3Name(QString::fromUtf8(c.name)))
            (c.listed ? listed : leftOut).push_back(QString::fromUtf8(c.name));
    const auto inSub = [](std::vector<QString> names) {
        for (QString& name : names)
            name.prepend(QStringLiteral("sub/"));
        return names;
    };
    std::vector<QString> listedAtTop = listed, leftOutAtTop = leftOut;
    listedAtTop.push_back(QStringLiteral("._pipe.mp3"));
    (canReadAnyway ? leftOutAtTop : listedAtTop).push_back(QStringLiteral("._locked.mp3"));

    std::vector<QString> appleDouble;
    const auto files = Mp3PathsIn(folder(), &appleDouble);
    ASSERT_TRUE(files);
    EXPECT_EQ(Names(*files), byName(listedAtTop));
    EXPECT_EQ(Names(appleDouble), byName(leftOutAtTop));
    EXPECT_EQ(Mp3PathsIn(folder()), files);

    const Mp3Tree tree = Mp3PathsUnder(folder());
    const auto relative = [&](const std::vector<QString>& paths) {
        std::vector<QString> names;
        for (const QString& path : paths)
            names.push_back(path.mid(folder().size() + 1));
        return names;
    };
    std::vector<QString> allListed = byName(listedAtTop), allLeftOut = byName(leftOutAtTop);
    for (const QString& name : inSub(byName(listed)))
        allListed.push_back(name);
    for (const QString& name : inSub(byName(leftOut)))
        allLeftOut.push_back(name);
    EXPECT_EQ(relative(tree.files), allListed);
    EXPECT_EQ(relative(tree.appleDouble), allLeftOut);
    EXPECT_TRUE(tree.failed.empty());
}

// The window never shows them: no row, no measuring, no problem, in one folder or a tree.
TEST(Mp3ListingInTheWindow, AppleDoubleFilesGetNoRowAndNoProblem) {
    const testsupport::TempDir dir;
    fs::create_directory(dir.path() / "sub");
    for (const char* name : {"song.mp3", "._real.mp3", "sub/deep.mp3"})
        testsupport::writeBytes(dir / name,
                                std::vector<std::uint8_t>(SmallMp3().begin(), SmallMp3().end()));
    for (const char* name : {"._song.mp3", "sub/._deep.mp3"})
        testsupport::writeBytes(
            dir / name, std::vector<std::uint8_t>(kAppleDouble.begin(), kAppleDouble.end()));
    for (const bool subfolders : {false, true}) {
        SCOPED_TRACE(subfolders);
        testing::RealJobs jobs;
        jobs.options.IncludeSubfolders = subfolders;
        jobs.scan(dir.path());
        QStringList rows;
        for (int row = 0; row < jobs.list.rowCount(); ++row)
            rows << jobs.list.cell(row, FileListModel::Filename);
        EXPECT_EQ(rows, subfolders ? QStringList({"._real.mp3", "song.mp3", "deep.mp3"})
                                   : QStringList({"._real.mp3", "song.mp3"}));
        EXPECT_EQ(jobs.view.measuredRows.size(), static_cast<std::size_t>(rows.size()));
        EXPECT_EQ(jobs.controller.problems().count(), 0);
        EXPECT_TRUE(jobs.view.boxes.empty());
    }
}

} // namespace
} // namespace cadmira::jobs
