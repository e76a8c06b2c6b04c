#include "history/file_marks.h"

#include "history/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace cadmira::history {

namespace {

// File systems whose inode numbers are stored on the disk, so a file keeps its
// number after a remount; anything else (FAT, exFAT, FUSE drivers, network file
// systems of unknown servers) is judged by birth time, bytes and times alone.
bool KeepsInodeNumbers(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x9123683E: // btrfs
    case 0x58465342: // xfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x2FC12FC1: // zfs
    case 0xCA451A4E: // bcachefs
    case 0x3153464A: // jfs
    case 0x52654973: // reiserfs
        return true;
    default:
        return false;
    }
}

std::optional<FileFacts> Facts(int dirfd, const char* path, int flags) {
    struct statx st {};
    if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    struct statfs fs {};
    const bool fsKnown = (flags & AT_EMPTY_PATH) != 0 ? ::fstatfs(dirfd, &fs) == 0
                                                      : ::statfs(path, &fs) == 0;
    if (!fsKnown)
        return std::nullopt;
    FileFacts facts;
    const std::uint64_t id = (std::uint64_t{static_cast<std::uint32_t>(fs.f_fsid.__val[0])} << 32) |
                             static_cast<std::uint32_t>(fs.f_fsid.__val[1]);
    facts.fileSystem = id != 0 ? id : ((std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor);
    facts.inode = st.stx_ino;
    facts.lastingInodes = KeepsInodeNumbers(fs);
    if ((st.stx_mask & STATX_BTIME) != 0 && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0))
        facts.bornNs = st.stx_btime.tv_sec * 1'000'000'000 + st.stx_btime.tv_nsec;
    facts.size = static_cast<std::int64_t>(st.stx_size);
    facts.modifiedNs = st.stx_mtime.tv_sec * 1'000'000'000 + st.stx_mtime.tv_nsec;
    return facts;
}

} // namespace

std::optional<FileFacts> FactsOfOpenFile(int fd) {
    return Facts(fd, "", AT_EMPTY_PATH);
}

std::optional<FileFacts> FactsOfPath(const std::string& path) {
    return Facts(AT_FDCWD, path.c_str(), 0);
}

std::uint64_t FileKey(const FileFacts& facts) {
    ContentHasher h;
    if (facts.lastingInodes) {
        h.AddNumber(facts.fileSystem);
        h.AddNumber(facts.inode);
    }
    h.AddNumber(facts.bornNs ? 1 : 0);
    h.AddNumber(static_cast<std::uint64_t>(facts.bornNs.value_or(0)));
    return h.Value();
}

std::uint64_t VersionKey(const FileFacts& facts) {
    ContentHasher h;
    h.AddNumber(FileKey(facts));
    h.AddNumber(static_cast<std::uint64_t>(facts.size));
    h.AddNumber(static_cast<std::uint64_t>(facts.modifiedNs));
    return h.Value();
}

} // namespace cadmira::history
