/*
 * Splits a path into the folder, entry name and full path a save works with, and syncs a folder
 * the caller already holds open. LocateFile only looks at the file system and fills site after a
 * link has been resolved; SyncFolder borrows its descriptor and leaves it open.
 */
#include "id3v2/save/site.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::id3v2 {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

FileError LocateFile(const std::string& path, SaveSite& site) {
    if (path.empty())
        return FileError::kNotFound;
    std::string real = path;
    struct stat st {};
    // lstat looks at the entry itself, so a link is seen as one; a link whose target is gone
    // passes here and gives kNotFound from realpath below.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? FileError::kNotFound : FileError::kOpen;
    if (S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
        if (!resolved)
            return errno == ENOENT ? FileError::kNotFound : FileError::kOpen;
        real = resolved.get();
    }
    // "/a.mp3" gives folder "/" and name "a.mp3"; a bare "a.mp3" gives folder ".".
    const std::size_t slash = real.find_last_of('/');
    if (slash == std::string::npos) {
        site.folder = ".";
        site.name = real;
    } else {
        site.folder = slash == 0 ? std::string("/") : real.substr(0, slash);
        site.name = real.substr(slash + 1);
    }
    if (site.name.empty())
        return FileError::kOpen;
    site.path = real;
    return FileError::kNone;
}

FileError SyncFolder(int fd) {
    AnnounceFileStep(FileStep::kSyncFolder, fd, 0, {}, 0);
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Some file systems cannot sync a folder (EINVAL); their entries are as safe
    // as they will ever be.
    const bool failed = rc != 0 && errno != EINVAL && errno != EROFS;
    return failed ? FileError::kWrite : FileError::kNone;
}

} // namespace cadmira::id3v2
