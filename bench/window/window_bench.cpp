// How the window answers while a job measures a folder of 5000 files:
//   - how long after the folder is picked the list shows its first rows (painted);
//   - while the job measures: how long a click on a row takes to be answered (the
//     event handled and the list repainted), and how long the File menu takes to open
//     (its first paint), from the moment the input is posted.
//   - with --subfolders, over a tree of folders (--folders F of them, two levels deep)
//     listed whole by "Include subfolders": the same figures, and the peak memory.
// Usage: window_bench [--files N] [--seconds S] [--samples K] [--folder DIR]
//                     [--subfolders] [--folders F]
// Run it under a display server: bench/window/run.sh does so with xvfb-run. The MP3s
// are hard links to a few clips, so 5000 files take the room of five. The settings go
// to a temporary folder.

#include "app/folder_pane.h"
#include "app/main_window.h"
#include "audio/audio_engine.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "support/drums.h"
#include "support/mp3_encoder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = cadmira::testsupport;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Notes the time of the first paint of a widget after `arm()` (armed on the UI thread,
// read from any).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    void arm() {
        painted_ = -1;
        armed_ = true;
    }
    std::int64_t painted() const { return painted_.load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed_ && event->type() == QEvent::Paint) {
            painted_ = NowNs();
            armed_ = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool armed_ = false;
    std::atomic<std::int64_t> painted_{-1};
};

void Wait(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Posts a click from any thread (the UI thread wakes for it as for real input).
void PostClick(QWidget* target, QPoint at, QPoint globalAt) {
    const QPointF local(at);
    const QPointF global(globalAt);
    QApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                    Qt::LeftButton, Qt::LeftButton, {}));
    QApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                    Qt::LeftButton, Qt::NoButton, {}));
}

struct Figures {
    std::vector<double> ms;
    void print(const char* what) {
        if (ms.empty()) {
            std::printf("%-34s no samples\n", what);
            return;
        }
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) {
            return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
        };
        std::printf("%-34s median %6.1f ms, 90th percentile %6.1f ms, max %6.1f ms (%zu samples)\n",
                    what, at(0.5), at(0.9), ms.back(), ms.size());
    }
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

std::string PeakMemory() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return line.substr(6);
    return "unknown";
}

// N hard links to five clips, in `folder` itself or, with `folders` above 0, spread over
// that many folders two levels below it ("artist 007/album 1/track 00042.mp3"). The
// clips lie beside the folder, so a listing of the tree does not hold them.
void WriteFolder(const fs::path& folder, int files, double seconds, int folders) {
    const fs::path clipFolder = folder.parent_path() / (folder.filename().string() + " clips");
    fs::create_directories(clipFolder);
    fs::create_directories(folder);
    const double tempi[] = {92.0, 105.0, 120.0, 128.0, 140.0};
    std::vector<fs::path> clips;
    for (std::size_t i = 0; i < std::size(tempi); ++i) {
        const fs::path clip = clipFolder / ("clip" + std::to_string(i) + ".mp3");
        if (!fs::exists(clip))
            ts::writeBytes(clip,
                           ts::encodeMp3(ts::drumTrack(ts::rockPattern(), tempi[i], seconds)));
        clips.push_back(clip);
    }
    for (int i = 0; i < files; ++i) {
        fs::path where = folder;
        if (folders > 0) {
            const int f = i % folders;
            char sub[64];
            std::snprintf(sub, sizeof sub, "artist %03d/album %d", f / 2, f % 2);
            where /= sub;
            fs::create_directories(where);
        }
        char name[64];
        std::snprintf(name, sizeof name, "track %05d.mp3", i);
        fs::create_hard_link(clips[static_cast<std::size_t>(i) % clips.size()], where / name);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int files = 5000;
    double seconds = 60.0;
    int samples = 40;
    fs::path folder;
    bool subfolders = false;
    int folders = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--subfolders") {
            subfolders = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const char* value = argv[++i];
        if (arg == "--folders")
            folders = std::atoi(value);
        else if (arg == "--files")
            files = std::atoi(value);
        else if (arg == "--seconds")
            seconds = std::atof(value);
        else if (arg == "--samples")
            samples = std::atoi(value);
        else if (arg == "--folder")
            folder = value;
    }
    QTemporaryDir settingsDir, scratch;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    if (!subfolders)
        folders = 0;
    if (folder.empty())
        folder = fs::path(scratch.path().toStdString()) / "collection";
    if (!fs::exists(folder)) {
        std::printf("writing %d files in %d folders (hard links to 5 clips of %.0f s)...\n", files,
                    std::max(folders, 1), seconds);
        WriteFolder(folder, files, seconds, folders);
    }

    cadmira::audio::AudioEngine audio;
    cadmira::app::TForm1 form(audio);
    form.editOptions().IncludeSubfolders = subfolders;
    form.resize(1000, 640);
    form.show();
    Wait(500);
    auto* list = form.findChild<QTreeView*>(QStringLiteral("TntListView1"));
    QMenu* fileMenu = form.findChild<QMenu*>(QStringLiteral("mnuFile"));
    PaintWatch listPaint(list->viewport());
    PaintWatch menuPaint(fileMenu);
    std::printf("load average (1, 5 min): %s\n", LoadAverage().c_str());

    // The first rows, painted.
    const std::int64_t picked = NowNs();
    form.folders().selectFolder(QString::fromStdString(folder.string()));
    WaitFor([&] { return form.fileList().rowCount() > 0; }, 10000);
    listPaint.arm();
    WaitFor([&] { return listPaint.painted() >= 0; }, 10000);
    std::printf("first rows shown %.1f ms after the folder was picked\n",
                static_cast<double>(listPaint.painted() - picked) / 1e6);
    // Wait for the measuring to be under way.
    WaitFor(
        [&] {
            const auto& rows = form.fileList();
            return rows.rowCount() >= files && !rows.cell(3, 1).isEmpty();
        },
        120000);
    std::printf("all %d rows listed, measuring; peak memory so far%s\n", form.fileList().rowCount(),
                PeakMemory().c_str());

    // The input comes from another thread while the UI thread sleeps in its event loop,
    // as real input comes from the display server.
    std::vector<QPoint> rowCentres;
    for (int row = 0; row < 20; ++row)
        rowCentres.push_back(list->visualRect(form.fileList().index(row, 0)).center());
    const QPoint viewportOrigin = list->viewport()->mapToGlobal(QPoint(0, 0));
    const QPoint menuEntry = form.menuBar()->actionGeometry(fileMenu->menuAction()).center();
    const QPoint menuBarOrigin = form.menuBar()->mapToGlobal(QPoint(0, 0));
    Figures clicks, menus;
    std::atomic<bool> busy{true};
    QTimer watchBusy;
    QObject::connect(&watchBusy, &QTimer::timeout, [&] { busy = form.jobs().isBusy(); });
    watchBusy.start(50);
    std::thread driver([&] {
        const auto pause = [](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        for (int sample = 0; sample < samples && busy; ++sample) {
            pause(150);
            QMetaObject::invokeMethod(
                list, [&] { listPaint.arm(); }, Qt::BlockingQueuedConnection);
            pause(20);
            const QPoint at = rowCentres[static_cast<std::size_t>((sample * 7) % 20)];
            const std::int64_t posted = NowNs();
            PostClick(list->viewport(), at, viewportOrigin + at);
            pause(200);
            if (const std::int64_t painted = listPaint.painted(); painted >= 0)
                clicks.ms.push_back(static_cast<double>(painted - posted) / 1e6);

            QMetaObject::invokeMethod(
                fileMenu, [&] { menuPaint.arm(); }, Qt::BlockingQueuedConnection);
            pause(20);
            const std::int64_t opened = NowNs();
            PostClick(form.menuBar(), menuEntry, menuBarOrigin + menuEntry);
            pause(200);
            if (const std::int64_t painted = menuPaint.painted(); painted >= 0)
                menus.ms.push_back(static_cast<double>(painted - opened) / 1e6);
            QMetaObject::invokeMethod(
                fileMenu, [&] { fileMenu->hide(); }, Qt::BlockingQueuedConnection);
        }
        QMetaObject::invokeMethod(
            &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    driver.join();

    int measured = 0;
    for (int r = 0; r < form.fileList().rowCount(); ++r)
        measured += form.fileList().cell(r, 1).isEmpty() ? 0 : 1;
    std::printf("while the job ran (%d of %d files measured by the end), load %s:\n", measured,
                files, LoadAverage().c_str());
    clicks.print("click on a row, answered");
    menus.print("File menu, opened");
    std::printf("peak memory (resident)%s\n", PeakMemory().c_str());
    form.findChild<QAction*>(QStringLiteral("actStopJob"))->trigger();
    form.close();
    return 0;
}
