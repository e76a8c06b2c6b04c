// Power cuts during a save, on a real ext4 file system. The music folder and
// the state folder (where journals are kept) live on an ext4 image mounted
// through a loop device, with the periodic journal commit of ext4 put off
// (commit=600), so what reaches the image is what the save sent to the device
// itself (and what the kernel wrote back on its own). For each step of a save
// (`cadmira-cli set-bpm`'s SaveRowBpm) the save is stopped just before that
// step, the image is copied as it stands (a power cut: whatever the page cache
// still held is lost), and the copy is mounted (ext4 replays its own journal)
// and the file opened, as after a reboot. Each cut is made twice: as it comes,
// and after the kernel wrote back the first half of the file (as it may at any
// moment on its own), which leaves a file rewritten in place half new. The file
// must be the old one or the new one, byte for byte, with both names agreeing;
// nothing of the save may stay behind.
//
// Needs root (a loop device and mount). Usage:
//   id3v2_power_cut_bench [--mib SIZE] [FOLDER]
//   (default: files of 1 MiB; FOLDER under /tmp, removed after)

#include "crash_fixtures.h"
#include "id3v2/tag_file.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace crashbench;

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void Mount(const fs::path& image, const fs::path& at) {
    if (!Run("mount -o loop,commit=600 '" + image.string() + "' '" + at.string() + "'")) {
        std::fprintf(stderr, "cannot mount %s\n", image.c_str());
        std::exit(1);
    }
}

void Unmount(const fs::path& at) {
    for (int attempt = 0; attempt < 20 && !Run("umount '" + at.string() + "'"); ++attempt)
        ::usleep(100'000);
}

// The child's plan: stop before this step, tell the parent, and wait to be cut.
int stopAt = -1;
int stepsSeen = 0;
int toParent = -1;
const char* halfWrittenBack = nullptr; // the file whose first half goes to the device first

void WriteBackFirstHalf(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        ::sync_file_range(fd, 0, st.st_size / 2,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
    if (fd >= 0)
        ::close(fd);
}

void StopHere(cadmira::id3v2::FileStep, int, std::int64_t, std::span<const std::uint8_t>,
              std::int64_t) {
    if (stepsSeen++ != stopAt)
        return;
    if (halfWrittenBack != nullptr)
        WriteBackFirstHalf(halfWrittenBack);
    const char reached = 's';
    (void)::write(toParent, &reached, 1);
    for (;;)
        ::pause();
}

void CountSteps(cadmira::id3v2::FileStep, int, std::int64_t, std::span<const std::uint8_t>,
                std::int64_t) {
    ++stepsSeen;
}

// A copy of the image as the device holds it now, read through the page cache of
// the image file, which is where the loop device writes.
void CopyImage(const fs::path& from, const fs::path& to) {
    const Bytes bytes = Read(from);
    Write(to, bytes);
}

struct Outcome {
    int cuts = 0;
    int halfDone = 0; // the file was neither old nor new before it was opened
    int old = 0;
    int fresh = 0;
    int damaged = 0;
    int leftovers = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::geteuid() != 0) {
        std::printf("Power-cut trials skipped: mounting a file system image needs root\n");
        return 0;
    }
    const TrialArguments arguments = ParseTrialArguments(argc, argv, "cadmira_power_cut_bench");
    const std::size_t mib = arguments.mib;
    const fs::path& root = arguments.root;
    fs::create_directories(root / "mnt");
    fs::create_directories(root / "after");
    const fs::path image = root / "disk.img";
    const fs::path cut = root / "cut.img";
    const fs::path mnt = root / "mnt";
    const fs::path after = root / "after";
    if (!Run("truncate -s " + std::to_string(32 + 8 * mib) + "M '" + image.string() + "'") ||
        !Run("mkfs.ext4 -q -F '" + image.string() + "'")) {
        std::fprintf(stderr, "cannot make the ext4 image\n");
        return 1;
    }
    Mount(image, mnt);
    UseStateFolder(mnt / "state");
    const std::vector<Scenario> scenarios = Scenarios(AudioOf(mib << 20), mnt / "once.mp3");
    const fs::path music = mnt / "music";
    const fs::path song = music / "song.mp3";
    const fs::path other = music / "second name.mp3";

    std::printf("Power cuts before every step of a save (twice: as it comes, and with the first "
                "half of the file written back), ext4 image, files of %zu MiB\n",
                mib);
    std::printf("  %-34s %5s %10s %5s %5s %8s %10s\n", "tag", "cuts", "half-done", "old", "new",
                "damaged", "leftovers");
    Outcome total;
    for (const Scenario& s : scenarios) {
        auto reset = [&] {
            fs::remove_all(music);
            fs::remove_all(mnt / "state");
            fs::create_directories(music);
            Write(song, s.original);
            if (s.hardLink)
                fs::create_hard_link(song, other);
            // The files as they were before the save are on the device.
            const int fd = ::open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::syncfs(fd);
            ::close(fd);
        };
        // The file a whole save makes, and its steps.
        reset();
        stepsSeen = 0;
        cadmira::id3v2::SetFileStepHook(&CountSteps);
        (void)cadmira::jobs::SaveRowBpm(song.string(), s.bpm);
        cadmira::id3v2::SetFileStepHook(nullptr);
        const int steps = stepsSeen;
        const Bytes saved = Read(song);

        Outcome o;
        for (int cutAt = 0; cutAt < 2 * steps; ++cutAt) {
            const int step = cutAt / 2;
            const bool writeBack = cutAt % 2 == 1;
            reset();
            int pipe[2];
            if (::pipe(pipe) != 0)
                return 1;
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(pipe[0]);
                toParent = pipe[1];
                stopAt = step;
                stepsSeen = 0;
                halfWrittenBack = writeBack ? song.c_str() : nullptr;
                cadmira::id3v2::SetFileStepHook(&StopHere);
                (void)cadmira::jobs::SaveRowBpm(song.string(), s.bpm);
                ::_exit(0);
            }
            ::close(pipe[1]);
            char reached = 0;
            const bool stopped = ::read(pipe[0], &reached, 1) == 1;
            ::close(pipe[0]);
            CopyImage(image, cut); // the power goes
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!stopped)
                continue;
            ++o.cuts;

            // The reboot: the copy is mounted and the file opened.
            Mount(cut, after);
            UseStateFolder(after / "state");
            const fs::path file = after / "music" / "song.mp3";
            const Bytes before = Read(file);
            o.halfDone += before != s.original && before != saved;
            (void)cadmira::jobs::ReadRowTag(file.string());
            const Bytes now = Read(file);
            const bool linksAgree = !s.hardLink || Read(after / "music" / "second name.mp3") == now;
            if (now == s.original && linksAgree)
                ++o.old;
            else if (now == saved && linksAgree)
                ++o.fresh;
            else
                ++o.damaged;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(after / "music", ec))
                o.leftovers += entry.path().filename().string().starts_with(".cadmira-");
            for (const auto& entry :
                 fs::directory_iterator(after / "state" / "cadmira" / "journals", ec)) {
                (void)entry;
                ++o.leftovers;
            }
            UseStateFolder(mnt / "state");
            Unmount(after);
        }
        std::printf("  %-34s %5d %10d %5d %5d %8d %10d\n", s.name, o.cuts, o.halfDone, o.old,
                    o.fresh, o.damaged, o.leftovers);
        total.cuts += o.cuts;
        total.halfDone += o.halfDone;
        total.old += o.old;
        total.fresh += o.fresh;
        total.damaged += o.damaged;
        total.leftovers += o.leftovers;
    }
    std::printf("  %-34s %5d %10d %5d %5d %8d %10d\n", "all", total.cuts, total.halfDone, total.old,
                total.fresh, total.damaged, total.leftovers);
    Unmount(mnt);
    if (arguments.ownFolder)
        fs::remove_all(root);
    return total.damaged == 0 ? 0 : 1;
}
