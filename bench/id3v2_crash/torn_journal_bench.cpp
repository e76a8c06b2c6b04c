// Torn and bit-flipped journals. A save through the journal (a tag that fits
// its space; a growing tag on a file with two hard links) is cut short just
// before it writes the file, and halfway through writing it. Its journal is then
// damaged as a power cut or a failing disk could leave it: cut off at points of
// its header and payload, a bit flipped in every field of its header and at
// points of its payload and at seeded random places, a page of its payload
// zeroed. The file is put back as the crash left it, the damaged journal beside
// it, and opened (a load, as the next scan does).
//
// A damaged journal may leave the file as the crash left it (and then a file
// the crash cut halfway stays so: the journal that could repair it is gone), or
// the recovery may give the file its old or new bytes; it must never write
// anything else. Prints the trials and their outcomes; "other" must be 0.
//
// Usage: id3v2_torn_journal_bench [--mib SIZE] [FOLDER]
//        (default: files of 1 MiB; FOLDER under /tmp, removed after)

#include "crash_fixtures.h"
#include "id3v2/save/journal_folder.h"
#include "support/cut_save.h"

#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace crashbench;
using cadmira::testsupport::Cut;

struct Damage {
    std::string name;
    std::function<void(Bytes&)> apply;
};

// The damages a journal of this length gets: its header page is 4096 bytes,
// fields of 8 bytes from byte 16, then the payload's and the header's checksums.
std::vector<Damage> DamagesOf(std::size_t length) {
    // The journal as it was, for comparison: it puts a half-written file back.
    std::vector<Damage> damages = {{"none", [](Bytes&) {}}};
    const std::size_t payload = length > 4096 ? length - 4096 : 0;
    for (const std::size_t at : {std::size_t{0}, std::size_t{50}, std::size_t{4095},
                                 std::size_t{4096}, 4096 + payload / 2, length - 1})
        damages.push_back({"cut off at " + std::to_string(at), [at](Bytes& j) { j.resize(at); }});
    std::vector<std::size_t> flips = {0, 15};
    for (std::size_t field = 16; field < 16 + 12 * 8; field += 8)
        flips.push_back(field);
    flips.insert(flips.end(), {112, 116, 4096, 4096 + payload / 2, length - 1});
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::size_t> anywhere(0, length - 1);
    for (int i = 0; i < 10; ++i)
        flips.push_back(anywhere(random));
    for (const std::size_t at : flips)
        damages.push_back(
            {"bit flipped at " + std::to_string(at), [at](Bytes& j) { j[at] ^= 0x10; }});
    damages.push_back(
        {"payload page zeroed", [payload](Bytes& j) {
             const std::size_t from = 4096 + (payload / 2 / 4096) * 4096;
             std::fill(j.begin() + static_cast<std::ptrdiff_t>(from),
                       j.begin() + static_cast<std::ptrdiff_t>(std::min(j.size(), from + 4096)), 0);
         }});
    return damages;
}

// Writes bytes into the file's own inode, so its journal name and links stay.
void Overwrite(const fs::path& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

struct Outcome {
    int trials = 0;
    int old = 0;
    int fresh = 0;
    int left = 0;  // as the crash left it, halfway
    int other = 0; // bytes the recovery wrote that are neither old nor new
};

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const TrialArguments arguments = ParseTrialArguments(argc, argv, "cadmira_torn_journal_bench");
    const std::size_t mib = arguments.mib;
    const fs::path& root = arguments.root;
    fs::create_directories(root / "music");
    UseStateFolder(root / "state");
    const fs::path journals = root / "state" / "cadmira" / "journals";

    const std::vector<Scenario> all = Scenarios(AudioOf(mib << 20), root / "once.mp3");
    std::printf("Torn and bit-flipped journals of saves cut short, files of %zu MiB, in %s\n", mib,
                root.c_str());
    std::printf("  %-44s %7s %5s %5s %10s %6s\n", "save, cut", "trials", "old", "new", "as it was",
                "other");
    Outcome total;
    for (const Scenario& s : all) {
        if (std::string(s.name).starts_with("growing (") || std::string(s.name).starts_with("shr"))
            continue; // a new version replaces the file: no journal
        const fs::path song = root / "music" / "song.mp3";
        const fs::path other = root / "music" / "second name.mp3";
        auto reset = [&] {
            for (const auto& entry : fs::directory_iterator(root / "music"))
                fs::remove(entry.path());
            fs::remove_all(journals);
            Write(song, s.original);
            if (s.hardLink)
                fs::create_hard_link(song, other);
        };
        reset();
        (void)cadmira::jobs::SaveRowBpm(song.string(), s.bpm);
        const Bytes saved = Read(song);
        for (const Cut cut : {Cut::kBeforeWrite, Cut::kHalfWritten}) {
            reset();
            if (!cadmira::testsupport::RunCutShort(song, cut, saved, [&] {
                    (void)cadmira::jobs::SaveRowBpm(song.string(), s.bpm);
                })) {
                std::fprintf(stderr, "%s: the save was not cut short\n", s.name);
                return 1;
            }
            cadmira::id3v2::FileIdentity file;
            (void)cadmira::id3v2::IdentifyPath(song.string(), file);
            const fs::path journal =
                journals / cadmira::id3v2::JournalName(file.fileSystem, file.inode);
            const Bytes crashed = Read(song);
            const Bytes sealed = Read(journal);
            Outcome o;
            for (const Damage& damage : DamagesOf(sealed.size())) {
                Overwrite(song, crashed);
                for (const auto& entry : fs::directory_iterator(journals))
                    fs::remove(entry.path());
                Bytes damaged = sealed;
                damage.apply(damaged);
                Write(journal, damaged);
                ::chmod(journal.c_str(), 0600);
                (void)cadmira::jobs::ReadRowTag(song.string());
                const Bytes after = Read(song);
                ++o.trials;
                if (after == s.original)
                    ++o.old;
                else if (after == saved)
                    ++o.fresh;
                else if (after == crashed)
                    ++o.left;
                else {
                    ++o.other;
                    std::printf("    other bytes after: %s\n", damage.name.c_str());
                }
            }
            const std::string name =
                std::string(s.name) + (cut == Cut::kBeforeWrite ? ", before writing" : ", halfway");
            std::printf("  %-44s %7d %5d %5d %10d %6d\n", name.c_str(), o.trials, o.old, o.fresh,
                        o.left, o.other);
            total.trials += o.trials;
            total.old += o.old;
            total.fresh += o.fresh;
            total.left += o.left;
            total.other += o.other;
        }
    }
    std::printf("  %-44s %7d %5d %5d %10d %6d\n", "all", total.trials, total.old, total.fresh,
                total.left, total.other);
    if (arguments.ownFolder)
        fs::remove_all(root);
    return total.other == 0 ? 0 : 1;
}
