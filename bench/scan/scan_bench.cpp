// Times the folder job and the save job over a folder of MP3s, the way the window
// and cadmira-cli scan run them, and splits the time:
//   listing       the folder listing alone
//   tag reading   the row tag reads inside the job
//   decode+tempo  the audio layer's tempo calls inside the job (opening included);
//                 split into decoding and estimation by a separate pass that
//                 decodes the same spans and estimates them apart
//   tag writing   the row saves inside the save job
//   machinery     the rest of the wall time: the worker, the hand-offs to the UI
//                 thread, the list updates
// Usage: scan_bench [FILES=500] [SECONDS_PER_FILE=60] [SCAN_FIRST=45] [--write-only FOLDER]
// With --write-only, the folder of MP3s is written into FOLDER (made if missing) and
// kept, and nothing is timed: for timing cadmira-cli scan itself on it.

#include "audio/audio_engine.h"
#include "audio/bpm_decoder.h"
#include "jobs/file_list_model.h"
#include "jobs/job_controller.h"
#include "platform/directory_listing.h"
#include "support/mp3_encoder.h"
#include "support/synth.h"
#include "support/temp_dir.h"
#include "tempo/estimate.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace cadmira;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds the time spent in a call to a counter (nanoseconds).
class Stopwatch {
public:
    explicit Stopwatch(std::atomic<std::int64_t>& total) : total_(total), start_(Clock::now()) {}
    ~Stopwatch() {
        total_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
    }

private:
    std::atomic<std::int64_t>& total_;
    Clock::time_point start_;
};

double Seconds(const std::atomic<std::int64_t>& ns) {
    return static_cast<double>(ns.load()) / 1e9;
}

// The real engine, with the time of every call the jobs make counted.
class TimedAudio : public audio::AudioEngine {
public:
    std::atomic<std::int64_t> ns{0};
    audio::Handle StreamCreateFile(bool m, std::string_view p, audio::QWord o, audio::QWord l,
                                   std::uint32_t f) override {
        Stopwatch watch(ns);
        return AudioEngine::StreamCreateFile(m, p, o, l, f);
    }
    audio::Handle MusicLoad(bool m, std::string_view p, audio::QWord o, std::uint32_t l,
                            std::uint32_t f, std::uint32_t r) override {
        Stopwatch watch(ns);
        return AudioEngine::MusicLoad(m, p, o, l, f, r);
    }
    float FX_BPM_DecodeGet(audio::Handle h, float s, float e, std::uint32_t r, std::uint32_t f,
                           audio::BpmProgressProc p) override {
        Stopwatch watch(ns);
        return AudioEngine::FX_BPM_DecodeGet(h, s, e, r, f, std::move(p));
    }
    bool FX_BPM_Free(audio::Handle h) override {
        Stopwatch watch(ns);
        return AudioEngine::FX_BPM_Free(h);
    }
    bool StreamFree(audio::Handle h) override {
        Stopwatch watch(ns);
        return AudioEngine::StreamFree(h);
    }
};

std::string MakeTag(int index) {
    const std::string artist = "Bench Artist " + std::to_string(index % 37);
    const std::string title = "Bench Title " + std::to_string(index);
    std::string body;
    for (const auto& [id, text] : {std::pair{"TPE1", artist}, std::pair{"TIT2", title}}) {
        body += id;
        const auto size = static_cast<std::uint32_t>(text.size() + 1);
        for (int shift = 24; shift >= 0; shift -= 8)
            body.push_back(static_cast<char>(size >> shift));
        body += std::string(3, '\0') + text;
    }
    body.append(1024, '\0');
    std::string tag("ID3\3\0\0", 6);
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<char>((size >> shift) & 0x7F));
    return tag + body;
}

void WriteFolder(const std::filesystem::path& folder, int files, double seconds) {
    const double tempi[] = {92.0, 105.0, 120.0, 128.0, 140.0};
    std::vector<std::vector<std::uint8_t>> clips;
    for (double bpm : tempi) {
        auto pcm = testsupport::clickTrack(bpm, seconds);
        testsupport::addNoise(pcm, 0.02, static_cast<std::uint32_t>(bpm));
        clips.push_back(testsupport::encodeMp3(pcm));
    }
    for (int i = 0; i < files; ++i) {
        const std::string tag = MakeTag(i);
        std::vector<std::uint8_t> bytes(tag.begin(), tag.end());
        const auto& clip = clips[static_cast<std::size_t>(i) % clips.size()];
        bytes.insert(bytes.end(), clip.begin(), clip.end());
        char name[64];
        std::snprintf(name, sizeof name, "track %04d.mp3", i);
        testsupport::writeBytes(folder / name, bytes);
    }
}

struct JobFigures {
    double wall = 0, audio = 0, tagRead = 0, tagWrite = 0;
    int rows = 0;
};

JobFigures RunJobs(const QString& folder, int scanFirst, bool save) {
    jobs::FileListModel list;
    Options options;
    options.AutoScan = true;
    options.ScanFirst = scanFirst;
    TimedAudio audio;
    jobs::JobController controller(list, options, audio);
    std::atomic<std::int64_t> readNs{0}, writeNs{0};
    const jobs::RowTagAccess real = jobs::DefaultRowTagAccess();
    controller.setRowTagAccess({
        [&](const QByteArray& path) {
            Stopwatch watch(readNs);
            return real.read(path);
        },
        [&](const QByteArray& path, const QByteArray& text) {
            Stopwatch watch(writeNs);
            return real.saveBpm(path, text);
        },
    });
    controller.setMessages({[](const QString&, int) {}, [](const QString&) {}});

    const auto start = Clock::now();
    controller.scanFolder(folder);
    controller.waitForJob();
    if (save) {
        controller.saveBpm();
        controller.waitForJob();
    }
    JobFigures figures;
    figures.wall = SecondsSince(start);
    figures.audio = Seconds(audio.ns);
    figures.tagRead = Seconds(readNs);
    figures.tagWrite = Seconds(writeNs);
    figures.rows = list.rowCount();
    return figures;
}

// Decoding and estimation of the same spans, apart: how the tempo calls' time divides.
std::pair<double, double> DecodeAndEstimate(const std::filesystem::path& folder, int files,
                                            int scanFirst) {
    double decode = 0, estimate = 0;
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "track %04d.mp3", i);
        std::vector<float> mono;
        int rate = 0;
        const audio::SpanDecodeSink sink{
            [&](int r) { rate = r; },
            [&](std::span<const float> s) { mono.insert(mono.end(), s.begin(), s.end()); },
            [](double) {}};
        auto start = Clock::now();
        audio::decodeMonoSpan((folder / name).string(), 0.0, scanFirst, sink);
        decode += SecondsSince(start);
        start = Clock::now();
        volatile double bpm = tempo::estimateTempo(mono, rate);
        (void)bpm;
        estimate += SecondsSince(start);
    }
    return {decode, estimate};
}

void Print(const char* title, const JobFigures& f, double listing, double decodeShare) {
    const double tempo = f.audio;
    const double machinery = f.wall - listing - f.tagRead - f.tagWrite - tempo;
    std::printf("%s: %d files in %.2f s = %.1f files/s\n", title, f.rows, f.wall, f.rows / f.wall);
    auto line = [&](const char* what, double s) {
        std::printf("  %-28s %8.3f s  %5.1f %%\n", what, s, 100.0 * s / f.wall);
    };
    line("listing", listing);
    line("tag reading", f.tagRead);
    line("decoding (est.)", tempo * decodeShare);
    line("tempo estimation (est.)", tempo * (1.0 - decodeShare));
    line("tag writing", f.tagWrite);
    line("job machinery", machinery);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> numbers;
    std::string keepFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--write-only" && i + 1 < argc)
            keepFolder = argv[++i];
        else
            numbers.emplace_back(argv[i]);
    }
    const int files = numbers.size() > 0 ? std::atoi(numbers[0].c_str()) : 500;
    const double seconds = numbers.size() > 1 ? std::atof(numbers[1].c_str()) : 60.0;
    const int scanFirst = numbers.size() > 2 ? std::atoi(numbers[2].c_str()) : 45;

    if (!keepFolder.empty()) {
        std::filesystem::create_directories(keepFolder);
        WriteFolder(keepFolder, files, seconds);
        std::printf("wrote %d MP3s of %.0f s into %s\n", files, seconds, keepFolder.c_str());
        return 0;
    }

    testsupport::TempDir dir;
    std::printf("writing %d MP3s of %.0f s (5 distinct clips, each with its own tag)...\n", files,
                seconds);
    WriteFolder(dir.path(), files, seconds);
    const QString folder = platform::DecodeFileName(dir.path().native());

    auto start = Clock::now();
    const auto entries = platform::ListDirectory(folder);
    const double listing = SecondsSince(start);
    std::printf("listing alone: %zu entries in %.4f s\n", entries ? entries->size() : 0, listing);

    const int sample = std::min(files, 25);
    const auto [decode, estimate] = DecodeAndEstimate(dir.path(), sample, scanFirst);
    const double decodeShare = decode / (decode + estimate);
    std::printf("decode vs estimate over %d files: %.3f s / %.3f s (decoding %.0f %%)\n\n", sample,
                decode, estimate, 100.0 * decodeShare);

    Print("scan (list, tags, tempo)", RunJobs(folder, scanFirst, false), listing, decodeShare);
    Print("scan --save", RunJobs(folder, scanFirst, true), listing, decodeShare);
    return 0;
}
