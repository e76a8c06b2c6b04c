// How fast `cadmira-cli scan` measures and saves a collection, against what decoding
// alone costs, and how its time per file holds up as folders grow.
//
//   scan_bench [--files N] [--min-seconds S] [--max-seconds S] [--folder DIR]
//     Writes (or reuses) a folder of N MP3s of S..S seconds, each with its own tag, then
//     in one run: the decode floor (libmpg123 decoding the first 45 s of every file at
//     its full rate, one file after the other, before and after the rest), then
//     `cadmira-cli scan --save --json` with one analysis per core and with --jobs 1.
//     Prints the wall times, peak RSS and the two ratios:
//       wall(one per core) / (decode floor / cores)   goal: at most 1.25
//       wall(--jobs 1) / wall(one per core)           goal: at least 1.8 on 2 cores
//
//   scan_bench --scaling [COUNTS...]   (default 100 1000 10000 50000)
//     `cadmira-cli scan --no-detect --json` over folders of that many small tagged MP3s,
//     fastest of several runs; prints the time per file with the fixed cost (an empty
//     folder) taken off.
//
// The machine's load average is printed with each figure: other work on a shared
// machine slows the parallel run more than the one-core floor.

#include "support/drums.h"
#include "support/mp3_encoder.h"
#include "support/synth.h"
#include "support/temp_dir.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace cadmira;
using Clock = std::chrono::steady_clock;

constexpr double kScanFirst = 45.0;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// A version 3 tag with TPE1, TIT2 and 1 KiB of padding.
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

// Files named "track 0000.mp3" ..., each its own tag in front of one of a few clips.
void WriteFolder(const fs::path& folder, int files,
                 const std::vector<std::vector<std::uint8_t>>& clips) {
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        const std::string tag = MakeTag(i);
        const auto& clip = clips[static_cast<std::size_t>(i) % clips.size()];
        char name[64];
        std::snprintf(name, sizeof name, "track %05d.mp3", i);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(tag.data(), static_cast<std::streamsize>(tag.size()));
        out.write(reinterpret_cast<const char*>(clip.data()),
                  static_cast<std::streamsize>(clip.size()));
    }
}

// Songs of `minSeconds`..`maxSeconds` with drums at a few tempi.
std::vector<std::vector<std::uint8_t>> SongClips(double minSeconds, double maxSeconds) {
    const double tempi[] = {92.0, 105.0, 120.0, 128.0, 140.0};
    std::vector<std::vector<std::uint8_t>> clips;
    for (std::size_t i = 0; i < std::size(tempi); ++i) {
        const double seconds =
            minSeconds + (maxSeconds - minSeconds) * static_cast<double>(i) / 4.0;
        auto pcm = testsupport::drumTrack(testsupport::rockPattern(), tempi[i], seconds);
        testsupport::addNoise(pcm, 0.02, static_cast<std::uint32_t>(i + 1));
        clips.push_back(testsupport::encodeMp3(pcm));
    }
    return clips;
}

std::vector<fs::path> Mp3Files(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder))
        return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".mp3")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// libmpg123 decoding the first `seconds` of the file at its own rate and channels, as
// any player does: the least that measuring a file can cost.
void DecodeFloor(const fs::path& file, double seconds) {
    int error = 0;
    mpg123_handle* decoder = mpg123_new(nullptr, &error);
    if (decoder == nullptr)
        return;
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    if (mpg123_open(decoder, file.c_str()) == MPG123_OK) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(decoder, &rate, &channels, &encoding);
        const auto wanted =
            static_cast<std::size_t>(seconds * static_cast<double>(rate) * channels * 2);
        std::vector<unsigned char> buffer(65536);
        std::size_t done = 0;
        while (done < wanted) {
            std::size_t got = 0;
            const int rc = mpg123_read(decoder, buffer.data(), buffer.size(), &got);
            done += got;
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(decoder);
    }
    mpg123_delete(decoder);
}

double DecodeFloorSeconds(const std::vector<fs::path>& files) {
    const auto start = Clock::now();
    for (const fs::path& file : files)
        DecodeFloor(file, kScanFirst);
    return SecondsSince(start);
}

struct ProgramRun {
    double wall = 0.0;
    long peakRssKiB = 0;
    int status = -1;
};

// Runs the program with stdout and stderr thrown away.
ProgramRun Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.wall = SecondsSince(start);
    run.peakRssKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int Collection(int files, double minSeconds, double maxSeconds, fs::path folder) {
    std::optional<testsupport::TempDir> temporary;
    if (folder.empty()) {
        temporary.emplace();
        folder = temporary->path() / "collection";
    }
    if (Mp3Files(folder).size() != static_cast<std::size_t>(files)) {
        std::printf("writing %d MP3s of %.0f..%.0f s into %s...\n", files, minSeconds, maxSeconds,
                    folder.c_str());
        std::fflush(stdout);
        fs::remove_all(folder);
        WriteFolder(folder, files, SongClips(minSeconds, maxSeconds));
        ::sync();
    }
    const auto mp3s = Mp3Files(folder);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    mpg123_init();

    std::printf("load average (1, 5 min) at the start: %s\n", LoadAverage().c_str());
    const double floorBefore = DecodeFloorSeconds(mp3s); // also brings the files into the cache
    const std::string cli = CADMIRA_CLI_PATH;
    const ProgramRun parallel = Run({cli, "scan", "--save", "--json", folder.string()});
    const std::string loadParallel = LoadAverage();
    const ProgramRun serial =
        Run({cli, "scan", "--save", "--json", "--jobs", "1", folder.string()});
    const std::string loadSerial = LoadAverage();
    const double floorAfter = DecodeFloorSeconds(mp3s);
    const double floor = (floorBefore + floorAfter) / 2.0;

    std::printf("\n%zu files, first %.0f s of each, %u cores\n", mp3s.size(), kScanFirst, cores);
    std::printf("decode floor (libmpg123, full rate, one file at a time): %.2f s before, %.2f s "
                "after, %.1f ms per file\n",
                floorBefore, floorAfter, 1000.0 * floor / static_cast<double>(mp3s.size()));
    std::printf("scan --save, one per core: %.2f s, peak RSS %ld MiB, exit %d (load %s)\n",
                parallel.wall, parallel.peakRssKiB / 1024, parallel.status, loadParallel.c_str());
    std::printf("scan --save --jobs 1:      %.2f s, peak RSS %ld MiB, exit %d (load %s)\n",
                serial.wall, serial.peakRssKiB / 1024, serial.status, loadSerial.c_str());
    std::printf("wall(one per core) / (decode floor / cores) = %.3f   (goal <= 1.25)\n",
                parallel.wall / (floor / cores));
    std::printf("wall(--jobs 1) / wall(one per core)         = %.3f   (goal >= 1.8 on 2 cores)\n",
                serial.wall / parallel.wall);
    return parallel.status == 0 && serial.status == 0 ? 0 : 1;
}

int Scaling(std::vector<int> counts) {
    if (counts.empty())
        counts = {100, 1000, 10000, 50000};
    testsupport::TempDir dir;
    // A second of audio at 32 kbit/s: small files, so that large folders fit anywhere.
    testsupport::Mp3Options small;
    small.bitrateKbps = 32;
    const std::vector<std::vector<std::uint8_t>> clip = {
        testsupport::encodeMp3(testsupport::clickTrack(120.0, 1.0, 22050, 1), small)};
    const std::string cli = CADMIRA_CLI_PATH;
    // Small folders take a few milliseconds beside a fixed cost of tens: they are run
    // more often, so that the fastest run shows the work and not the noise.
    auto best = [&](const fs::path& folder, int count) {
        const int runs = std::clamp(30000 / std::max(count, 1), 3, 30);
        double fastest = 1e9;
        long rss = 0;
        for (int i = 0; i < runs; ++i) {
            const ProgramRun run = Run({cli, "scan", "--no-detect", "--json", folder.string()});
            fastest = std::min(fastest, run.wall);
            rss = std::max(rss, run.peakRssKiB);
        }
        return std::pair{fastest, rss};
    };
    fs::create_directories(dir.path() / "empty");
    const auto [fixed, fixedRss] = best(dir.path() / "empty", 0);
    std::printf("scan --no-detect --json, fastest of 3 to 30 runs; fixed cost (empty folder) %.1f "
                "ms, peak RSS "
                "%ld MiB; load %s\n",
                1000.0 * fixed, fixedRss / 1024, LoadAverage().c_str());
    std::vector<double> perFile;
    for (const int count : counts) {
        const fs::path folder = dir.path() / std::to_string(count);
        WriteFolder(folder, count, clip);
        ::sync(); // the new files on disk first: writing them back would slow the runs
        const auto [wall, rss] = best(folder, count);
        perFile.push_back((wall - fixed) / count);
        std::printf("%6d files: %8.1f ms, %6.1f us per file (%6.1f us with the fixed cost), peak "
                    "RSS %ld MiB\n",
                    count, 1000.0 * wall, 1e6 * perFile.back(), 1e6 * wall / count, rss / 1024);
        fs::remove_all(folder);
    }
    const auto [low, high] = std::minmax_element(perFile.begin(), perFile.end());
    std::printf("time per file: highest / lowest = %.2f   (goal: flat within 20 %%)\n",
                *high / *low);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The saves' journals go to a state folder of the bench's own, never the user's.
    const testsupport::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    int files = 500;
    double minSeconds = 180.0, maxSeconds = 300.0;
    fs::path folder;
    bool scaling = false;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--files")
            files = std::atoi(value().c_str());
        else if (arg == "--min-seconds")
            minSeconds = std::atof(value().c_str());
        else if (arg == "--max-seconds")
            maxSeconds = std::atof(value().c_str());
        else if (arg == "--folder")
            folder = value();
        else if (arg == "--scaling")
            scaling = true;
        else if (scaling)
            counts.push_back(std::atoi(argv[i]));
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    return scaling ? Scaling(counts) : Collection(files, minSeconds, maxSeconds, folder);
}
