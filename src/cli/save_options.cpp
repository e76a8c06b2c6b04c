/*
 * Binds the flag to the caller's variable, which must outlive parsing, and returns the option for
 * further conditions such as needs.
 */
#include "cli/save_options.h"

namespace cadmira::cli {

CLI::Option* AddRoundLengthOption(CLI::App& command, bool& roundLength) {
    return command.add_flag(
        "--round-length", roundLength,
        "Round each saved file's length to 4 KiB, moving its audio when it is not (by "
        "default a tag that fits its old space is rewritten alone and the length kept)");
}

} // namespace cadmira::cli
