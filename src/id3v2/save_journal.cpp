#include "id3v2/save_journal.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// The header lives in the first page; the bytes to write follow it.
constexpr std::int64_t kPayloadStart = 4096;
constexpr std::array<std::uint8_t, 16> kMagic{'C', 'a', 'd', 'm', 'i', 'r', 'a', ' ',
                                              'j', 'o', 'u', 'r', 'n', 'a', 'l', '1'};
constexpr std::size_t kFixedFields = kMagic.size() + 5 * 8 + 4 + 2;
constexpr std::size_t kMaxName = kPayloadStart - kFixedFields - 4;

struct JournalHeader {
    std::uint64_t inode = 0;
    std::int64_t sizeBefore = 0; // the file's length when the save began
    std::int64_t payloadOffset = 0;
    std::int64_t payloadLength = 0;
    std::int64_t finalLength = 0;
    std::uint32_t payloadCrc = 0;
    std::string name;
};

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetLe(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

std::uint32_t Crc(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::vector<std::uint8_t> EncodeHeader(const JournalHeader& h) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    PutLe(out, h.inode, 8);
    PutLe(out, static_cast<std::uint64_t>(h.sizeBefore), 8);
    PutLe(out, static_cast<std::uint64_t>(h.payloadOffset), 8);
    PutLe(out, static_cast<std::uint64_t>(h.payloadLength), 8);
    PutLe(out, static_cast<std::uint64_t>(h.finalLength), 8);
    PutLe(out, h.payloadCrc, 4);
    PutLe(out, h.name.size(), 2);
    out.insert(out.end(), h.name.begin(), h.name.end());
    PutLe(out, Crc(out), 4);
    return out;
}

// nullopt for anything but a whole, sealed header: a journal that was never
// committed, or whose header write was cut short.
std::optional<JournalHeader> DecodeHeader(std::span<const std::uint8_t> page) {
    if (page.size() < kFixedFields + 4 || !std::equal(kMagic.begin(), kMagic.end(), page.begin()))
        return std::nullopt;
    JournalHeader h;
    std::size_t at = kMagic.size();
    h.inode = GetLe(page, at, 8);
    h.sizeBefore = static_cast<std::int64_t>(GetLe(page, at + 8, 8));
    h.payloadOffset = static_cast<std::int64_t>(GetLe(page, at + 16, 8));
    h.payloadLength = static_cast<std::int64_t>(GetLe(page, at + 24, 8));
    h.finalLength = static_cast<std::int64_t>(GetLe(page, at + 32, 8));
    h.payloadCrc = static_cast<std::uint32_t>(GetLe(page, at + 40, 4));
    const auto nameLength = static_cast<std::size_t>(GetLe(page, at + 44, 2));
    at = kFixedFields;
    if (nameLength > kMaxName || at + nameLength + 4 > page.size())
        return std::nullopt;
    h.name.assign(page.begin() + static_cast<std::ptrdiff_t>(at),
                  page.begin() + static_cast<std::ptrdiff_t>(at + nameLength));
    at += nameLength;
    if (Crc(page.first(at)) != static_cast<std::uint32_t>(GetLe(page, at, 4)))
        return std::nullopt;
    if (h.sizeBefore < 0 || h.payloadOffset < 0 || h.payloadLength < 0 || h.finalLength < 0 ||
        h.payloadOffset + h.payloadLength > kMaxFileSize || h.finalLength > kMaxFileSize)
        return std::nullopt;
    return h;
}

// The checksum of the journal's bytes to write, read back from the journal.
FileError PayloadCrc(TagFile& journal, std::int64_t length, std::uint32_t& crc) {
    crc = Crc({});
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (std::int64_t done = 0; done < length;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::int64_t>(length - done, buffer.size()));
        const std::span bytes(buffer.data(), piece);
        if (const FileError e = journal.ReadAt(kPayloadStart + done, bytes); e != FileError::kNone)
            return e;
        crc = Crc(bytes, crc);
        done += static_cast<std::int64_t>(piece);
    }
    return FileError::kNone;
}

FileError ApplyJournal(TagFile& journal, const JournalHeader& h, TagFile& file, bool sync) {
    if (const FileError e = file.Seek(h.payloadOffset); e != FileError::kNone)
        return e;
    if (const FileError e = file.CopyFrom(journal, kPayloadStart, h.payloadLength);
        e != FileError::kNone)
        return e;
    if (const FileError e = file.Truncate(h.finalLength); e != FileError::kNone)
        return e;
    if (sync)
        return file.Flush();
    return FileError::kNone;
}

// A journal is a regular file that this user made; anything else under its
// name (a link, another user's file in a shared folder) is never applied.
bool IsOwnJournal(const std::string& path, const TagFile& journal) {
    struct stat named {};
    struct stat opened {};
    return ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_uid == ::geteuid() && ::fstat(journal.Descriptor(), &opened) == 0 &&
           opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

std::optional<JournalHeader> ReadHeader(TagFile& journal) {
    std::int64_t size = 0;
    if (journal.Size(size) != FileError::kNone || size < kPayloadStart)
        return std::nullopt;
    std::vector<std::uint8_t> page(kPayloadStart);
    if (journal.ReadAt(0, page) != FileError::kNone)
        return std::nullopt;
    auto header = DecodeHeader(page);
    if (header && size < kPayloadStart + header->payloadLength)
        return std::nullopt;
    return header;
}

} // namespace

SaveJournal::~SaveJournal() {
    // A committed journal that was not applied stays: the file may be half
    // written, and the next open completes it.
    if (!committed_)
        Abandon();
}

void SaveJournal::Abandon() {
    if (journal_.IsOpen()) {
        RemoveOwnFile(path_);
        journal_.Close();
    }
}

FileError SaveJournal::Begin(const SaveSite& site, std::uint64_t inode, std::int64_t sizeBefore,
                             std::int64_t payloadOffset) {
    if (site.name.size() > kMaxName)
        return FileError::kOpen;
    path_ = JournalPath(site, inode);
    folder_ = site.folder;
    name_ = site.name;
    inode_ = inode;
    sizeBefore_ = sizeBefore;
    payloadOffset_ = payloadOffset;
    committed_ = false;
    if (const FileError e = journal_.Create(path_); e != FileError::kNone)
        return e;
    return journal_.Seek(kPayloadStart);
}

FileError SaveJournal::Commit(std::int64_t finalLength, bool sync) {
    payloadLength_ = journal_.Position() - kPayloadStart;
    finalLength_ = finalLength;
    JournalHeader header{inode_,       sizeBefore_, payloadOffset_, payloadLength_,
                         finalLength_, 0,           name_};
    if (const FileError e = PayloadCrc(journal_, payloadLength_, header.payloadCrc);
        e != FileError::kNone)
        return e;
    // The header carries the bytes' checksum, so bytes and header go to the
    // device together: should a power cut keep the header and lose some bytes,
    // the checksum shows it, and the file, not yet touched then, is kept as it was.
    const std::vector<std::uint8_t> bytes = EncodeHeader(header);
    if (const FileError e = journal_.Seek(0); e != FileError::kNone)
        return e;
    if (const FileError e = journal_.Write(bytes); e != FileError::kNone)
        return e;
    if (sync) {
        if (const FileError e = journal_.Flush(); e != FileError::kNone)
            return e;
        if (const FileError e = SyncFolder(folder_); e != FileError::kNone)
            return e;
    }
    committed_ = true;
    return FileError::kNone;
}

FileError SaveJournal::Apply(TagFile& file, bool sync) {
    const JournalHeader header{inode_,       sizeBefore_, payloadOffset_, payloadLength_,
                               finalLength_, 0,           name_};
    if (const FileError e = ApplyJournal(journal_, header, file, sync); e != FileError::kNone)
        return e;
    // Once the file holds every byte the journal has no more use. Should its
    // removal be lost in a crash, applying it again writes the same bytes.
    RemoveOwnFile(path_);
    journal_.Close();
    committed_ = false;
    return FileError::kNone;
}

FileError CompletePendingSave(TagFile& file, const SaveSite& site) {
    FileIdentity identity;
    if (const FileError e = file.Identify(identity); e != FileError::kNone)
        return e;
    const std::string path = JournalPath(site, identity.inode);
    TagFile journal;
    const FileError opened = journal.Open(path, OpenMode::kReadWrite);
    if (opened == FileError::kNotFound)
        return FileError::kNone;
    if (opened != FileError::kNone)
        return opened;
    if (!IsOwnJournal(path, journal))
        return FileError::kNone;
    const std::optional<JournalHeader> header = ReadHeader(journal);
    // Never committed, or left by another file that had this inode before: the
    // file was not touched by it.
    if (!header || header->inode != identity.inode || header->name != site.name) {
        RemoveOwnFile(path);
        return FileError::kNone;
    }
    std::uint32_t crc = 0;
    if (const FileError e = PayloadCrc(journal, header->payloadLength, crc); e != FileError::kNone)
        return e;
    // Bytes that do not match their checksum never reached the device whole:
    // the save stopped before it touched the file. A file whose length no step
    // of this save could have given it was changed by another program since.
    std::int64_t size = 0;
    if (const FileError e = file.Size(size); e != FileError::kNone)
        return e;
    const std::int64_t shortest = std::min(header->sizeBefore, header->finalLength);
    const std::int64_t longest = std::max(
        {header->sizeBefore, header->finalLength, header->payloadOffset + header->payloadLength});
    if (crc != header->payloadCrc || size < shortest || size > longest) {
        RemoveOwnFile(path);
        return FileError::kNone;
    }
    if (const FileError e = ApplyJournal(journal, *header, file, true); e != FileError::kNone)
        return e;
    RemoveOwnFile(path);
    return FileError::kNone;
}

bool PendingSaveExists(const SaveSite& site, std::uint64_t inode) {
    struct stat st {};
    return ::lstat(JournalPath(site, inode).c_str(), &st) == 0;
}

void TidyFolderOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> tidied;
    {
        const std::lock_guard lock(mutex);
        if (!tidied.insert(folder).second)
            return;
    }
    struct DirCloser {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return;
    std::vector<std::string> replacements, journals;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (IsReplacementName(name))
            replacements.push_back(name);
        else if (IsJournalName(name))
            journals.push_back(name);
    }
    // A save in progress holds the lock on its own files; what no one holds is
    // what a killed save left.
    for (const std::string& name : replacements) {
        const std::string path = folder + '/' + name;
        TagFile leftover;
        if (leftover.Open(path, OpenMode::kReadWrite) == FileError::kNone)
            RemoveOwnFile(path);
    }
    for (const std::string& name : journals) {
        const std::string path = folder + '/' + name;
        std::optional<JournalHeader> header;
        {
            TagFile journal;
            if (journal.Open(path, OpenMode::kReadWrite) != FileError::kNone ||
                !IsOwnJournal(path, journal))
                continue;
            header = ReadHeader(journal);
        }
        if (header) {
            SaveSite site{folder, header->name, folder + '/' + header->name};
            TagFile file;
            FileIdentity identity;
            const FileError opened = file.Open(site.path, OpenMode::kReadWrite);
            if (opened == FileError::kNone && file.Identify(identity) == FileError::kNone &&
                identity.inode == header->inode) {
                (void)CompletePendingSave(file, site);
                continue;
            }
            // The file is there but cannot be written now (or another save
            // holds it): the journal waits for a later open.
            if (opened != FileError::kNone && opened != FileError::kNotFound)
                continue;
        }
        // Never committed, or its file is gone.
        RemoveOwnFile(path);
    }
}

} // namespace cadmira::id3v2
