#pragma once
// Files a run leaves out for a known reason: the AppleDouble files ("._song.mp3") a Mac
// writes beside songs on a disk or stick that cannot hold its file information. They
// hold no audio; they are neither results nor errors, and one line on stderr per run
// says how many were left out.

#include <QString>
#include <string>
#include <vector>

namespace cadmira::cli {

class LeftOutFiles {
public:
    // Takes the AppleDouble files out of `names` (command-line arguments, as bytes).
    void takeAppleDouble(std::vector<std::string>& names);
    // Counts AppleDouble files a folder listing left out.
    void addAppleDouble(const std::vector<QString>& paths);

    // The note on stderr, when any file was left out.
    void note() const;

private:
    std::size_t count_ = 0;
    QString first_;
};

} // namespace cadmira::cli
