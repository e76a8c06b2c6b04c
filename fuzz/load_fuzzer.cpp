// Fuzz target: any bytes as the start of a file, loaded as a tag, then every
// text frame read and every frame put through the transformations. Loading
// must never crash, hang, read out of bounds or allocate without bound.

#include "id3v2/tag.h"

#include <cstddef>
#include <cstdint>
#include <string>

using cadmira::id3v2::IsTextFrameId;
using cadmira::id3v2::Tid3v2tag;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Tid3v2tag tag;
    // The last byte picks the revision policy, so both paths are explored.
    tag.AcceptRevision = size == 0 || (data[size - 1] & 1) == 0;
    tag.LoadFromMemory({data, size}, 0);

    auto& frames = tag.Frames;
    for (std::uint32_t i = 1; i <= frames.Count(); ++i) {
        const std::string id = frames.GetID(i);
        std::string text;
        if (IsTextFrameId(id)) {
            tag.GetText(id, text);
            tag.GetUnicodeText(id, text);
        }
    }
    for (std::uint32_t i = 1; i <= frames.Count(); ++i) {
        frames.RemoveUnsync(i);
        frames.Decompress(i);
        if (frames.DataSize(i) < 4096) {
            frames.Compress(i, static_cast<std::uint8_t>(i % 4));
            frames.ApplyUnsync(i);
            frames.RemoveUnsync(i);
            frames.Decompress(i);
        }
    }
    tag.SetText("TBPM", "128");
    return 0;
}
