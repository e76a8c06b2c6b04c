// The whole road through the main window with the real audio layer and real MP3s:
// pick a folder, see its rows, measure, save, read the tags back.

#include "app/folder_pane.h"
#include "app/main_window.h"
#include "audio/audio_engine.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "jobs/row_tag.h"
#include "platform/message_box.h"
#include "platform/settings_sandbox.h"
#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QLocale>
#include <gtest/gtest.h>

namespace cadmira {
namespace {

using jobs::FileListModel;

std::vector<std::uint8_t> TaggedMp3(double bpm, const std::string& artist) {
    std::string tag;
    if (!artist.empty()) {
        // A version 3 tag with TPE1 and 100 bytes of padding (sizes below 128 need
        // no 7-bit split).
        std::string frame =
            std::string("TPE1\0\0\0", 7) + char(artist.size() + 1) + std::string(3, '\0') + artist;
        frame.append(100, '\0');
        tag = std::string("ID3\3\0\0\0\0\0", 9) + char(frame.size()) + frame;
    }
    std::vector<std::uint8_t> bytes(tag.begin(), tag.end());
    const auto audio = testsupport::encodeMp3(testsupport::clickTrack(bpm, 20.0));
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    return bytes;
}

TEST(WindowEndToEnd, FolderRowsDetectAndSave) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    testsupport::SettingsSandbox settings;
    std::vector<QString> boxes;
    platform::ScopedMessageBoxHandler answer([&](const platform::MessageBoxRequest& request) {
        boxes.push_back(request.text);
        return QMessageBox::Ok;
    });
    testsupport::TempDir dir;
    testsupport::writeBytes(dir / "a 100.mp3", TaggedMp3(100.0, "Artist A"));
    testsupport::writeBytes(dir / "b 128.mp3", TaggedMp3(128.0, ""));
    testsupport::writeBytes(dir / "c broken.mp3", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    const QString folder = QString::fromStdString(dir.path().string());

    audio::AudioEngine engine;
    app::TForm1 form(engine);
    ASSERT_FALSE(form.endRequested());
    FileListModel& list = form.fileList();
    ASSERT_TRUE(form.folders().selectFolder(folder));
    form.jobs().waitForJob();

    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(form.statusPanelText(0), QStringLiteral(" 3 file(s)"));
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 3 selected"));
    EXPECT_EQ(list.cell(0, FileListModel::Artist), "Artist A");
    EXPECT_EQ(list.cell(1, FileListModel::Artist), "");
    // Auto scan (on by default) measured every new row.
    EXPECT_EQ(list.cell(0, FileListModel::Bpm), "100");
    EXPECT_EQ(list.cell(1, FileListModel::Bpm), "128");
    EXPECT_EQ(list.cell(2, FileListModel::Bpm), "0");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("Selected file couldnt be loaded!"));

    // Detect measures the checked rows again; the unchecked one keeps its text.
    list.setCell(0, FileListModel::Bpm, QString());
    list.setCell(1, FileListModel::Bpm, QString());
    list.setChecked(1, false);
    EXPECT_EQ(form.statusPanelText(1), QStringLiteral(" 2 selected"));
    form.findChild<QAction*>("actDetectBPM")->trigger();
    form.jobs().waitForJob();
    EXPECT_EQ(list.cell(0, FileListModel::Bpm), "100");
    EXPECT_EQ(list.cell(1, FileListModel::Bpm), "");

    // Save writes the checked rows' cells into their tags.
    list.setChecked(2, false);
    list.setChecked(1, true);
    list.setCell(1, FileListModel::Bpm, "128");
    form.findChild<QAction*>("actSaveBPM")->trigger();
    form.jobs().waitForJob();
    EXPECT_EQ(boxes.size(), 2u); // only the detect's box for the broken file
    const auto a = jobs::ReadRowTag((dir / "a 100.mp3").string());
    EXPECT_EQ(a.bpm, "100");
    EXPECT_EQ(a.artist, "Artist A");
    EXPECT_EQ(jobs::ReadRowTag((dir / "b 128.mp3").string()).bpm, "128");
    EXPECT_EQ(testsupport::readBytes(dir / "c broken.mp3").size(), 9u);
}

} // namespace
} // namespace cadmira
