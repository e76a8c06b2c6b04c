// Crash trials of the tag save, and what its safety costs.
//
//  1. Kill trials: `cadmira-cli set-bpm`'s save (SaveRowBpm) runs in a child
//     process that the parent kills with SIGKILL after a random delay within the
//     save's own duration, on a tag that grows (the audio moves forward), one
//     that shrinks (it moves back), one that fits its space (only the tag is
//     rewritten) and a growing one on a file with two hard links. After each
//     kill the file is opened again (a load) and compared byte for byte with the
//     file before the save and the file a whole save makes. Prints kills,
//     kills that landed while the save was running, and damaged files.
//  2. Cost: the crash-safe save against the in-place save it replaced (the
//     tag's CrashSafeSave off), in the same run: TBPM set on files whose tag
//     fits (one file after another, each flushed), and a tag growing in front
//     of 100 MiB; with peak memory of a process doing only that save.
//  3. Padding rounding: bytes written by the first save of a 3-byte TBPM into a
//     100 MiB file whose tag has no padding, and by a second save.
//
// Usage: id3v2_crash_bench [--kills N] [--mib SIZE] [--also-in-place] [--keep-length] [FOLDER]
//        (defaults: 240 kills on files of 16 MiB; FOLDER under /tmp, removed after;
//        --also-in-place repeats the trials with the in-place save, for comparison;
//        --keep-length saves as cadmira-cli does, keeping a fitting tag's file length)
//        id3v2_crash_bench grow FILE SAFE   (internal: one growing save; time, RSS)

#include "crash_fixtures.h"
#include "id3v2/tag.h"
#include "jobs/row_tag.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace crashbench;
using cadmira::id3v2::Tid3v2tag;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Outcome {
    int kills = 0;
    int midSave = 0; // the kill came while the save was running
    int old = 0;
    int fresh = 0;
    int damaged = 0;
    int leftovers = 0; // a journal or a new version still there after the next open
};

// The save's own files still there: new versions beside the file, journals in the
// state folder.
int Leftovers(const fs::path& folder, const fs::path& journals) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        count += entry.path().filename().string().starts_with(".cadmira-");
    for (const auto& entry : fs::directory_iterator(journals, ec)) {
        ++count;
        fs::remove(entry.path());
    }
    return count;
}

// The row save as the window makes it (or, with --keep-length, as set-bpm does: a tag
// that fits keeps the file's length); with safe off, the same through the in-place save
// that the crash-safe one replaced.
bool gKeepLength = false;
cadmira::id3v2::TagResult SetBpm(const fs::path& path, const char* bpm, bool safe) {
    if (safe) {
        cadmira::jobs::RowSaveChoices choices;
        choices.keepFileLength = gKeepLength;
        return cadmira::jobs::SaveRowBpm(path.string(), bpm, choices);
    }
    Tid3v2tag tag;
    tag.CrashSafeSave = false;
    tag.LoadFromFile(path.string(), 0);
    tag.SetText("TBPM", bpm);
    return tag.SaveToFile(path.string(), 255, 255, -1);
}

Outcome KillTrials(const fs::path& folder, const fs::path& journals, const Scenario& s, int kills,
                   bool safe, std::mt19937& random) {
    const fs::path path = folder / "song.mp3";
    const fs::path other = folder / "second name.mp3";
    auto reset = [&] {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        Write(path, s.original);
        if (s.hardLink)
            fs::create_hard_link(path, other);
    };
    // The file a whole save makes, and how long a save takes here.
    reset();
    const auto start = Clock::now();
    if (SetBpm(path, s.bpm, safe) >= 0x100) {
        std::fprintf(stderr, "%s: the save itself failed\n", s.name);
        std::exit(1);
    }
    const double took = Seconds(start);
    const Bytes saved = Read(path);

    Outcome outcome;
    std::uniform_real_distribution<double> delay(0.0, took * 1.1);
    for (int k = 0; k < kills; ++k) {
        reset();
        const pid_t child = fork();
        if (child == 0) {
            const auto result = SetBpm(path, s.bpm, safe);
            _exit(result < 0x100 ? 0 : 1);
        }
        const auto wait = std::chrono::duration<double>(delay(random));
        const auto until = Clock::now() + wait;
        while (Clock::now() < until) {
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ++outcome.kills;
        if (WIFSIGNALED(status))
            ++outcome.midSave;
        (void)cadmira::jobs::ReadRowTag(path.string()); // the next open of the file
        const Bytes after = Read(path);
        const bool linksAgree = !s.hardLink || Read(other) == after;
        if (after == s.original && linksAgree)
            ++outcome.old;
        else if (after == saved && linksAgree)
            ++outcome.fresh;
        else
            ++outcome.damaged;
        outcome.leftovers += Leftovers(folder, journals);
    }
    return outcome;
}

// One growing save of the file in a fresh process, so its memory is its own.
int Grow(const std::string& path, bool safe) {
    Tid3v2tag tag;
    tag.CrashSafeSave = safe;
    tag.LoadFromFile(path, 0);
    tag.SetText("TIT3", std::string(20'000, 'g'));
    const auto start = Clock::now();
    const auto result = tag.SaveToFile(path, 255, 255, -1);
    std::printf("%.6f %ld %u\n", Seconds(start), PeakRssKiB(), result);
    return result < 0x100 ? 0 : 1;
}

bool RunGrow(const char* self, const fs::path& file, bool safe, double& seconds, long& rss) {
    const std::string command =
        std::string("'") + self + "' grow '" + file.string() + "' " + (safe ? "1" : "0");
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    unsigned result = 0;
    const bool read = std::fscanf(pipe, "%lf %ld %u", &seconds, &rss, &result) == 3;
    return pclose(pipe) == 0 && read;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines as they come, also into a file
    if (argc == 4 && std::string(argv[1]) == "grow")
        return Grow(argv[2], std::string(argv[3]) == "1");
    int kills = 240;
    std::size_t mib = 16;
    bool alsoInPlace = false;
    fs::path root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--kills" && i + 1 < argc)
            kills = std::atoi(argv[++i]);
        else if (arg == "--also-in-place")
            alsoInPlace = true;
        else if (arg == "--keep-length")
            gKeepLength = true;
        else if (arg == "--mib" && i + 1 < argc)
            mib = static_cast<std::size_t>(std::atoi(argv[++i]));
        else
            root = arg;
    }
    const bool ownFolder = root.empty();
    if (ownFolder)
        root = fs::temp_directory_path() / "cadmira_crash_bench";
    fs::remove_all(root);
    fs::create_directories(root / "trials");
    UseStateFolder(root / "state");

    const Bytes audio = AudioOf(mib << 20);
    const std::vector<Scenario> scenarios = Scenarios(audio, root / "once.mp3");
    std::mt19937 random(20261216);
    Outcome total;
    for (const bool safe : {true, false}) {
        if (!safe && !alsoInPlace)
            break;
        std::printf("Kill trials of the %s save: SIGKILL at a random instant of a save, files of "
                    "%zu MiB, in %s\n",
                    safe ? "crash-safe" : "in-place", mib, root.c_str());
        std::printf("  %-34s %6s %9s %6s %6s %8s %10s\n", "tag", "kills", "mid-save", "old", "new",
                    "damaged", "leftovers");
        Outcome all;
        for (const Scenario& s : scenarios) {
            const Outcome o =
                KillTrials(root / "trials", root / "state" / "cadmira" / "journals", s,
                           kills / static_cast<int>(scenarios.size()), safe, random);
            std::printf("  %-34s %6d %9d %6d %6d %8d %10d\n", s.name, o.kills, o.midSave, o.old,
                        o.fresh, o.damaged, o.leftovers);
            all.kills += o.kills;
            all.midSave += o.midSave;
            all.old += o.old;
            all.fresh += o.fresh;
            all.damaged += o.damaged;
            all.leftovers += o.leftovers;
        }
        std::printf("  %-34s %6d %9d %6d %6d %8d %10d\n", "all", all.kills, all.midSave, all.old,
                    all.fresh, all.damaged, all.leftovers);
        if (safe)
            total = all;
    }
    fs::remove_all(root / "trials");

    // What the safety costs: the same saves in place, in the same run.
    std::printf("\nCost against the in-place save (each file flushed, as the program saves)\n");
    {
        const int files = 200;
        fs::create_directories(root / "fit");
        const Bytes small =
            Scenarios(Bytes(audio.begin(), audio.begin() + (256 << 10)), root / "once.mp3")[2]
                .original;
        // Alternating rounds, medians: the machine is shared and noisy.
        std::vector<double> rounds[2];
        for (int round = 0; round < 5; ++round) {
            for (const bool safe : {false, true}) {
                std::vector<fs::path> paths;
                for (int i = 0; i < files; ++i) {
                    paths.push_back(root / "fit" / ("song" + std::to_string(i) + ".mp3"));
                    Write(paths.back(), small);
                }
                const auto start = Clock::now();
                for (const auto& p : paths) {
                    Tid3v2tag tag;
                    tag.CrashSafeSave = safe;
                    tag.LoadFromFile(p.string(), 0);
                    tag.SetText("TBPM", round % 2 ? "128.50" : "64.25");
                    tag.SaveToFile(p.string(), 255, 255, -1);
                }
                rounds[safe ? 1 : 0].push_back(Seconds(start));
            }
        }
        const double seconds[2] = {Median(rounds[0]), Median(rounds[1])};
        std::printf(
            "  TBPM into %d files whose tag fits (median of 5): in place %.3f s (%.1f files/s), "
            "crash-safe %.3f s (%.1f files/s): %.2fx the time\n",
            files, seconds[0], files / seconds[0], seconds[1], files / seconds[1],
            seconds[1] / seconds[0]);
        fs::remove_all(root / "fit");
    }
    {
        const Bytes big = TagWith(0) + AudioOf(100 << 20);
        const fs::path file = root / "big.mp3";
        std::vector<double> rounds[2];
        long rss[2] = {0, 0};
        for (int round = 0; round < 3; ++round) {
            for (const bool safe : {false, true}) {
                Write(file, big);
                double took = 0;
                if (!RunGrow(argv[0], file, safe, took, rss[safe ? 1 : 0]))
                    std::fprintf(stderr, "the growing save failed\n");
                rounds[safe ? 1 : 0].push_back(took);
            }
        }
        const double seconds[2] = {Median(rounds[0]), Median(rounds[1])};
        std::printf("  a tag growing in front of 100 MiB (median of 3): in place %.3f s (peak RSS "
                    "%ld KiB), "
                    "crash-safe %.3f s (peak RSS %ld KiB): %.2fx the time\n",
                    seconds[0], rss[0], seconds[1], rss[1], seconds[1] / seconds[0]);

        // The padding rounding: the first TBPM makes the tag outgrow its space.
        Write(file, big);
        std::uint64_t before = cadmira::id3v2::BytesWrittenSoFar();
        (void)cadmira::jobs::SaveRowBpm(file.string(), "128");
        const std::uint64_t first = cadmira::id3v2::BytesWrittenSoFar() - before;
        before = cadmira::id3v2::BytesWrittenSoFar();
        (void)cadmira::jobs::SaveRowBpm(file.string(), "129");
        const std::uint64_t second = cadmira::id3v2::BytesWrittenSoFar() - before;
        std::printf("\nPadding rounding: a 3-byte TBPM into a file of %zu bytes whose tag has "
                    "no padding writes %llu bytes (%.1f MB) the first time, %llu bytes the "
                    "second time\n",
                    big.size(), static_cast<unsigned long long>(first), first / 1e6,
                    static_cast<unsigned long long>(second));
        fs::remove(file);
    }
    if (ownFolder)
        fs::remove_all(root);
    return total.damaged == 0 ? 0 : 1;
}
