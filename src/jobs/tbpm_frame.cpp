#include "jobs/tbpm_frame.h"

#include "id3v2/tag.h"

#include <string_view>

namespace cadmira::jobs {

namespace {

std::uint32_t FirstTbpm(const id3v2::TFrameIndex& frames) {
    for (std::uint32_t i = 1; i <= frames.Count(); ++i) {
        const auto& id = frames.Record(i).ID;
        if (std::string_view(id.data(), id.size()) == "TBPM")
            return i;
    }
    return 0;
}

} // namespace

TbpmFrame ReadTbpmFrame(id3v2::Tid3v2tag& tag) {
    TbpmFrame frame;
    // GetText leaves the frame's data plain (inflated, without unsynchronisation)
    // when it can read it; only then is the body kept.
    const id3v2::TextResult read = tag.GetText("TBPM", frame.text);
    const std::uint32_t i = FirstTbpm(tag.Frames);
    if (i == 0 || read == id3v2::kTextNoFrame)
        return frame;
    frame.present = true;
    if (!tag.Frames.IsCompressed(i) && !tag.Frames.IsEncrypted(i) &&
        !tag.Frames.IsUnsynchronised(i))
        frame.data = tag.Frames.Data(i);
    return frame;
}

void RestoreTbpmFrame(id3v2::Tid3v2tag& tag, const TbpmFrame& frame) {
    if (!frame.present) {
        tag.SetText("TBPM", "");
        return;
    }
    if (frame.data.empty()) {
        tag.SetText("TBPM", frame.text);
        return;
    }
    std::uint32_t i = FirstTbpm(tag.Frames);
    if (i == 0)
        i = tag.Frames.Add("TBPM");
    if (i == 0)
        return;
    id3v2::TFrameRecord& record = tag.Frames.Record(i);
    // Plain data: no compression, encryption or unsynchronisation in its state,
    // and a length the save measures anew.
    record.DataFlags[1] = 0;
    record.DataLength = 0;
    record.Data = frame.data;
}

} // namespace cadmira::jobs
