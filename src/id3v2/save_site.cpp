/*
 * Finds the real file behind a path, then derives from its folder and inode the names of the
 * save's own files, and recognises, syncs and removes such files. The names are built and tested
 * from the same prefix and suffixes, so a folder scan finds what OwnPath produced. No state is
 * kept between calls.
 */
#include "id3v2/save_site.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::id3v2 {

namespace {

constexpr std::string_view kOwnPrefix = ".cadmira-";
constexpr std::string_view kReplacementSuffix = ".new";
constexpr std::string_view kJournalSuffix = ".journal";

// The strict comparison demands at least one character between prefix and suffix: ".cadmira-7.new"
// passes, ".cadmira-.new" does not. That middle part is not checked to be a number.
bool HasOwnForm(std::string_view name, std::string_view suffix) {
    return name.size() > kOwnPrefix.size() + suffix.size() && name.starts_with(kOwnPrefix) &&
           name.ends_with(suffix);
}

// Folder "music" and inode 42 with the journal suffix give "music/.cadmira-42.journal". The file's
// name plays no part, so the path stays the same when the file is renamed within its folder.
std::string OwnPath(const SaveSite& site, std::uint64_t inode, std::string_view suffix) {
    std::string path = site.folder;
    path += '/';
    path += kOwnPrefix;
    path += std::to_string(inode);
    path += suffix;
    return path;
}

// realpath allocates its result with malloc when given no buffer, so free must release it.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

FileError LocateFile(const std::string& path, SaveSite& site) {
    if (path.empty())
        return FileError::kNotFound;
    std::string real = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? FileError::kNotFound : FileError::kOpen;
    if (S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
        if (!resolved)
            return errno == ENOENT ? FileError::kNotFound : FileError::kOpen;
        real = resolved.get();
    }
    const std::size_t slash = real.find_last_of('/');
    if (slash == std::string::npos) {
        site.folder = ".";
        site.name = real;
    } else {
        site.folder = slash == 0 ? std::string("/") : real.substr(0, slash);
        site.name = real.substr(slash + 1);
    }
    // A path ending in a slash leaves no entry name to save under.
    if (site.name.empty())
        return FileError::kOpen;
    site.path = real;
    return FileError::kNone;
}

std::string ReplacementPath(const SaveSite& site, std::uint64_t inode) {
    return OwnPath(site, inode, kReplacementSuffix);
}

std::string JournalPath(const SaveSite& site, std::uint64_t inode) {
    return OwnPath(site, inode, kJournalSuffix);
}

bool IsReplacementName(const std::string& name) {
    return HasOwnForm(name, kReplacementSuffix);
}

bool IsJournalName(const std::string& name) {
    return HasOwnForm(name, kJournalSuffix);
}

FileError SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FileError::kIo;
    AnnounceFileStep(FileStep::kSyncFolder, fd, 0, {}, 0);
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Some file systems cannot sync a folder (EINVAL); their entries are as safe
    // as they will ever be.
    const bool failed = rc != 0 && errno != EINVAL && errno != EROFS;
    ::close(fd);
    // The outcome was settled before close, which may itself change errno.
    return failed ? FileError::kWrite : FileError::kNone;
}

// The result of unlink is dropped, so callers carry on alike whether the file was removed or was
// already gone.
void RemoveOwnFile(const std::string& path) {
    AnnounceFileStep(FileStep::kRemove, -1, 0, {}, 0);
    ::unlink(path.c_str());
}

} // namespace cadmira::id3v2
