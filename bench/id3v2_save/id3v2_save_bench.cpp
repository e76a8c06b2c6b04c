// Tag saving benchmark.
//
//  1. TBPM set on 1000 MP3 files that already have padding, so nothing behind
//     the tag moves: our library, TagLib and mutagen each on their own copies.
//  2. A tag that grows in front of 200 MiB (a new file written beside the old one
//     and renamed over it): the save against cp of the
//     same file, and the peak memory of a process doing only that save.
//
// Usage: id3v2_save_bench [FOLDER]   (default: a folder under /tmp, removed afterwards)
//        id3v2_save_bench grow FILE  (internal: one growing save, reports time and RSS)

#include "id3v2/tag.h"
#include "support/mp3_encoder.h"
#include "support/synth.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using cadmira::id3v2::Tid3v2tag;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Our save as the program does it for one row (the program always flushes).
bool OurSetBpm(const std::string& path, const std::string& text, bool flush) {
    Tid3v2tag tag;
    tag.FlushOnSave = flush;
    tag.LoadFromFile(path, 0);
    tag.SetText("TBPM", text);
    return tag.SaveToFile(path, 255, 255, -1) < 0x100;
}

bool FlushFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

bool TagLibSetBpm(const std::string& path, const std::string& text, bool flush) {
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    const auto version = tag->header()->majorVersion() == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
    tag->removeFrames("TBPM");
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    frame->setText(TagLib::String(text, TagLib::String::Latin1));
    tag->addFrame(frame); // the tag owns it
    const bool saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version);
    return saved && (!flush || FlushFile(path));
}

double MutagenSetBpm(const std::vector<std::string>& files, bool flush) {
    std::string command = "/usr/bin/python3 " CADMIRA_MUTAGEN_SET_BPM;
    command += flush ? " --sync 128.50" : " 128.50";
    for (const auto& p : files)
        command += " " + Quote(p);
    double seconds = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = -1;
        pclose(pipe);
    }
    return seconds;
}

int Grow(const std::string& path) {
    Tid3v2tag tag;
    tag.LoadFromFile(path, 0);
    tag.SetText("TBPM", "128.00");
    tag.SetText("TXXX", "");
    tag.SetText("TIT3", std::string(20'000, 'g')); // outgrows the padding: the audio moves
    const auto start = Clock::now();
    const auto result = tag.SaveToFile(path, 255, 255, -1);
    const double took = Seconds(start);
    std::printf("%.6f %ld %u\n", took, PeakRssKiB(), result);
    return result < 0x100 ? 0 : 1;
}

// Runs this program again in a fresh process (so memory figures are its own).
std::string RunSelf(const char* self, const std::vector<std::string>& args) {
    const fs::path out =
        fs::temp_directory_path() / ("id3v2_save_bench." + std::to_string(getpid()));
    std::string command = Quote(self);
    for (const auto& a : args)
        command += " " + Quote(a);
    command += " > " + Quote(out);
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    fs::remove(out);
    return line;
}

double TimeCommand(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "grow")
        return Grow(argv[2]);

    const bool ownFolder = argc < 2;
    const fs::path root =
        ownFolder ? fs::temp_directory_path() / "cadmira_save_bench" : fs::path(argv[1]);
    fs::remove_all(root);
    fs::create_directories(root / "state");
    // The saves' journals go to a state folder of the bench's own, never the user's.
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

    // One MP3 of 10 seconds with a typical tag, saved once by us so it has padding.
    const auto mp3 = cadmira::testsupport::encodeMp3(cadmira::testsupport::clickTrack(120, 10.0));
    const fs::path model = root / "model.mp3";
    cadmira::testsupport::writeBytes(model, mp3);
    {
        Tid3v2tag tag;
        tag.SetText("TIT2", "A title of some length");
        tag.SetText("TPE1", "An artist");
        tag.SetText("TALB", "An album");
        tag.SetText("TBPM", "120");
        tag.SaveToFile(model.string(), 3, 0, 0);
    }
    const int files = 1000;
    const char* names[] = {"ours", "taglib", "mutagen"};
    std::vector<std::vector<std::string>> sets(3);
    auto makeCopies = [&] {
        for (int s = 0; s < 3; ++s) {
            fs::remove_all(root / names[s]);
            fs::create_directory(root / names[s]);
            sets[s].clear();
            for (int i = 0; i < files; ++i) {
                const fs::path p = root / names[s] / ("song" + std::to_string(i) + ".mp3");
                fs::copy_file(model, p);
                sets[s].push_back(p.string());
            }
        }
    };
    std::printf("Setting TBPM on %d files of %ju bytes with padding (nothing moves)\n", files,
                static_cast<std::uintmax_t>(fs::file_size(model)));
    for (const bool flush : {true, false}) {
        makeCopies();
        std::printf(flush ? " each file flushed to disk before the next (as the program saves):\n"
                          : " without flushing (what TagLib and mutagen do by default):\n");
        int failed = 0;
        auto start = Clock::now();
        for (const auto& p : sets[0])
            failed += OurSetBpm(p, "128.50", flush) ? 0 : 1;
        const double ours = Seconds(start);
        start = Clock::now();
        for (const auto& p : sets[1])
            failed += TagLibSetBpm(p, "128.50", flush) ? 0 : 1;
        const double taglib = Seconds(start);
        const double mutagen = MutagenSetBpm(sets[2], flush);
        std::printf("  ours    %8.3f s  %8.1f files/s  (file size after: %ju)\n", ours,
                    files / ours, static_cast<std::uintmax_t>(fs::file_size(sets[0][0])));
        std::printf("  TagLib  %8.3f s  %8.1f files/s  ours is %.2fx as fast\n", taglib,
                    files / taglib, taglib / ours);
        if (mutagen > 0)
            std::printf("  mutagen %8.3f s  %8.1f files/s  ours is %.2fx as fast (interpreter "
                        "start excluded)\n",
                        mutagen, files / mutagen, mutagen / ours);
        else
            std::printf("  mutagen not available\n");
        if (failed != 0)
            std::printf("  %d saves failed\n", failed);
    }
    for (const char* name : names)
        fs::remove_all(root / name);

    // A 200 MiB file with a small tag and no room to spare.
    const fs::path big = root / "big.mp3";
    {
        Tid3v2tag tag;
        tag.SetText("TBPM", "120");
        tag.PaddingMode = 0;
        std::ofstream out(big, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::mt19937 gen(7);
        for (auto& b : block)
            b = static_cast<char>(gen());
        for (int i = 0; i < 200; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.close();
        tag.SaveToFile(big.string(), 3, 0, 0);
    }
    const double bigMiB = static_cast<double>(fs::file_size(big)) / (1 << 20);
    std::printf("\nGrowing the tag in front of %.1f MiB (the audio moves: a new file is written)\n",
                bigMiB);
    // Warm the cache for both sides alike.
    TimeCommand("cat " + Quote(big) + " > /dev/null");
    const double cp = TimeCommand("cp " + Quote(big) + " " + Quote(root / "copy.mp3"));
    const double cpSync = TimeCommand("cp " + Quote(big) + " " + Quote(root / "copy2.mp3") +
                                      " && sync " + Quote(root / "copy2.mp3"));
    fs::remove(root / "copy.mp3");
    fs::remove(root / "copy2.mp3");
    const std::string grow = RunSelf(argv[0], {"grow", big.string()});
    double moved = 0;
    long rss = 0;
    unsigned result = 0;
    std::sscanf(grow.c_str(), "%lf %ld %u", &moved, &rss, &result);
    // The same process loading a small tag: what the program needs before any save.
    const fs::path small = root / "small.mp3";
    cadmira::testsupport::writeBytes(small, mp3);
    const std::string idle = RunSelf(argv[0], {"grow", small.string()});
    double idleTime = 0;
    long idleRss = 0;
    std::sscanf(idle.c_str(), "%lf %ld", &idleTime, &idleRss);
    std::printf("  our save      %7.3f s  %7.1f MiB/s  (result 0x%04X, includes fdatasync)\n",
                moved, bigMiB / moved, result);
    std::printf("  cp            %7.3f s  %7.1f MiB/s  ours at %.0f%% of cp speed\n", cp,
                bigMiB / cp, 100.0 * cp / moved);
    std::printf("  cp + sync     %7.3f s  %7.1f MiB/s  ours at %.0f%% of cp + sync speed\n", cpSync,
                bigMiB / cpSync, 100.0 * cpSync / moved);
    std::printf("  peak RSS      %ld KiB for the 200 MiB save, %ld KiB for a save of a small file "
                "(difference %ld KiB; frame data 20 KiB)\n",
                rss, idleRss, rss - idleRss);

    if (ownFolder)
        fs::remove_all(root);
    return 0;
}
