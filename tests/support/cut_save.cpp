/*
 * Runs a save in a forked child that is killed at a chosen step, so that a test can look at the
 * file a sudden death leaves behind. The child fills the plan and installs CutHere() as the hook
 * for file steps, which raises SIGKILL when the planned step comes up. The parent waits and
 * reports whether that happened.
 */
#include "support/cut_save.h"

#include "id3v2/tag_file.h"

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cadmira::testsupport {

namespace {

struct Plan {
    // Picks out the target file, so steps on files with another inode pass untouched.
    ino_t inode = 0;
    Cut cut = Cut::kBeforeWrite;
    const std::vector<std::uint8_t>* finished = nullptr;
} plan;

void CutHere(id3v2::FileStep step, int fd, std::int64_t position, std::span<const std::uint8_t>,
             std::int64_t count) {
    using id3v2::FileStep;
    if (plan.cut == Cut::kBeforeRename) {
        if (step == FileStep::kRename)
            ::raise(SIGKILL);
        return;
    }
    struct stat st {};
    if ((step != FileStep::kWrite && step != FileStep::kCopy) || ::fstat(fd, &st) != 0 ||
        st.st_ino != plan.inode)
        return;
    if (plan.cut == Cut::kHalfWritten) {
        // Position 100 and count 50 put bytes 100 to 124 of the finished content in place, or
        // fewer if it ends sooner.
        const auto end = std::min<std::int64_t>(position + count / 2,
                                                static_cast<std::int64_t>(plan.finished->size()));
        if (end > position)
            (void)::pwrite(fd, plan.finished->data() + position,
                           static_cast<std::size_t>(end - position), position);
    }
    ::raise(SIGKILL);
}

} // namespace

bool RunCutShort(const std::filesystem::path& path, Cut cut,
                 const std::vector<std::uint8_t>& finished, const std::function<void()>& save) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        plan = {st.st_ino, cut, &finished};
        id3v2::SetFileStepHook(&CutHere);
        save();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // False when the save ran to its end without reaching the cut.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace cadmira::testsupport
