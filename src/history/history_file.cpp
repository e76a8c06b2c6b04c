#include "history/history_file.h"

#include "id3v2/save/journal_folder.h"
#include "id3v2/save/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadmira::history {

namespace {

using id3v2::UniqueFd;

constexpr const char* kName = "history.jsonl";
constexpr const char* kOlderName = "history.1.jsonl";

HistoryProblem ProblemOf(int error) {
    return error == ENOSPC || error == EDQUOT ? HistoryProblem::kFull
                                              : HistoryProblem::kUnwritable;
}

// The user's history: a regular file of this user's with one link, made 0600;
// never a link (O_NOFOLLOW) or anyone else's file.
UniqueFd OpenOwnHistory(int folder, const char* name, int flags, HistoryProblem& problem) {
    UniqueFd fd(::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd.Valid()) {
        problem = errno == ELOOP ? HistoryProblem::kNotOwnFile : ProblemOf(errno);
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || ((st.st_mode & 07777) != 0600 && ::fchmod(fd.Get(), 0600) != 0)) {
        fd.Reset();
        problem = HistoryProblem::kNotOwnFile;
    }
    return fd;
}

bool WriteAll(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadWhole(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool Lock(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

std::mutex& AppendMutex() {
    static std::mutex m;
    return m;
}

// Which part of the history a file is: its inode, and its birth time, since a part
// begun after a rotation may be given the inode of one removed before.
std::uint64_t PartOf(int fd, const struct stat& st) {
    std::uint64_t part =
        (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
        part ^= (static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1'000'000'007ull +
                 sx.stx_btime.tv_nsec) *
                0x9E3779B97F4A7C15ull;
    return part;
}

} // namespace

std::string StateFolderPath() {
    return id3v2::ProgramStateFolderPath();
}

std::string HistoryPath() {
    const std::string folder = StateFolderPath();
    return folder.empty() ? std::string() : folder + '/' + kName;
}

std::string DescribeHistoryProblem(HistoryProblem problem) {
    const std::string folder = StateFolderPath();
    const std::string named = folder.empty() ? std::string("the state folder (no home folder is set)")
                                             : "the state folder " + folder;
    switch (problem) {
    case HistoryProblem::kNone:
        return "no problem";
    case HistoryProblem::kStateFolder:
        return named + " cannot be made or is not this user's alone";
    case HistoryProblem::kNotOwnFile:
        return "the history of saves in " + named + " is not this user's own file";
    case HistoryProblem::kFull:
        return named + " is full: the history of saves cannot be written there";
    case HistoryProblem::kUnwritable:
        return named + " cannot be written: the history of saves cannot be kept";
    }
    return "unknown problem";
}

HistoryProblem AppendToHistory(const std::function<std::string(std::uint64_t part)>& compose,
                               bool sync, const std::function<void(bool written)>& written) {
    UniqueFd log;
    {
        // Saves on several workers append whole lines, one at a time.
        const std::lock_guard<std::mutex> lock(AppendMutex());
        UniqueFd folder;
        if (const id3v2::FileError e = id3v2::OpenProgramStateFolder(true, folder);
            e != id3v2::FileError::kNone)
            return HistoryProblem::kStateFolder;
        HistoryProblem problem = HistoryProblem::kNone;
        log = OpenOwnHistory(folder.Get(), kName, O_RDWR | O_APPEND | O_CREAT, problem);
        if (!log.Valid())
            return problem;
        // Other processes of this user append too: one at a time, a new part included.
        if (!Lock(log.Get()))
            return HistoryProblem::kUnwritable;
        struct stat st {};
        if (::fstat(log.Get(), &st) != 0)
            return HistoryProblem::kUnwritable;
        if (st.st_size >= kHistoryPartLimit) {
            // Another process may have begun a new part already: only the part under
            // the name now is renamed, and these lines go to whichever has it next.
            struct stat named {};
            if (::fstatat(folder.Get(), kName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_ino == st.st_ino && named.st_dev == st.st_dev)
                (void)::renameat(folder.Get(), kName, folder.Get(), kOlderName);
            log = OpenOwnHistory(folder.Get(), kName, O_RDWR | O_APPEND | O_CREAT, problem);
            if (!log.Valid())
                return problem;
            if (!Lock(log.Get()) || ::fstat(log.Get(), &st) != 0)
                return HistoryProblem::kUnwritable;
            ::fsync(folder.Get());
        } else if (st.st_size == 0) {
            ::fsync(folder.Get());
        }
        std::string text = compose(PartOf(log.Get(), st));
        // A line cut short by a crash ends where these begin: it is left alone.
        char last = '\n';
        if (st.st_size > 0 && ::pread(log.Get(), &last, 1, st.st_size - 1) != 1)
            last = '\n';
        if (last != '\n')
            text.insert(text.begin(), '\n');
        int error = 0;
        const bool ok = WriteAll(log.Get(), text, error);
        if (!ok && ::ftruncate(log.Get(), st.st_size) != 0) {
            // Half a line may stay; the next append starts on a line of its own.
        }
        if (written)
            written(ok);
        if (!ok)
            return ProblemOf(error);
        ::flock(log.Get(), LOCK_UN);
    }
    // Outside the lock: saves on other workers append meanwhile, and one flush of the
    // history's data sends theirs to the disk too.
    if (sync && ::fdatasync(log.Get()) != 0)
        return ProblemOf(errno);
    return HistoryProblem::kNone;
}

bool ReadHistoryText(const std::string& path, std::vector<std::string>& parts,
                     std::string& error) {
    parts.clear();
    if (!path.empty()) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.Valid()) {
            error = std::string("cannot be opened: ") + std::strerror(errno);
            return false;
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "not a regular file";
            return false;
        }
        std::string text;
        if (!ReadWhole(fd.Get(), text)) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        parts.push_back(std::move(text));
        return true;
    }
    UniqueFd folder;
    const id3v2::FileError opened = id3v2::OpenProgramStateFolder(false, folder);
    if (opened == id3v2::FileError::kNotFound)
        return true;
    if (opened != id3v2::FileError::kNone) {
        error = DescribeHistoryProblem(HistoryProblem::kStateFolder);
        return false;
    }
    for (const char* name : {kOlderName, kName}) {
        HistoryProblem problem = HistoryProblem::kNone;
        UniqueFd log = OpenOwnHistory(folder.Get(), name, O_RDONLY, problem);
        if (!log.Valid()) {
            if (errno == ENOENT)
                continue;
            error = StateFolderPath() + '/' + name + " is not this user's own file";
            return false;
        }
        std::string text;
        if (!ReadWhole(log.Get(), text)) {
            error = StateFolderPath() + '/' + name + " cannot be read";
            return false;
        }
        parts.push_back(std::move(text));
    }
    return true;
}

} // namespace cadmira::history
