/*
 * Encodes an old region as copies, inserts and fills against the new one, and decodes it again.
 * DeltaFrom walks the old region once, looking for each stretch first where the last copy ended
 * and then through an index of 8-byte windows; what matches nowhere gathers as a literal until the
 * next operation. ApplyDelta replays the operations in order. Both sides keep the end of the last
 * copy as shared, unwritten state, so they must move it by the same rule.
 */
#include "history/region_delta.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace cadmira::history {

namespace {

// These values are the operation bytes stored in the delta, so changing one makes deltas already
// in a history unreadable.
enum Op : std::uint8_t { kCopy = 0, kInsert = 1, kFill = 2 };

// A stretch found again is at least this long; shorter ones are inserted.
constexpr std::size_t kWindow = 8;
// A run of one byte this long is a fill.
constexpr std::size_t kShortestFill = 16;
// Positions of the new region indexed at most, whatever its size.
constexpr std::size_t kIndexed = 1 << 16;

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
// 0x02, and a value below 128 takes one byte.
void PutNumber(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Folds the sign into the lowest bit so that small steps either way stay short in PutNumber: 0,
// -1, 1, -2 become 0, 1, 2, 3.
std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t UnZigZag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Needs 8 readable bytes at `at`, the same count as kWindow. memcpy allows any alignment. The byte
// order is the machine's own, which does no harm as the value is only compared within one
// DeltaFrom call and is not stored.
std::uint64_t Window(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

class DeltaWriter {
public:
    explicit DeltaWriter(std::size_t length) { PutNumber(out_, length); }
    void Copy(std::size_t from, std::size_t count) {
        out_.push_back(kCopy);
        // The start is stored as a step from the last copy's end: after a copy ending at 100, one
        // from 103 stores 3, zigzagged to 6. Inserts and fills leave that end alone, here and in
        // ApplyDelta.
        PutNumber(out_, ZigZag(static_cast<std::int64_t>(from) - static_cast<std::int64_t>(end_)));
        PutNumber(out_, count);
        end_ = from + count;
    }
    void Insert(std::span<const std::uint8_t> bytes) {
        if (bytes.empty())
            return;
        out_.push_back(kInsert);
        PutNumber(out_, bytes.size());
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    void Fill(std::uint8_t value, std::size_t count) {
        out_.push_back(kFill);
        out_.push_back(value);
        PutNumber(out_, count);
    }
    [[nodiscard]] std::size_t Size() const { return out_.size(); }
    std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
    std::size_t end_ = 0; // where the last copy ended in the new region
};

class DeltaReader {
public:
    explicit DeltaReader(std::span<const std::uint8_t> delta) : delta_(delta) {}
    bool Number(std::uint64_t& v) {
        v = 0;
        // Ten bytes at most, enough for 64 bits; a number that still goes on after them is
        // refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= delta_.size())
                return false;
            const std::uint8_t b = delta_[at_++];
            v |= std::uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool Byte(std::uint8_t& b) {
        if (at_ >= delta_.size())
            return false;
        b = delta_[at_++];
        return true;
    }
    bool Bytes(std::size_t n, std::span<const std::uint8_t>& out) {
        // Compared with what is left rather than as at_ + n, which could wrap for a huge n.
        if (n > delta_.size() - at_)
            return false;
        out = delta_.subspan(at_, n);
        at_ += n;
        return true;
    }
    [[nodiscard]] bool Done() const { return at_ == delta_.size(); }

private:
    std::span<const std::uint8_t> delta_;
    std::size_t at_ = 0;
};

} // namespace

// For example, with `after` "ABCDEFGHIJ" and `before` "xABCDEFGHIJ", the x matches nowhere and
// stays a literal; at i = 1 ten bytes match from 0. The delta is length 11, insert 1 byte "x",
// copy step 0 count 10: seven bytes in all.
std::optional<std::vector<std::uint8_t>> DeltaFrom(std::span<const std::uint8_t> after,
                                                   std::span<const std::uint8_t> before) {
    // Where each window of the new region first starts, at every stride-th position.
    const std::size_t stride = std::max<std::size_t>(1, after.size() / kIndexed);
    std::unordered_map<std::uint64_t, std::size_t> index;
    if (after.size() >= kWindow) {
        index.reserve(after.size() / stride + 1);
        // A region of 200,000 bytes gives a stride of 3. emplace leaves an existing entry alone,
        // so the first of several equal windows wins.
        for (std::size_t p = 0; p + kWindow <= after.size(); p += stride)
            index.emplace(Window(after.data() + p), p);
    }
    auto matchLength = [&](std::size_t i, std::size_t p) {
        std::size_t n = 0;
        while (i + n < before.size() && p + n < after.size() && before[i + n] == after[p + n])
            ++n;
        return n;
    };

    DeltaWriter out(before.size());
    std::size_t literal = 0; // first byte not yet written out
    std::size_t expected = 0; // where the new region goes on after the last copy
    std::size_t i = 0;
    auto flush = [&](std::size_t upTo) {
        out.Insert(before.subspan(literal, upTo - literal));
        literal = upTo;
    };
    while (i < before.size()) {
        // Pending literal bytes are not in Size() yet, which is why the limit is tested once more
        // after the last flush.
        if (out.Size() > kLargestDelta)
            return std::nullopt;
        // A run of one byte (padding) is a fill, wherever the new region has it.
        std::size_t run = 1;
        // Counting stops at 16 here, enough to decide; only a real fill is then measured to its
        // end.
        while (i + run < before.size() && before[i + run] == before[i] && run < kShortestFill)
            ++run;
        if (run == kShortestFill) {
            while (i + run < before.size() && before[i + run] == before[i])
                ++run;
            // Pending literals must go out before the fill, as the operations are replayed in
            // order. `expected` stays put, so the next match is still tried where the last copy
            // ended.
            flush(i);
            out.Fill(before[i], run);
            i += run;
            literal = i;
            continue;
        }
        // The new region most often goes on where the last stretch ended.
        std::size_t from = 0;
        std::size_t length = 0;
        if (expected < after.size()) {
            length = matchLength(i, expected);
            from = expected;
        }
        // The index is asked only when going straight on gave fewer than 8 bytes, and only while a
        // whole window is left to read.
        if (length < kWindow && i + kWindow <= before.size()) {
            const auto found = index.find(Window(before.data() + i));
            if (found != index.end()) {
                const std::size_t n = matchLength(i, found->second);
                if (n >= kWindow) {
                    from = found->second;
                    length = n;
                }
            }
        }
        // The byte joins the pending literal simply because `literal` does not move.
        if (length < kWindow) {
            ++i;
            continue;
        }
        // The bytes just before the match may match too: they leave the insert.
        std::size_t back = 0;
        // Bounded by `literal`, so bytes already written are not built twice, and by the new
        // region's start. With a stride above 1 a match may be noticed a few bytes late, and this
        // step wins them back.
        while (back < i - literal && back < from && before[i - back - 1] == after[from - back - 1])
            ++back;
        flush(i - back);
        out.Copy(from - back, length + back);
        // Only `length` is added, since the `back` bytes lie before i.
        i += length;
        literal = i;
        expected = from + length;
    }
    flush(before.size());
    if (out.Size() > kLargestDelta)
        return std::nullopt;
    return out.Take();
}

std::optional<std::vector<std::uint8_t>> ApplyDelta(std::span<const std::uint8_t> after,
                                                    std::span<const std::uint8_t> delta,
                                                    std::size_t largest) {
    DeltaReader in(delta);
    std::uint64_t length = 0;
    // Checked before the reserve below, so a damaged length cannot ask for more than `largest`
    // bytes.
    if (!in.Number(length) || length > largest)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(length));
    std::size_t end = 0;
    while (!in.Done()) {
        std::uint8_t op = 0;
        if (!in.Byte(op))
            return std::nullopt;
        std::uint64_t count = 0;
        switch (op) {
        case kCopy: {
            std::uint64_t shift = 0;
            if (!in.Number(shift) || !in.Number(count))
                return std::nullopt;
            const std::int64_t from = static_cast<std::int64_t>(end) + UnZigZag(shift);
            // The sign is tested before the casts, and both counts are compared with what remains,
            // so no sum can wrap. With 100 bytes in `after` and a start of 90, a count of 10
            // passes and 11 is refused.
            if (from < 0 || static_cast<std::uint64_t>(from) > after.size() ||
                count > after.size() - static_cast<std::uint64_t>(from) ||
                count > length - out.size())
                return std::nullopt;
            const auto first = after.begin() + from;
            out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(count));
            end = static_cast<std::size_t>(from) + static_cast<std::size_t>(count);
            break;
        }
        case kInsert: {
            std::span<const std::uint8_t> bytes;
            if (!in.Number(count) || count > length - out.size() ||
                !in.Bytes(static_cast<std::size_t>(count), bytes))
                return std::nullopt;
            out.insert(out.end(), bytes.begin(), bytes.end());
            break;
        }
        case kFill: {
            std::uint8_t value = 0;
            if (!in.Byte(value) || !in.Number(count) || count > length - out.size())
                return std::nullopt;
            out.insert(out.end(), static_cast<std::size_t>(count), value);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // Each operation kept out.size() from passing `length`; this catches a delta that ends too
    // early.
    if (out.size() != length)
        return std::nullopt;
    return out;
}

} // namespace cadmira::history
