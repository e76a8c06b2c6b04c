// Writes the fuzzer's seed corpus: one file per fixture, covering both
// versions, extended headers, compressed, encrypted and grouped frames, tag and
// frame unsynchronisation, padding, and a body larger than the loader's ring.

#include "id3v2/frame_index.h"
#include "id3v2/unsync.h"
#include "tag_bytes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace cadmira::id3v2;
using namespace cadmira::id3v2::testing;

namespace {

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Frame numbers start at 1, so the only frame of this scratch index is frame 1. Its data is set
// before Compress runs, and length receives what the index records as the data length, which the
// caller has to store beside the packed bytes.
Bytes Compressed(const Bytes& plain, std::uint32_t& length) {
    TFrameIndex frames;
    frames.Add("TIT2");
    frames.Data(1) = plain;
    frames.Compress(1, 2);
    length = frames.GetDataLength(1);
    return frames.Data(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // FF FB is an MPEG audio frame sync, so each seed has something that looks like sound right
    // behind its tag.
    const Bytes audio = B({0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0});

    for (int v : {3, 4}) {
        const std::string tagName = "v" + std::to_string(v);
        // The first byte of a text frame names its encoding: 1 is UTF-16, here with the byte order
        // mark FF FE, and 3 is UTF-8, where C3 A9 is one letter. COMM has a language after that
        // byte and then an empty description closed by a zero.
        const Bytes frames = TextFrame(v, "TBPM", "128") + TextFrame(v, "TPE1", "Artist") +
                             Frame(v, "TIT2", B({1, 0xFF, 0xFE, 'T', 0, 'i', 0})) +
                             Frame(v, "TALB", B({3, 'a', 0xC3, 0xA9})) +
                             Frame(v, "COMM", B({0, 'e', 'n', 'g', 0, 'h', 'i'}));
        Write(dir, tagName + "-plain", Tag(v, frames + Bytes(64, 0)) + audio);
        // The four characters stand where the next frame ID or the padding would begin, and the
        // lower-case e cannot be part of a frame ID.
        Write(dir, tagName + "-marker", Tag(v, frames + Str("MP3e") + Bytes(12, 0)) + audio);

        std::uint32_t length = 0;
        const Bytes packed = Compressed(B({0}) + Str("compressed compressed compressed"), length);
        Bytes extra;
        // Version 4 stores this length with seven bits per byte, version 3 as a plain 32-bit
        // number; below 128 both give the same bytes.
        Put32(extra, length, v == 4);
        // Version 3 has one compression bit, 0x80. Version 4 needs two: 0x08 for compression and
        // 0x01 for the data length put in front.
        const std::uint8_t compressFlag = v == 3 ? 0x80 : 0x09;
        Write(dir, tagName + "-compressed",
              Tag(v, Frame(v, "TIT2", packed, 0, compressFlag, extra) + Bytes(16, 0)) + audio);
        // Encryption and grouping together: 0x40 + 0x20 in version 3, 0x04 + 0x40 in version 4.
        // Each adds one byte before the data, hence the two extra bytes.
        const std::uint8_t groupCrypt = v == 3 ? 0x60 : 0x44;
        Write(dir, tagName + "-grouped",
              Tag(v, Frame(v, "TIT2", Str("xyz"), v == 3 ? 0xE0 : 0x70, groupCrypt, B({1, 2})) +
                         Bytes(16, 0)) +
                  audio);
    }

    // Version 3 extended header with CRC, and a whole-body unsynchronised tag.
    Bytes ext3;
    // The size leaves out its own four bytes: 2 of flags, 4 of padding size and 4 of CRC make 10.
    // The padding size of 32 matches the zeros appended below.
    Put32(ext3, 10, false);
    ext3 = ext3 + B({0x80, 0});
    Put32(ext3, 32, false);
    Put32(ext3, 0xFFE00000u, false);
    Write(dir, "v3-ext-crc",
          Tag(3, ext3 + TextFrame(3, "TBPM", "99") + Bytes(32, 0), 0x40) + audio);
    Bytes body =
        TextFrame(3, "TIT2", "\xFF\xE0\xFF") + Frame(3, "APIC", Bytes(300, 0xFF)) + Bytes(20, 0);
    // Runs over the finished frames, so the sizes in their headers still count the bytes before
    // unsynchronisation.
    ApplyUnsyncInPlace(body);
    Write(dir, "v3-unsync", Tag(3, body, 0x80) + audio);

    // Version 4 extended header with update, CRC and restrictions, and a frame of its own unsync.
    const Bytes ext4 = B({0, 0, 0, 15, 1, 0x70, 0, 5, 0x0F, 0x7F, 0x7F, 0x7F, 0x7F, 1, 0x23});
    Bytes data = B({0}) + Str("\xFF\xE0 unsync");
    // Only the frame's data is changed, before Frame wraps it; format flags 0x03 announce this and
    // a data length.
    ApplyUnsyncInPlace(data);
    Write(dir, "v4-ext-unsync",
          Tag(4, ext4 + Frame(4, "TIT2", data, 0, 0x03, B({0, 0, 0, 9})) + Bytes(8, 0), 0xC0) +
              audio);

    // A body beyond the 64 KiB ring, unsynchronised, so refills are explored.
    Bytes big = TextFrame(3, "TBPM", "140");
    Bytes picture(90000);
    // Every seventh byte is FF, and the byte after it decides whether a zero must be inserted: 1 *
    // 31 = 0x1F after index 0 needs none, 8 * 31 = 0xF8 after index 7 does.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = (i % 7 == 0) ? 0xFF : static_cast<std::uint8_t>(i * 31);
    big = big + Frame(3, "APIC", picture) + Bytes(100, 0);
    ApplyUnsyncInPlace(big);
    Write(dir, "v3-large-unsync", Tag(3, big, 0x80) + audio);
    return 0;
}
