// Writes three pictures of the main window for the documentation:
//     main_window_screenshot OUTPUT_DIR [PARENT_FOLDER]
// It fills a new folder "Music/Dance Mix" (under PARENT_FOLDER, by default a new temporary
// folder; removed afterwards) with a few short MP3s of known tempo (tagged with an artist and a
// title, two of them with a tempo already) and lets the window scan and measure them. Then it
// selects a row and grabs the window as main-window.png, plays that row for a moment and grabs it
// again as main-window-playing.png. Then it picks "Music/Late Night", songs whose beat can be
// heard at two tempi, and grabs the window with the tool tip of a tempo marked uncertain as
// uncertain-tempo.png. Last it picks "Music/Full Collection", a larger folder with a
// file that is not audio, and grabs the window while the job measures it, with its progress in the
// status bar, as main-window-job.png. Then, in a wide window, the first folder sorted by
// tempo (main-window-wide.png), and three files of both folders dropped on the window
// (main-window-drop.png). The box for the file that is not audio is answered with "list
// them", and the Problems list that then names it is grabbed as problems.png. Run it
// under a display server (xvfb-run) for the desktop's own rendering; the settings go to
// a temporary folder too.
#include "app/folder_pane.h"
#include "app/main_window.h"
#include "audio/audio_engine.h"
#include "id3v2/tag.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/message_box.h"
#include "support/drums.h"
#include "support/mp3_encoder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>

#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <span>

namespace {

namespace ts = cadmira::testsupport;

struct DemoSong {
    const char* file;
    const char* artist;
    const char* title;
    double bpm;
    const char* tagBpm; // "" for none
};

const DemoSong kSongs[] = {
    {"01 Lumen Drift - Night Ferry.mp3", "Lumen Drift", "Night Ferry", 124.0, ""},
    {"02 Kessa Vale - Paper Lanterns.mp3", "Kessa Vale", "Paper Lanterns", 96.0, "96"},
    {"03 The Quiet Engines - Tin Roof.mp3", "The Quiet Engines", "Tin Roof", 140.0, ""},
    {"04 Marlo & Finch - Slow Orbit.mp3", "Marlo & Finch", "Slow Orbit", 84.0, ""},
    {"05 Lumen Drift - Harbour Lights.mp3", "Lumen Drift", "Harbour Lights", 128.0, "128"},
};

// Songs of the first folder whose tags are written in other scripts.
const DemoSong kOtherScripts[] = {
    {"06 Zo\u00EB & the \u017Dlut\u00FD - Night Train.mp3", "Zo\u00EB & the \u017Dlut\u00FD",
     "\u041D\u043E\u0447\u043D\u043E\u0439 \u043F\u043E\u0435\u0437\u0434", 118.0, ""},
    {"07 Nefeli Stavrou - Harbour.mp3",
     "\u039D\u03B5\u03C6\u03AD\u03BB\u03B7 \u03A3\u03C4\u03B1\u03CD\u03C1\u03BF\u03C5",
     "\u039B\u03B9\u03BC\u03AC\u03BD\u03B9", 100.0, ""},
};

// Songs whose beat can be heard at two tempi (a fast pulse of equal beats, a two-beat
// groove, six-eight felt in two), for a tempo the measurement marks as uncertain.
const DemoSong kLateNight[] = {
    {"01 The Quiet Engines - Clockwork.mp3", "The Quiet Engines", "Clockwork", 200.0, ""},
    {"02 Kessa Vale - Two Step Home.mp3", "Kessa Vale", "Two Step Home", 150.0, ""},
    {"03 Marlo & Finch - Lantern Waltz.mp3", "Marlo & Finch", "Lantern Waltz", 66.0, ""},
};

// A text frame in ISO-8859-1 where the text fits it, else in UTF-16 with a byte order
// mark, as taggers write other scripts.
void SetTextAsWritten(cadmira::id3v2::Tid3v2tag& tag, const char* id, const char* utf8) {
    const QString text = QString::fromUtf8(utf8);
    if (text == QString::fromLatin1(text.toLatin1())) {
        tag.SetText(id, text.toLatin1().toStdString());
        return;
    }
    std::vector<std::uint8_t> data = {1, 0xFF, 0xFE};
    for (const QChar unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit.unicode() & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit.unicode() >> 8));
    }
    tag.Frames.Data(tag.Frames.Add(id)) = data;
}

bool WritePcm(const QDir& folder, const DemoSong& song, const ts::Pcm& pcm,
              const QString& name = {}) {
    const QString file = name.isEmpty() ? QString::fromUtf8(song.file) : name;
    const std::string path = QFile::encodeName(folder.filePath(file)).toStdString();
    ts::writeBytes(path, ts::encodeMp3(pcm));
    cadmira::id3v2::Tid3v2tag tag;
    SetTextAsWritten(tag, "TPE1", song.artist);
    SetTextAsWritten(tag, "TIT2", song.title);
    if (*song.tagBpm != '\0')
        tag.SetText("TBPM", song.tagBpm);
    return tag.SaveToFile(path, 3, 0, 0) < 256;
}

bool WriteSong(const QDir& folder, const DemoSong& song, int index, double seconds = 20.0,
               const QString& name = {}) {
    const ts::DrumPattern pattern = index % 2 == 0 ? ts::rockPattern() : ts::syncopatedPattern();
    return WritePcm(folder, song, ts::drumTrack(pattern, song.bpm, seconds), name);
}

void Pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QDir(path).removeRecursively(); }
};

bool Save(QWidget& window, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "%s: could not write the picture\n", qPrintable(path));
        return false;
    }
    return true;
}

// Grabs the window with the tool tip that hovering over the cell shows. A tool tip is a
// window of its own, so it is painted into the picture where it stands.
bool SaveWithToolTip(QWidget& window, QAbstractItemView& list, const QModelIndex& cell,
                     const QDir& folder, const char* name) {
    const QPoint at = list.visualRect(cell).center();
    QHelpEvent hover(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &hover);
    Pause(400);
    QPixmap picture = window.grab();
    for (QWidget* tip : QApplication::topLevelWidgets()) {
        if (tip->isVisible() && tip->inherits("QTipLabel")) {
            QPainter painter(&picture);
            painter.drawPixmap(window.mapFromGlobal(tip->mapToGlobal(QPoint(0, 0))), tip->grab());
        }
    }
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!picture.save(path)) {
        std::fprintf(stderr, "%s: could not write the picture\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [PARENT_FOLDER]\n", argv[0]);
        return 2;
    }
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QTemporaryDir scratch;
    const QString parent = argc == 3 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    const QString music = QDir(parent).filePath(QStringLiteral("Music"));
    QDir folder(music);
    if (folder.exists() || !folder.mkpath(QStringLiteral("Dance Mix"))) {
        std::fprintf(stderr, "%s: exists already or cannot be made\n", qPrintable(music));
        return 1;
    }
    // The demo folder goes when the program ends, however it ends.
    const RemoveOnExit cleanUp{music};
    folder.cd(QStringLiteral("Dance Mix"));
    int index = 0;
    for (const auto& songs :
         {std::span<const DemoSong>(kSongs), std::span<const DemoSong>(kOtherScripts)})
        for (const DemoSong& song : songs) {
            if (!WriteSong(folder, song, index++)) {
                std::fprintf(stderr, "%s: could not write the demo file\n", song.file);
                return 1;
            }
        }

    QDir lateNight(music);
    lateNight.mkpath(QStringLiteral("Late Night"));
    lateNight.cd(QStringLiteral("Late Night"));
    const ts::Pcm lateNightPcm[] = {
        ts::clickTrack(kLateNight[0].bpm, 20.0),
        ts::drumTrack(ts::twoBeatPattern(), kLateNight[1].bpm, 20.0),
        ts::drumTrack(ts::sixEightPattern(), kLateNight[2].bpm, 20.0),
    };
    for (std::size_t i = 0; i < std::size(kLateNight); ++i) {
        if (!WritePcm(lateNight, kLateNight[i], lateNightPcm[i])) {
            std::fprintf(stderr, "%s: could not write the demo file\n", kLateNight[i].file);
            return 1;
        }
    }

    cadmira::audio::AudioEngine audio;
    cadmira::app::TForm1 form(audio);
    form.resize(960, 560);
    form.show();
    // Only the way to the demo folder is open in the tree, not the user's own folders.
    form.findChild<QTreeView*>(QStringLiteral("ShellTreeView1"))->collapseAll();
    form.folders().selectFolder(folder.path());
    form.jobs().waitForJob();

    auto* list = form.findChild<QTreeView*>(QStringLiteral("TntListView1"));
    list->setCurrentIndex(list->model()->index(1, 0));
    list->setFocus();
    Pause(300);
    const QDir output(QString::fromLocal8Bit(argv[1]));
    if (!Save(form, output, "main-window.png"))
        return 1;

    form.findChild<QAction*>(QStringLiteral("actPlay"))->trigger();
    Pause(2600);
    if (!Save(form, output, "main-window-playing.png"))
        return 1;
    form.findChild<QAction*>(QStringLiteral("actStop"))->trigger();

    form.folders().selectFolder(lateNight.path());
    // The folder's job starts once the tree has taken the new folder in.
    const auto lateNightMeasured = [&] {
        int rows = 0;
        for (int row = 0; row < form.fileList().rowCount(); ++row)
            rows += form.fileList().bpm(row).state == cadmira::jobs::BpmState::Measured ? 1 : 0;
        return form.fileList().cell(0, cadmira::jobs::FileListModel::Filename) ==
                   QString::fromUtf8(kLateNight[0].file) &&
               rows == static_cast<int>(std::size(kLateNight));
    };
    QElapsedTimer lateNightWait;
    lateNightWait.start();
    while (!lateNightMeasured() && lateNightWait.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QModelIndex uncertain;
    for (int row = 0; row < list->model()->rowCount(); ++row) { // the last, so its tip hides no row
        const QModelIndex cell = list->model()->index(row, cadmira::jobs::FileListModel::Bpm);
        if (cell.data(cadmira::jobs::FileListModel::UncertainRole).toBool())
            uncertain = cell;
    }
    if (!uncertain.isValid()) {
        std::fprintf(stderr, "no tempo of the Late Night songs was marked uncertain:\n");
        for (int row = 0; row < form.fileList().rowCount(); ++row) {
            const cadmira::jobs::RowBpm bpm = form.fileList().bpm(row);
            std::fprintf(stderr, "  %.2f BPM, confidence %.3f, alternative %.2f\n", bpm.value,
                         bpm.confidence, bpm.alternative);
        }
        return 1;
    }
    list->clearSelection(); // the marks show as they do on rows not selected
    if (!SaveWithToolTip(form, *list, uncertain, output, "uncertain-tempo.png"))
        return 1;

    // A larger folder, measured while we look: 60 songs and one file that is not audio.
    QDir collection(music);
    collection.mkpath(QStringLiteral("Full Collection"));
    collection.cd(QStringLiteral("Full Collection"));
    constexpr int kCollectionSongs = 60;
    for (int i = 0; i < kCollectionSongs; ++i) {
        const DemoSong& song = kSongs[static_cast<std::size_t>(i) % std::size(kSongs)];
        const QString name = QStringLiteral("%1 %2 - %3 (take %4).mp3")
                                 .arg(i + 1, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromUtf8(song.artist), QString::fromUtf8(song.title))
                                 .arg(i / 5 + 1);
        if (!WriteSong(collection, song, i, 120.0, name)) {
            std::fprintf(stderr, "%s: could not write the demo file\n", qPrintable(name));
            return 1;
        }
    }
    QFile notAudio(collection.filePath(QStringLiteral("05 Voice memo.mp3")));
    if (!notAudio.open(QIODevice::WriteOnly) || notAudio.write("not audio at all") < 0)
        return 1;
    notAudio.close();
    // The box for the file that is not audio is answered at once, skipping any further ones.
    const cadmira::platform::ScopedMessageBoxHandler answer(
        [](const cadmira::platform::MessageBoxRequest& request) {
            if (request.checkBoxChecked != nullptr)
                *request.checkBoxChecked = true;
            return QMessageBox::Ok;
        });
    list->clearSelection();
    // The tree learns of the new folder from its watcher, a moment after it was made.
    QElapsedTimer found;
    found.start();
    while (!form.folders().selectFolder(collection.path()) && found.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto measured = [&] {
        int rows = 0;
        for (int row = 0; row < form.fileList().rowCount(); ++row)
            rows += form.fileList().cell(row, cadmira::jobs::FileListModel::Bpm).isEmpty() ? 0 : 1;
        return rows;
    };
    QElapsedTimer waited;
    waited.start();
    while (measured() < 22 && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Pause(200);
    list->scrollTo(list->model()->index(0, 0));
    if (!Save(form, output, "main-window-job.png"))
        return 1;
    form.jobs().stopAndWait();

    // The box's check box listed the file that is not audio under Problems.
    form.showProblems();
    auto* problems = form.findChild<QDialog*>(QStringLiteral("frmProblems"));
    if (problems == nullptr)
        return 1;
    problems->resize(900, 200);
    Pause(300);
    if (!Save(*problems, output, "problems.png"))
        return 1;
    problems->close();

    // A wide window: the columns share the width; the list sorted by tempo, fastest first.
    form.folders().selectFolder(folder.path());
    form.jobs().waitForJob();
    form.resize(1280, 600);
    list->sortByColumn(cadmira::jobs::FileListModel::Bpm, Qt::DescendingOrder);
    list->clearSelection();
    Pause(300);
    if (!Save(form, output, "main-window-wide.png"))
        return 1;

    // Files from two folders dropped on the window: the list holds just those.
    list->sortByColumn(-1, Qt::AscendingOrder);
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(folder.filePath(QString::fromUtf8(kSongs[0].file))),
                     QUrl::fromLocalFile(folder.filePath(QString::fromUtf8(kSongs[2].file))),
                     QUrl::fromLocalFile(collection.filePath(
                         QStringLiteral("08 The Quiet Engines - Tin Roof (take 2).mp3")))});
    QDragEnterEvent enter(QPoint(600, 300), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(600, 300), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &drop);
    form.jobs().waitForJob();
    Pause(300);
    return Save(form, output, "main-window-drop.png") ? 0 : 1;
}
