// Fuzz target for what the next open of a file does with the journal of a save
// cut short: the input becomes a journal in the private journal folder, under
// the name of a file beside it, and the file is loaded. Whatever the journal
// holds, the load must leave the file byte for byte as it was, or give it
// exactly the old bytes and length the journal keeps (a half-written save put
// back); and it must write nothing else. The first byte picks how the input
// becomes a journal:
//   0: as it is (most inputs then fail a checksum: a torn or foreign journal);
//   1: resealed: both checksums made right and the file's device and inode put
//      in, so any header fields reach the checks behind the checksums;
//   2: built: a journal of a real change of the file, the file then made a mix
//      of old, new and other bytes, as a crash, or another program, leaves it.
//      Here the outcome is known exactly: put back when the file is a mix of old
//      and new, left alone otherwise.

#include "folder_file.h"
#include "id3v2/save/journal_folder.h"
#include "id3v2/save/journal_record.h"
#include "id3v2/tag.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace cadmira::id3v2;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The journal folder of the run's own state folder, made once.
fs::path JournalsFolder() {
    static const fs::path folder = [] {
        FuzzStateFolder();
        UniqueFd journals;
        Check(OpenJournalFolder(true, journals) == FileError::kNone);
        return FuzzStateFolder() / "cadmira" / "journals";
    }();
    return folder;
}

void WriteFile(const fs::path& path, const Bytes& bytes, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    Check(fd >= 0);
    WriteAll(fd, bytes.data(), bytes.size());
    Check(fchmod(fd, mode) == 0);
    close(fd);
}

// The file with the journal's old bytes put back and its old length.
std::optional<Bytes> Restored(const Bytes& file, const Bytes& journal) {
    const auto header = DecodeJournalHeader(journal);
    if (!header ||
        journal.size() < static_cast<std::size_t>(kJournalPayloadStart + header->PayloadLength()))
        return std::nullopt;
    const JournalHeader& h = *header;
    Bytes out = file;
    out.resize(static_cast<std::size_t>(h.sizeBefore), 0);
    const auto payload = journal.begin() + kJournalPayloadStart;
    std::copy_n(payload, h.oldPrefixLength, out.begin() + h.offset);
    std::copy(payload + h.NewBytesStart() + h.sharedFrom, payload + h.PayloadLength(),
              out.begin() + h.offset + h.oldPrefixLength);
    return out;
}

struct Scenario {
    Bytes file;                    // the file before the load
    Bytes journal;                 // the journal beside it
    std::optional<Bytes> expected; // the one right outcome, when known
};

// Puts the file's device and inode (and, when asked, its version) into the
// header and seals header and payload.
void Seal(Bytes& journal, JournalHeader& h, const fs::path& path, const struct stat& st,
          bool sameVersion) {
    FileIdentity file;
    Check(IdentifyPath(path.string(), file) == FileError::kNone);
    h.fileSystem = file.fileSystem;
    h.inode = file.inode;
    if (sameVersion) {
        h.sizeBefore = st.st_size;
        h.modifiedNs = st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec;
        h.changedNs = st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec;
    }
    // The checksum covers the payload the header declares, as far as the journal
    // holds it (unsigned sums: the fields may be anything).
    const std::uint64_t declared =
        static_cast<std::uint64_t>(h.oldPrefixLength) + static_cast<std::uint64_t>(h.newLength);
    const std::size_t held = journal.size() - static_cast<std::size_t>(kJournalPayloadStart);
    h.payloadCrc =
        JournalCrc(std::span(journal.data() + kJournalPayloadStart,
                             static_cast<std::size_t>(std::min<std::uint64_t>(declared, held))));
    const Bytes header = EncodeJournalHeader(h);
    std::copy(header.begin(), header.end(), journal.begin());
}

// Mode 1: the input's bytes as a header page and payload, resealed.
Scenario Resealed(FuzzedDataProvider& input, const fs::path& path) {
    Scenario s;
    s.file = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 8192));
    WriteFile(path, s.file, 0644);
    const bool sameVersion = input.ConsumeBool();
    JournalHeader h;
    h.sizeBefore = input.ConsumeIntegral<std::int64_t>();
    h.offset = input.ConsumeIntegral<std::int64_t>();
    h.newLength = input.ConsumeIntegral<std::int64_t>();
    h.oldPrefixLength = input.ConsumeIntegral<std::int64_t>();
    h.sharedFrom = input.ConsumeIntegral<std::int64_t>();
    h.finalLength = input.ConsumeIntegral<std::int64_t>();
    // Small values are what reach the comparison; keep most of them small.
    if (input.ConsumeBool()) {
        for (std::int64_t* field : {&h.sizeBefore, &h.offset, &h.newLength, &h.oldPrefixLength,
                                    &h.sharedFrom, &h.finalLength})
            *field = static_cast<std::int64_t>(static_cast<std::uint64_t>(*field) % 9000);
    }
    s.journal.assign(static_cast<std::size_t>(kJournalPayloadStart), 0);
    const Bytes payload = input.ConsumeRemainingBytes<std::uint8_t>();
    s.journal.insert(s.journal.end(), payload.begin(), payload.end());
    struct stat st {};
    Check(stat(path.c_str(), &st) == 0);
    Seal(s.journal, h, path, st, sameVersion);
    return s;
}

// Mode 2: a real change of the file, and the file left part-way or changed.
Scenario Built(FuzzedDataProvider& input, const fs::path& path) {
    // The input seeds a generator that makes every choice and every byte, so that
    // any input, however short, makes a file of some size and a change of it.
    const Bytes seedBytes = input.ConsumeRemainingBytes<std::uint8_t>();
    std::mt19937 random(JournalCrc(seedBytes));
    auto in = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    auto bytesOf = [&](std::int64_t n) {
        Bytes out(static_cast<std::size_t>(n));
        for (std::uint8_t& b : out)
            b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        return out;
    };
    const std::int64_t S = in(0, 6000);
    const Bytes old = bytesOf(S);
    JournalHeader h;
    h.sizeBefore = S;
    h.offset = in(0, S);
    Bytes newBytes;
    Bytes oldPrefix;
    if (in(0, 1) == 0) {
        // Same length: new bytes over as many old ones.
        const std::int64_t n = in(0, S - h.offset);
        oldPrefix.assign(old.begin() + h.offset, old.begin() + h.offset + n);
        newBytes = bytesOf(n);
        h.oldPrefixLength = n;
        h.sharedFrom = n;
        h.newLength = n;
        h.finalLength = S;
    } else {
        // A new tail: a new head of any length, then the old bytes behind the old head.
        const std::int64_t oldHead = in(0, S - h.offset);
        const std::int64_t newHead = in(0, 3000);
        oldPrefix.assign(old.begin() + h.offset, old.begin() + h.offset + oldHead);
        newBytes = bytesOf(newHead);
        newBytes.insert(newBytes.end(), old.begin() + h.offset + oldHead, old.end());
        h.oldPrefixLength = oldHead;
        h.sharedFrom = newHead;
        h.newLength = static_cast<std::int64_t>(newBytes.size());
        h.finalLength = h.offset + h.newLength;
    }
    Bytes finished = old;
    finished.resize(static_cast<std::size_t>(std::max(h.finalLength, S)), 0);
    std::copy(newBytes.begin(), newBytes.end(), finished.begin() + h.offset);
    finished.resize(static_cast<std::size_t>(h.finalLength));

    // The file: block by block old, new, or another program's bytes; a length
    // between the two, or any.
    Scenario s;
    const std::int64_t shortest = std::min(S, h.finalLength);
    const std::int64_t longest = std::max(S, h.finalLength);
    const std::int64_t length = in(0, 3) != 0 ? in(shortest, longest) : in(0, longest + 100);
    s.file.assign(static_cast<std::size_t>(length), 0);
    bool foreign = length < shortest || length > longest;
    bool allNew = length == h.finalLength;
    const bool others = in(0, 1) == 0; // whether another program wrote blocks too
    for (std::int64_t at = 0; at < length; at += 64) {
        const auto pick = static_cast<std::uint8_t>(random() % (others ? 3 : 2));
        for (std::int64_t i = at; i < std::min(length, at + 64); ++i) {
            const bool hasOld = i < S;
            const bool hasNew = i < h.finalLength;
            std::uint8_t byte = 0;
            if (pick == 0 && hasOld)
                byte = old[static_cast<std::size_t>(i)];
            else if (pick <= 1 && hasNew)
                byte = finished[static_cast<std::size_t>(i)];
            else if (pick == 2)
                byte = static_cast<std::uint8_t>(i * 131 + 7);
            else
                byte = hasOld ? old[static_cast<std::size_t>(i)] : 0;
            s.file[static_cast<std::size_t>(i)] = byte;
            const bool isOld = hasOld && byte == old[static_cast<std::size_t>(i)];
            const bool isNew = hasNew && byte == finished[static_cast<std::size_t>(i)];
            // Within the change's region; bytes outside it are kept whatever happens.
            const bool inRegion =
                i >= h.offset && i < h.offset + std::max(h.OldLength(), h.newLength);
            if (inRegion && !(isOld || isNew || (i >= S && byte == 0)))
                foreign = true;
            if (i >= h.offset && i < h.offset + h.newLength && !isNew)
                allNew = false;
        }
    }
    WriteFile(path, s.file, 0644);
    struct stat st {};
    Check(stat(path.c_str(), &st) == 0);
    const bool sameVersion = in(0, 7) == 0;

    s.journal.assign(static_cast<std::size_t>(kJournalPayloadStart), 0);
    s.journal.insert(s.journal.end(), oldPrefix.begin(), oldPrefix.end());
    s.journal.insert(s.journal.end(), newBytes.begin(), newBytes.end());
    Seal(s.journal, h, path, st, false);
    if (sameVersion) {
        Seal(s.journal, h, path, st, true);
        // Bound to the file as it is now: its old bytes are no longer known to
        // be what the journal keeps, so only "left alone" is checked below.
        return s;
    }
    // A byte of the change's region that is neither old nor new, or a length the
    // save never passes through: another program's doing; the file stays. Every
    // byte old or new: put back, unless all new with the final length (done).
    if (foreign || allNew)
        s.expected = s.file;
    else
        s.expected = Restored(s.file, s.journal);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FolderFile folder("song.mp3");
    const std::string& path = folder.Fill(nullptr, 0);
    const fs::path journals = JournalsFolder();
    FuzzedDataProvider input(data, size);
    const std::uint8_t mode = input.ConsumeIntegralInRange<std::uint8_t>(0, 2);

    Scenario s;
    if (mode == 0) {
        s.file =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 8192));
        WriteFile(path, s.file, 0644);
        s.journal = input.ConsumeRemainingBytes<std::uint8_t>();
    } else if (mode == 1) {
        s = Resealed(input, path);
    } else {
        s = Built(input, path);
    }
    struct stat st {};
    Check(stat(path.c_str(), &st) == 0);
    FileIdentity file;
    Check(IdentifyPath(path, file) == FileError::kNone);
    const fs::path journal = journals / JournalName(file.fileSystem, file.inode);
    WriteFile(journal, s.journal, 0600);

    Tid3v2tag tag;
    tag.LoadFromFile(path, 0);

    const Bytes after = folder.Contents();
    const std::optional<Bytes> restored = Restored(s.file, s.journal);
    if (s.expected)
        Check(after == *s.expected);
    else
        Check(after == s.file || (restored && after == *restored));
    // The file's folder holds the file alone; the journal folder nothing but
    // the journal as it was, set aside or not.
    Check(folder.Alone());
    for (const auto& entry : fs::directory_iterator(journals)) {
        Check(entry.path().filename().string().starts_with(journal.filename().string()));
        std::error_code ec;
        const auto bytes = fs::file_size(entry.path(), ec);
        Check(!ec && bytes == s.journal.size());
        fs::remove(entry.path());
    }
    return 0;
}
