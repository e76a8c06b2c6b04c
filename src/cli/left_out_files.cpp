/*
 * Sorts AppleDouble files out of a run and remembers only their number and the first path.
 * Arguments and folder listings both end in addAppleDouble, so note() gives one total for the two
 * sources.
 */
#include "cli/left_out_files.h"

#include "cli/path_arguments.h"
#include "cli/text_output.h"
#include "jobs/mp3_files.h"

#include <algorithm>
#include <iostream>

namespace cadmira::cli {

void LeftOutFiles::takeAppleDouble(std::vector<std::string>& names) {
    std::vector<QString> found;
    std::erase_if(names, [&](const std::string& name) {
        const QString path = PathFromArgument(name);
        if (!jobs::IsAppleDoubleFile(path))
            return false;
        // The predicate also collects what it removes; the names that stay keep their order.
        found.push_back(path);
        return true;
    });
    addAppleDouble(found);
}

void LeftOutFiles::addAppleDouble(const std::vector<QString>& paths) {
    if (paths.empty())
        return;
    // Only the first non-empty batch sets the example path; later batches just raise the count.
    if (count_ == 0)
        first_ = paths.front();
    count_ += paths.size();
}

void LeftOutFiles::note() const {
    if (count_ == 0)
        return;
    std::cerr << "cadmira-cli: left out " << count_
              << (count_ == 1 ? " AppleDouble file" : " AppleDouble files")
              << " (\"._\" files that a Mac writes beside songs; they hold no audio): "
              << ForTerminal(PathForOutput(first_));
    // The named file is part of the count, so 3 files read as one path "and 2 more".
    if (count_ > 1)
        std::cerr << " and " << count_ - 1 << " more";
    std::cerr << '\n';
}

} // namespace cadmira::cli
