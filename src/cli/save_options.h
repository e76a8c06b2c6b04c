#pragma once
// The options of the commands that save a BPM into tags.

#include <CLI/CLI.hpp>

namespace cadmira::cli {

// --round-length: every save rounds the file's length to 4 KiB, as the window does by
// default, which moves the audio of each file whose length is not rounded yet. Without
// it a tag that fits its old space is rewritten in place and the file keeps its length.
CLI::Option* AddRoundLengthOption(CLI::App& command, bool& roundLength);

} // namespace cadmira::cli
