// Loads the ID3v2 tags of a folder of 1000 MP3 files (typical tags of 1-4 KiB,
// every twentieth with a 200 KiB picture) with our loader and with TagLib, in
// the same run and on the same warm files, and prints both rates and their
// ratio. Then loads a 100 MiB tag in a child process and prints its peak RSS.
//
// Usage: id3v2_load_bench [FOLDER] [ROUNDS]   (FOLDER is made and filled if empty)

#include "id3v2/tag.h"
#include "id3v2/unsync.h"
#include "tag_bytes.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace cadmira::id3v2;
using namespace cadmira::id3v2::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Utf16Frame(int version, const char* id, const std::string& latin1) {
    Bytes data = B({1, 0xFF, 0xFE});
    for (char c : latin1)
        data = data + B({static_cast<unsigned char>(c), 0});
    return Frame(version, id, data);
}

// A stand-in for audio: MPEG frame headers followed by noise, 256 KiB.
Bytes Audio(std::mt19937& rng) {
    Bytes audio(256 * 1024);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = (i % 417 == 0) ? 0xFF : static_cast<std::uint8_t>(rng());
    return audio;
}

std::vector<fs::path> MakeFolder(const fs::path& dir) {
    std::vector<fs::path> files;
    fs::create_directories(dir);
    std::mt19937 rng(7);
    const Bytes audio = Audio(rng);
    for (int n = 0; n < kFiles; ++n) {
        const fs::path path = dir / ("track" + std::to_string(n) + ".mp3");
        files.push_back(path);
        if (fs::exists(path))
            continue;
        const int v = (n % 3 == 0) ? 4 : 3;
        Bytes body = TextFrame(v, "TIT2", "Title number " + std::to_string(n)) +
                     Utf16Frame(v, "TPE1", "Artist " + std::to_string(n % 37)) +
                     TextFrame(v, "TALB", "Album of the year") + TextFrame(v, "TBPM", "128") +
                     TextFrame(v, "TCON", "Electronic") + TextFrame(v, "TRCK", "3/12") +
                     Frame(v, "COMM", B({0, 'e', 'n', 'g', 0}) + Str("A longer comment text"));
        // Some tags carry private data or lyrics, so sizes spread over 1-4 KiB.
        body = body + Frame(v, "PRIV", Bytes(rng() % 3000, 0x20));
        if (n % 20 == 0) {
            Bytes picture(200 * 1024);
            for (auto& b : picture)
                b = static_cast<std::uint8_t>(rng());
            body = body + Frame(v, "APIC", B({0}) + Str("image/jpeg") + B({0, 3, 0}) + picture);
        }
        body = body + Bytes(1024, 0);
        WriteFile(path, Tag(v, body) + audio);
    }
    return files;
}

using Clock = std::chrono::steady_clock;

// Reads what the program shows of each file: TBPM, TPE1 and TIT2.
std::size_t LoadOurs(const std::vector<fs::path>& files) {
    std::size_t chars = 0;
    std::string text;
    for (const auto& f : files) {
        Tid3v2tag tag;
        if (!Succeeded(tag.LoadFromFile(f.string(), 0)))
            std::abort();
        for (const char* id : {"TBPM", "TPE1", "TIT2"}) {
            tag.GetText(id, text);
            chars += text.size();
        }
    }
    return chars;
}

std::size_t LoadTagLib(const std::vector<fs::path>& files) {
    std::size_t chars = 0;
    for (const auto& f : files) {
        TagLib::MPEG::File file(f.c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
        if (tag == nullptr)
            std::abort();
        const auto& map = tag->frameListMap();
        for (const char* id : {"TBPM", "TPE1", "TIT2"}) {
            auto it = map.find(id);
            if (it != map.end() && !it->second.isEmpty())
                chars += it->second.front()->toString().to8Bit().size();
        }
    }
    return chars;
}

template <typename F> double BestSeconds(F&& load, int rounds) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        load();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Loads the file in a child process; returns the child's peak RSS in KiB.
long PeakRssOfLoad(const fs::path& path, std::uint32_t& frameBytes) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        Tid3v2tag tag;
        const TagResult r = tag.LoadFromFile(path.string(), 0);
        std::uint32_t bytes = 0;
        for (std::uint32_t i = 1; i <= tag.Frames.Count(); ++i)
            bytes += tag.Frames.DataSize(i);
        if (!Succeeded(r))
            bytes = 0;
        (void)!write(pipeFd[1], &bytes, sizeof bytes);
        _exit(0);
    }
    close(pipeFd[1]);
    (void)!read(pipeFd[0], &frameBytes, sizeof frameBytes);
    close(pipeFd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

long BaselineRss() {
    const pid_t pid = fork();
    if (pid == 0) {
        Tid3v2tag tag;
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "cadmira-id3v2-bench";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("folder: %s\n", dir.c_str());
    const std::vector<fs::path> files = MakeFolder(dir);

    // Warm the page cache and check that both read the same texts.
    const std::size_t ourChars = LoadOurs(files);
    const std::size_t theirChars = LoadTagLib(files);
    std::printf("texts read: ours %zu chars, TagLib %zu chars\n", ourChars, theirChars);

    const double ours = BestSeconds([&] { LoadOurs(files); }, rounds);
    const double taglib = BestSeconds([&] { LoadTagLib(files); }, rounds);
    std::printf("load %d files, best of %d: ours %.1f ms (%.0f files/s), TagLib %.1f ms (%.0f "
                "files/s)\n",
                kFiles, rounds, ours * 1e3, kFiles / ours, taglib * 1e3, kFiles / taglib);
    std::printf("ratio: ours is %.2fx the speed of TagLib\n", taglib / ours);

    // One 100 MiB frame; the version 3 variant is unsynchronised as a whole.
    const long baseline = BaselineRss();
    for (const bool unsync : {false, true}) {
        const fs::path big = dir / (unsync ? "big-unsync.mp3" : "big.mp3");
        Bytes picture(100u << 20);
        std::mt19937 rng(3);
        for (auto& b : picture)
            b = static_cast<std::uint8_t>(rng());
        Bytes body = TextFrame(3, "TBPM", "128") + Frame(3, "APIC", picture) + Bytes(512, 0);
        picture.clear();
        picture.shrink_to_fit();
        if (unsync)
            ApplyUnsyncInPlace(body);
        WriteFile(big, Tag(3, body, unsync ? 0x80 : 0x00) + B({0xFF, 0xFB, 0x90, 0}));
        body.clear();
        body.shrink_to_fit();
        std::uint32_t frameBytes = 0;
        const long rss = PeakRssOfLoad(big, frameBytes);
        std::printf("100 MiB tag%s: frame data %.1f MiB, peak RSS %.1f MiB (empty process %.1f "
                    "MiB), overhead %.1f MiB\n",
                    unsync ? " (whole-tag unsync)" : "", frameBytes / 1048576.0, rss / 1024.0,
                    baseline / 1024.0, (rss - baseline) / 1024.0 - frameBytes / 1048576.0);
        fs::remove(big);
    }
    return 0;
}
