#pragma once
// A job controller over a real temporary folder, the scripted audio layer and a
// message box handler that records every box.

#include "audio/fake_audio.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/directory_listing.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QLocale>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace cadmira::jobs::testing {

// The fake audio layer, optionally slowed down so a test can act while a job runs.
class SlowAudio : public audio::FakeAudio {
public:
    std::atomic<int> delayMs{0};
    audio::Handle StreamCreateFile(bool inMemory, std::string_view path, audio::QWord offset,
                                   audio::QWord length, std::uint32_t flags) override {
        if (const int ms = delayMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return FakeAudio::StreamCreateFile(inMemory, path, offset, length, flags);
    }
};

inline QCoreApplication& TestApp() {
    static int argc = 1;
    static char name[] = "jobs_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Cells are formatted in the user's locale; the tests expect a decimal point.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return app;
}

class JobFixture : public ::testing::Test {
protected:
    JobFixture()
        : boxes_([this](const platform::MessageBoxRequest& request) {
              messages.push_back(request.text);
              if (onMessage)
                  onMessage(request);
              return QMessageBox::Ok;
          }) {
        TestApp();
        options.AutoScan = false;
        controller.setMeasuredObserver([this](int row, float) { measuredRows.push_back(row); });
    }

    QString folder() const { return platform::DecodeFileName(dir.path().native()); }
    QString pathOf(const std::string& name) const {
        return platform::DecodeFileName((dir.path() / name).native());
    }
    void writeFile(const std::string& name, const std::string& bytes = "not audio") const {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }
    // Lists `folder` with a scan job and waits for it.
    void scan(const QString& where) {
        controller.scanFolder(where);
        controller.waitForJob();
    }
    QStringList column(int column) const {
        QStringList cells;
        for (int row = 0; row < list.rowCount(); ++row)
            cells << list.cell(row, column);
        return cells;
    }
    // Runs the UI thread's event loop until `done` or a few seconds have passed.
    static bool spinUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    testsupport::TempDir dir;
    SlowAudio audio;
    FileListModel list;
    Options options;
    JobController controller{list, options, audio};
    std::vector<QString> messages;
    std::function<void(const platform::MessageBoxRequest&)> onMessage;
    std::vector<int> measuredRows;

private:
    platform::ScopedMessageBoxHandler boxes_;
};

} // namespace cadmira::jobs::testing
