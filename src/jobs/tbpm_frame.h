#pragma once
// A tag's TBPM as a save finds it and as an undo puts it back: the first TBPM
// frame's text and its body byte for byte, whatever text encoding it has.

#include <cstdint>
#include <string>
#include <vector>

namespace cadmira::id3v2 {
class Tid3v2tag;
}

namespace cadmira::jobs {

struct TbpmFrame {
    bool present = false;
    std::string text;               // as GetText gives it, ISO-8859-1
    std::vector<std::uint8_t> data; // the frame's body, text encoding byte first
};

[[nodiscard]] TbpmFrame ReadTbpmFrame(id3v2::Tid3v2tag& tag);

// Puts `frame` back as the tag's first TBPM: its body as it was, or, when there
// was none, no first TBPM frame (the one a save added is removed). Frames after
// the first are not touched.
void RestoreTbpmFrame(id3v2::Tid3v2tag& tag, const TbpmFrame& frame);

} // namespace cadmira::jobs
