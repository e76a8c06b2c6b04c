#pragma once
// What the crash trials share: MP3 files with a tag of a chosen shape, the four
// saves they cut short, and a state folder of their own for the saves' journals.

#include "jobs/row_tag.h"
#include "support/mp3_encoder.h"
#include "support/synth.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace crashbench {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// MP3 audio of about `bytes` bytes: one encoded clip repeated (its frames chain on).
inline Bytes AudioOf(std::size_t bytes) {
    const Bytes clip = cadmira::testsupport::encodeMp3(cadmira::testsupport::clickTrack(124, 20.0));
    Bytes out;
    out.reserve(bytes + clip.size());
    while (out.size() < bytes)
        out.insert(out.end(), clip.begin(), clip.end());
    return out;
}

// A version 3 tag with a title, an artist and `padding` zero bytes.
inline Bytes TagWith(std::size_t padding, const std::string& bpm = {}) {
    Bytes body;
    auto frame = [&](const char* id, const std::string& text) {
        const auto size = static_cast<std::uint32_t>(text.size() + 1);
        body.insert(body.end(), id, id + 4);
        for (int shift = 24; shift >= 0; shift -= 8)
            body.push_back(static_cast<std::uint8_t>(size >> shift));
        body.push_back(0);
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), text.begin(), text.end());
    };
    frame("TIT2", "A title of some length");
    frame("TPE1", "An artist");
    if (!bpm.empty())
        frame("TBPM", bpm);
    body.resize(body.size() + padding, 0);
    Bytes tag = {'I', 'D', '3', 3, 0, 0};
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

struct Scenario {
    const char* name;
    Bytes original;
    const char* bpm;
    bool hardLink = false;
};

// The saves the trials cut short, on files with this audio: a tag that grows (the
// audio moves forward), one that shrinks (it moves back), one that fits its space
// (only the tag is rewritten), and a growing one on a file with two hard links
// (rewritten in place through the journal).
inline std::vector<Scenario> Scenarios(const Bytes& audio, const fs::path& scratch) {
    // A file saved once by this program: its length is a multiple of 4096 and its
    // tag has room, so a new TBPM fits.
    Write(scratch, TagWith(0) + audio);
    (void)cadmira::jobs::SaveRowBpm(scratch.string(), "120.00");
    const Bytes fitting = Read(scratch);
    fs::remove(scratch);
    return {
        {"growing (no padding, TBPM added)", TagWith(0) + audio, "128.50"},
        {"shrinking (200 KiB of padding)", TagWith(200 * 1024, "99") + audio, "128.50"},
        {"fitting (saved before)", fitting, "128.50"},
        {"growing, two hard links", TagWith(0) + audio, "128.50", true},
    };
}

// The arguments of the power-cut and torn-journal trials: [--mib SIZE] [FOLDER].
struct TrialArguments {
    std::size_t mib = 1;    // the files' audio
    fs::path root;          // where the trials work, emptied first
    bool ownFolder = false; // no FOLDER given: one under /tmp, removed after
};

inline TrialArguments ParseTrialArguments(int argc, char** argv, const char* defaultFolder) {
    TrialArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc)
            arguments.mib = static_cast<std::size_t>(std::atoi(argv[++i]));
        else
            arguments.root = arg;
    }
    arguments.ownFolder = arguments.root.empty();
    if (arguments.ownFolder)
        arguments.root = fs::temp_directory_path() / defaultFolder;
    fs::remove_all(arguments.root);
    return arguments;
}

// Saves keep their journals under $XDG_STATE_HOME: the trials use a folder of
// their own, never the user's.
inline void UseStateFolder(const fs::path& folder) {
    fs::create_directories(folder);
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
}

} // namespace crashbench
