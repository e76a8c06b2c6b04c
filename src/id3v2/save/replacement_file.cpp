#include "id3v2/save/replacement_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// The names of a file's extended attributes; nullopt-like false when they
// cannot be listed. A file system without them lists none.
bool ListAttributes(int fd, std::vector<std::string>& names) {
    names.clear();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        if (size == 0)
            return true;
        std::vector<char> buffer(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == ERANGE)
            continue; // grew meanwhile
        if (got < 0)
            return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::string name(buffer.data() + at);
            at += name.size() + 1;
            if (!name.empty())
                names.push_back(name);
        }
        return true;
    }
    return false;
}

bool CopyAttribute(int from, int to, const std::string& name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        return ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0;
    }
    return false;
}

std::string ReplacementName(const FileIdentity& original) {
    return ".cadmira-" + std::to_string(original.fileSystem) + '-' +
           std::to_string(original.inode) + ".new";
}

// Removes the leftover under name when it is one a save of this user's made.
// Only the entry is looked at, never opened: a link there is not followed.
bool RemoveOwnLeftover(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return false;
    AnnounceFileStep(FileStep::kRemove, -1, 0, {}, 0);
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool InGroups(gid_t gid) {
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

} // namespace

bool CanReplaceUnseen(const TagFile& original) {
    struct stat st {};
    if (::fstat(original.Descriptor(), &st) != 0)
        return false;
    if (st.st_nlink != 1)
        return false;
    if (::geteuid() == 0)
        return true;
    return st.st_uid == ::geteuid() && InGroups(st.st_gid);
}

ReplacementFile::~ReplacementFile() {
    if (file_.IsOpen() && !replaced_) {
        AnnounceFileStep(FileStep::kRemove, -1, 0, {}, 0);
        ::unlinkat(folder_.Get(), name_.c_str(), 0);
    }
}

FileError ReplacementFile::Begin(const SaveSite& site, const FileIdentity& original) {
    site_ = site;
    name_ = ReplacementName(original);
    folder_.Reset(::open(site.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.Valid())
        return FileError::kFolder;
    FileError error = file_.CreateAt(folder_.Get(), name_);
    if (error == FileError::kOpen && file_.LastErrno() == EEXIST) {
        // Left by a killed save of this file, whose lock the caller now holds.
        if (!RemoveOwnLeftover(folder_.Get(), name_))
            return FileError::kOpen;
        error = file_.CreateAt(folder_.Get(), name_);
    }
    return error;
}

bool ReplacementFile::TakeAttributes(const TagFile& original) {
    const int from = original.Descriptor();
    const int to = file_.Descriptor();
    struct stat was {};
    struct stat now {};
    if (::fstat(from, &was) != 0 || ::fstat(to, &now) != 0)
        return false;
    if ((was.st_uid != now.st_uid || was.st_gid != now.st_gid) &&
        ::fchown(to, was.st_uid, was.st_gid) != 0)
        return false;
    std::vector<std::string> wanted, inherited;
    if (!ListAttributes(from, wanted) || !ListAttributes(to, inherited))
        return false;
    // What the folder gave the new file by default and the original lacks must go.
    for (const std::string& name : inherited) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    }
    for (const std::string& name : wanted) {
        if (!CopyAttribute(from, to, name))
            return false;
    }
    // Last: changing the owner clears the set-user-ID and set-group-ID bits.
    return ::fchmod(to, was.st_mode & 07777) == 0;
}

FileError ReplacementFile::Replace(const TagFile& original, const FileIdentity& version,
                                   bool sync) {
    // The checks go as close to the rename as they can.
    AnnounceFileStep(FileStep::kRename, file_.Descriptor(), 0, {}, 0);
    FileIdentity now;
    if (const FileError e = original.Identify(now); e != FileError::kNone)
        return e;
    struct stat named {};
    if (::fstatat(folder_.Get(), site_.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != now.device || named.st_ino != now.inode)
        return FileError::kChanged;
    // A program that wrote to the file since the save began (a download still
    // running) would lose what it wrote with the old file.
    if (!now.SameVersion(version))
        return FileError::kChangedDuringSave;
    if (::renameat(folder_.Get(), name_.c_str(), folder_.Get(), site_.name.c_str()) != 0) {
        refused_ = true;
        return errno == EACCES || errno == EPERM ? FileError::kFolder : FileError::kIo;
    }
    replaced_ = true;
    if (sync)
        return SyncFolder(folder_.Get());
    return FileError::kNone;
}

bool ReplacementLeftoverExists(const SaveSite& site, const FileIdentity& original) {
    const UniqueFd folder(::open(site.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    return folder.Valid() && ::fstatat(folder.Get(), ReplacementName(original).c_str(), &st,
                                       AT_SYMLINK_NOFOLLOW) == 0;
}

void RemoveReplacementLeftover(const SaveSite& site, const FileIdentity& original) {
    const UniqueFd folder(::open(site.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid())
        (void)RemoveOwnLeftover(folder.Get(), ReplacementName(original));
}

} // namespace cadmira::id3v2
