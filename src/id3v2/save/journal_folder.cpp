#include "id3v2/save/journal_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cadmira::id3v2 {

namespace {

// The user's state folder: XDG_STATE_HOME when it is an absolute path (a
// relative one is to be ignored), else ~/.local/state.
std::string StateHome() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return state;
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') {
        home = env;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return {};
    return home + "/.local/state";
}

// A folder made for the journals must outlive a power cut as the journal in it
// does: its entry in its parent goes to the device too.
void SyncParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    const UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        ::fsync(fd.Get());
}

// Makes the state folder and what is missing above it, each 0700 as the user's
// base folders are made. It is the user's own setting, so a link on its way is
// followed.
void MakeStateHome(const std::string& path) {
    // Made by an earlier save: nothing to do (a save of each file of a library passes here).
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            ::chmod(prefix.c_str(), 0700); // whatever the umask took away
            SyncParentOf(prefix);
        } else if (errno != EEXIST) {
            return;
        }
        if (slash == std::string::npos)
            return;
    }
}

// A folder below the state folder: never reached through a symbolic link, owned
// by this user and writable by no one else; the journals' own folder is also
// closed to reading by others (the journals hold the bytes of the user's files).
FileError OpenOwnFolder(int parent, const char* name, bool create, bool closed, UniqueFd& out) {
    bool made = false;
    if (create) {
        made = ::mkdirat(parent, name, 0700) == 0;
        if (made)
            ::fsync(parent);
        else if (errno != EEXIST)
            return FileError::kJournal;
    }
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileError::kNotFound : FileError::kJournal;
    out.Reset(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return FileError::kJournal;
    // The user's own folder that nobody else could write into: closing it to
    // others' reading as well is safe, and so is opening it to the user (a umask
    // may have taken bits away).
    if ((made || closed) && (st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0)
        return FileError::kJournal;
    return FileError::kNone;
}

} // namespace

std::string JournalFolderPath() {
    const std::string base = StateHome();
    return base.empty() ? std::string() : base + "/cadmira/journals";
}

std::string ProgramStateFolderPath() {
    const std::string base = StateHome();
    return base.empty() ? std::string() : base + "/cadmira";
}

namespace {

// The user's state folder itself (made first when `create`).
FileError OpenStateHome(bool create, UniqueFd& state) {
    const std::string base = StateHome();
    if (base.empty())
        return FileError::kJournal;
    if (create)
        MakeStateHome(base);
    state = UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!state.Valid())
        return errno == ENOENT ? FileError::kNotFound : FileError::kJournal;
    return FileError::kNone;
}

} // namespace

FileError OpenProgramStateFolder(bool create, UniqueFd& folder) {
    folder.Reset();
    UniqueFd state;
    if (const FileError e = OpenStateHome(create, state); e != FileError::kNone)
        return e;
    return OpenOwnFolder(state.Get(), "cadmira", create, true, folder);
}

FileError OpenJournalFolder(bool create, UniqueFd& folder) {
    folder.Reset();
    UniqueFd state;
    if (const FileError e = OpenStateHome(create, state); e != FileError::kNone)
        return e;
    UniqueFd program;
    if (const FileError e = OpenOwnFolder(state.Get(), "cadmira", create, false, program);
        e != FileError::kNone)
        return e;
    UniqueFd journals;
    if (const FileError e = OpenOwnFolder(program.Get(), "journals", create, true, journals);
        e != FileError::kNone)
        return e;
    folder = std::move(journals);
    return FileError::kNone;
}

std::string JournalName(std::uint64_t fileSystem, std::uint64_t inode) {
    return std::to_string(fileSystem) + '-' + std::to_string(inode) + ".journal";
}

FileError OpenOwnPrivateFile(int folder, const std::string& name, TagFile& file) {
    if (const FileError e = file.OpenAt(folder, name); e != FileError::kNone)
        return e == FileError::kNotFound ? e : FileError::kOpen;
    struct stat st {};
    if (::fstat(file.Descriptor(), &st) != 0 || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        (st.st_mode & 07777) != 0600) {
        file.Close();
        return FileError::kOpen;
    }
    return FileError::kNone;
}

} // namespace cadmira::id3v2
