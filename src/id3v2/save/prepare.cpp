// Frame preparation of a save: before anything is measured or written, every
// frame's data is brought into the state its wishes ask for (compressed or not,
// unsynchronised or not), empty frames go, and wishes that cannot be met are
// refused or, with DropUnsupportedFlags, dropped with a warning.

#include "id3v2/format.h"
#include "id3v2/save/saver.h"

namespace cadmira::id3v2 {

namespace {

// A wish is a bit of a frame's Flags element 2 (how it is to be written); what
// it holds, the same bit of DataFlags element 2 (what its data is now).
void SetWish(TFrameIndex& frames, std::uint32_t i, std::uint8_t bit, bool on) {
    const std::uint8_t wish = frames.GetFlags(i, 2);
    frames.SetFlags(
        i, 2,
        static_cast<std::uint8_t>(on ? (wish | bit) : (wish & static_cast<std::uint8_t>(~bit))));
}

bool Wishes(const TFrameIndex& frames, std::uint32_t i, std::uint8_t bit) {
    return (frames.GetFlags(i, 2) & bit) != 0;
}

bool Holds(const TFrameIndex& frames, std::uint32_t i, std::uint8_t bit) {
    return (frames.GetDataFlags(i, 2) & bit) != 0;
}

// Bytes of the old tag at the offset, header included; 0 when there is none. A

} // namespace

TagResult Saver::Prepare() {
    const bool drop = tag_.DropUnsupportedFlags;

    // One frame that wants unsynchronisation makes the whole tag unsynchronised.
    for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
        if (Wishes(frames_, i, kFormatUnsync))
            tag_.SetUnsync(true);
    }
    if (tag_.Unsync()) {
        for (std::uint32_t i = 1; i <= frames_.Count(); ++i)
            SetWish(frames_, i, kFormatUnsync, true);
    }

    if (tag_.NormalizeFrames) {
        for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
            if (Wishes(frames_, i, kFormatCompression))
                SetWish(frames_, i, kFormatDataLength, true);
        }
        frames_.DeleteEmpty();
        if (frames_.Count() == 0)
            return Fail(kErrorNoFrames);
    }

    if (version_ == 4) {
        for (std::uint32_t i = 1; i <= frames_.Count(); ++i) {
            if (!Wishes(frames_, i, kFormatDataLength) || frames_.GetDataLength(i) != 0)
                continue;
            if (!Holds(frames_, i, kFormatCompression | kFormatEncryption | kFormatUnsync)) {
                frames_.SetDataLength(i, frames_.DataSize(i));
                continue;
            }
            if (Holds(frames_, i, kFormatUnsync)) {
                frames_.RemoveUnsync(i);
                frames_.SetDataLength(i, frames_.DataSize(i));
            }
            if (Holds(frames_, i, kFormatEncryption)) {
                if (!drop)
                    return Fail(kErrorDataLength);
                SetWish(frames_, i, kFormatDataLength, false);
                Warn(kWarnFlagDropped);
                frames_.SetDataLength(i, 0);
            } else if (Holds(frames_, i, kFormatCompression)) {
                frames_.Decompress(i);
                frames_.SetDataLength(i, frames_.DataSize(i));
            }
        }
    }

    const std::uint32_t count = frames_.Count();
    for (std::uint32_t i = 1; i <= count; ++i) {
        SetProgress(5 * i / count);
        const bool wish = Wishes(frames_, i, kFormatCompression);
        if (wish == Holds(frames_, i, kFormatCompression))
            continue;
        tag_.ProgressText = "Applying compression";
        // Unsynchronised bytes are restored first; the unsynchronisation pass
        // below applies it again if it is still wished.
        frames_.RemoveUnsync(i);
        if (wish)
            frames_.Compress(i, tag_.CompressionLevel);
        else
            frames_.Decompress(i);
        // A frame whose data could not be brought into the wished state (zlib
        // failed, corrupt or encrypted data) is written as its data is, with a
        // flag that says so: the wish gives way, never the bytes.
        if (wish != Holds(frames_, i, kFormatCompression)) {
            SetWish(frames_, i, kFormatCompression, !wish);
            Warn(kWarnFlagDropped);
        }
    }

    // Encryption and grouping are never applied or removed. A wish that differs
    // from the data refuses the save, or, with DropUnsupportedFlags, gives way
    // to the data: encrypted bytes must not be written as if they were plain.
    auto settle = [&](std::uint8_t bit, TagResult refusal) {
        for (std::uint32_t i = 1; i <= count; ++i) {
            const bool held = Holds(frames_, i, bit);
            if (Wishes(frames_, i, bit) == held)
                continue;
            if (!drop)
                return Fail(refusal);
            SetWish(frames_, i, bit, held);
            Warn(kWarnFlagDropped);
        }
        return kResultOk;
    };
    if (const TagResult r = settle(kFormatEncryption, kErrorEncryptionState); r != kResultOk)
        return r;

    for (std::uint32_t i = 1; i <= count; ++i) {
        SetProgress(5 + 5 * i / count);
        const bool wish = Wishes(frames_, i, kFormatUnsync);
        const bool held = Holds(frames_, i, kFormatUnsync);
        // Version 3 needs each frame's size before unsynchronisation; data that
        // arrived unsynchronised is redone so that size is known.
        if (wish && held && version_ == 3) {
            tag_.ProgressText = "Applying unsync";
            frames_.RemoveUnsync(i);
            frames_.ApplyUnsync(i);
            continue;
        }
        if (wish == held)
            continue;
        tag_.ProgressText = "Applying unsync";
        if (wish)
            frames_.ApplyUnsync(i);
        else
            frames_.RemoveUnsync(i);
        if (wish != Holds(frames_, i, kFormatUnsync)) // out of memory
            return Fail(kErrorIo);
    }

    return settle(kFormatGrouping, kErrorGroupingState);
}

} // namespace cadmira::id3v2
