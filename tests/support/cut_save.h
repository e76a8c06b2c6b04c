#pragma once
// A save cut short at a chosen point, as a crash cuts it: the save runs in a
// child process that kills itself (SIGKILL) there. The points belong to the file
// being saved: just before the save's first write into it (its journal sealed,
// the file untouched), halfway through that write, or just before a new version
// of it takes its place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace cadmira::testsupport {

enum class Cut { kBeforeWrite, kHalfWritten, kBeforeRename };

// Runs save in a child process cut short at cut of the file at path. finished
// is the file a whole save makes: halfway through a write, the first half of
// the bytes written are its bytes there. True when the child was cut short.
bool RunCutShort(const std::filesystem::path& path, Cut cut,
                 const std::vector<std::uint8_t>& finished, const std::function<void()>& save);

} // namespace cadmira::testsupport
