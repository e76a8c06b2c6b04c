// Fuzz target for saving: any bytes as a file; when its tag loads, a new TBPM is
// saved with wishes picked by the input's second-last byte (version, padding
// mode, frame unsynchronisation and compression, CRC, tag unsynchronisation) and
// the way of saving by the third-last (crash-safe, or in place). A save that
// succeeds must reload with the new text and leave every byte behind the old tag
// as it was; a save that fails must leave the whole file as it was; neither may
// leave a file of its own beside it or a journal in the run's own state folder.
// Any other outcome aborts.

#include "folder_file.h"
#include "id3v2/format.h"
#include "id3v2/tag.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace cadmira::id3v2;
using Bytes = std::vector<std::uint8_t>;

// Where the loaded tag ends in the file: header, body and a version 4 footer
// that is really there.
std::size_t TagEnd(const Tid3v2tag& tag, const Bytes& file) {
    std::size_t end = std::size_t{tag.LoadOffset} + kTagHeaderSize + tag.TagSize;
    if (tag.MajorVersion == 4 && tag.Footer() && end + kTagHeaderSize <= file.size() &&
        file[end] == '3' && file[end + 1] == 'D' && file[end + 2] == 'I')
        end += kTagHeaderSize;
    return std::min(end, file.size());
}

// The most padding a save keeps unchanged in a run (see below).
constexpr std::uint32_t kFuzzPaddingLimit = 1u << 20;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FolderFile file("fuzz-save.mp3");
    static const std::filesystem::path journals = FuzzStateFolder() / "cadmira" / "journals";
    const std::string& path = file.Fill(data, size);
    const Bytes before(data, data + size);

    Tid3v2tag tag;
    tag.FlushOnSave = false; // nothing to gain from syncing a scratch file
    tag.CrashSafeSave = size < 3 || (data[size - 3] & 1) == 0;
    if (!Succeeded(tag.LoadFromFile(path, 0)))
        return 0;
    const Bytes behind(before.begin() + static_cast<std::ptrdiff_t>(TagEnd(tag, before)),
                       before.end());

    const std::uint8_t pick = size > 1 ? data[size - 2] : 0;
    const std::uint8_t version = pick % 3 == 0 ? 255 : (pick % 3 == 1 ? 3 : 4);
    tag.PaddingMode = static_cast<std::uint8_t>((pick >> 2) % 3);
    // Keeping the padding a version 3 extended header declares can mean writing up to
    // 256 MiB of zeros: right, but a run of such inputs would only measure the disk.
    if (tag.PaddingMode == 0 && tag.PaddingSize > kFuzzPaddingLimit)
        tag.PaddingMode = 1;
    for (std::uint32_t i = 1; i <= tag.Frames.Count(); ++i) {
        std::uint8_t wish = tag.Frames.GetFlags(i, 2);
        if (pick & 0x10)
            wish |= kFormatUnsync;
        if (pick & 0x20)
            wish |= kFormatCompression;
        tag.Frames.SetFlags(i, 2, wish);
    }
    if (pick & 0x40)
        tag.SetCrcPresent(true);
    if (pick & 0x80)
        tag.SetUnsync(!tag.Unsync());
    tag.SetText("TBPM", "128");

    const TagResult saved = tag.SaveToFile(path, version, 255, -1);
    const Bytes after = file.Contents();
    Check(file.Alone());
    std::error_code ec;
    Check(std::filesystem::is_empty(journals, ec) || ec);
    if (!Succeeded(saved)) {
        Check(after == before);
        return 0;
    }
    Tid3v2tag reread;
    Check(Succeeded(reread.LoadFromFile(path, 0)));
    Check(Bytes(after.begin() + static_cast<std::ptrdiff_t>(TagEnd(reread, after)), after.end()) ==
          behind);
    std::string text;
    const TextResult code = reread.GetText("TBPM", text);
    Check(code == kTextEncrypted || text == "128");
    return 0;
}
