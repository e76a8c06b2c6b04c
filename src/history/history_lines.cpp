/*
 * Turns a history record into one line of JSON and back. Encoding visits the variant with an
 * encoder that builds an insertion-ordered object, so keys come out in the order they are set.
 * Decoding parses the text, tells the kind of record by which keys it has, and range-checks the
 * fields it reads. Helpers refuse a bad field by returning nothing or by throwing, and both reach
 * the caller as nullopt. No state is kept between calls.
 */
#include "history/history_lines.h"

#include "history/content_hash.h"
#include "history/history_time.h"
#include "history/region_delta.h"
#include "id3v2/save/region_change.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace cadmira::history {

namespace {

using Json = nlohmann::ordered_json;

// The encoder does not apply these limits: a record that goes beyond them is written but refused
// when read.
constexpr std::size_t kLongestRunId = 40;
constexpr std::size_t kLongestAction = 40;
constexpr std::size_t kLongestPath = 4096;
// The largest signed 32-bit value, so a number that passes fits std::uint32_t without loss.
constexpr std::uint64_t kLargestNumber = 0x7FFFFFFF;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    // The step through uint8_t matters where char is signed: byte 0xFF would otherwise widen to
    // 0xFFFFFFFF and spill into its neighbours' bits.
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[k])); };
    // Written as i + 2 < size because size - 2 would wrap for short input. "Man" is 0x4D616E,
    // which splits into 19, 22, 5, 46 and gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kBase64[(v >> shift) & 63];
    }
    // One or two bytes are left, and the missing ones count as zero bits. "M" gives 19 and 16, so
    // "TQ=="; "Ma" gives "TWE=".
    if (i < bytes.size()) {
        std::uint32_t v = at(i) << 16;
        if (i + 1 < bytes.size())
            v |= at(i + 1) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> FromBase64(std::string_view text) {
    // Encoded text comes in groups of four, padding included. Empty text passes and decodes to an
    // empty string, which is not a failure.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    std::uint32_t v = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding != 0)
            return std::nullopt; // '=' only at the end
        // The search covers exactly 64 characters, so a zero byte in the text cannot match the
        // array's terminator as digit 64.
        const char* found = std::char_traits<char>::find(kBase64, 64, c);
        if (found == nullptr)
            return std::nullopt;
        v = (v << 6) | static_cast<std::uint32_t>(found - kBase64);
        bits += 6;
        // At most six bits wait here between digits, and older bits shifting out of v do no harm.
        // For "TQ==", 19 and 16 make 0x4D0 with 12 bits; dropping the low 4 gives 0x4D, "M".
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    if (padding > 2)
        return std::nullopt;
    return out;
}

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t at) {
    // The caller must pass an index inside the string.
    const auto b = static_cast<std::uint8_t>(s[at]);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + n > s.size())
        return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    std::uint32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<std::uint8_t>(s[at + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms (C0 80 would be 0), values past Unicode's end and surrogates. The
    // JSON writer throws on such text, so accepting them here would make encoding fail.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The result is valid UTF-8 for any input. An escaped byte looks the same as a name that really
// holds those four characters, so `exact` tells the caller when the text cannot stand for the
// bytes.
std::string TextOf(std::string_view bytes, bool& exact) {
    exact = true;
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8SequenceAt(bytes, i);
        if (n == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<std::uint8_t>(bytes[i]));
            out += escaped;
            exact = false;
            // Only one byte is skipped, so a valid character right after a bad byte survives: C3
            // 28 becomes \xC3 followed by "(".
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// A name under `key`: as text, and when it is not valid UTF-8, its bytes under key + "b".
void PutName(Json& line, const char* key, const std::string& bytes) {
    bool exact = true;
    line[key] = TextOf(bytes, exact);
    if (!exact)
        line[std::string(key) + 'b'] = Base64(bytes);
}

// The bytes under key + "b" win when present, and the readable text is then not looked at. Bad
// base64 gives false; a missing key or a wrong type throws.
bool ReadName(const nlohmann::json& line, const char* key, std::string& bytes) {
    if (const auto raw = line.find(std::string(key) + 'b'); raw != line.end()) {
        const auto decoded = FromBase64(raw->get<std::string>());
        if (!decoded)
            return false;
        bytes = *decoded;
    } else {
        bytes = line.at(key).get<std::string>();
    }
    // A zero byte is refused because it would cut the path short in system calls.
    return !bytes.empty() && bytes.size() <= kLongestPath &&
           bytes.find('\0') == std::string::npos;
}

std::uint64_t Number(const nlohmann::json& line, const char* key,
                     std::uint64_t largest = kLargestNumber) {
    const auto& value = line.at(key);
    // The parser stores non-negative integers as unsigned, so this refuses negatives and
    // fractions; get alone would turn 1.5 into 1.
    if (!value.is_number_unsigned())
        throw std::invalid_argument(key);
    const auto v = value.get<std::uint64_t>();
    if (v > largest)
        throw std::out_of_range(key);
    return v;
}

std::uint64_t Hash(const nlohmann::json& value) {
    const auto hash = HashFromText(value.get<std::string>());
    if (!hash)
        throw std::invalid_argument("hash");
    return *hash;
}

std::string RunOf(const nlohmann::json& line, const char* key) {
    std::string run = line.at(key).get<std::string>();
    if (!IsRunId(run))
        throw std::invalid_argument(key);
    return run;
}

// The order of the tests matters: undo lines carry "n" as save lines do, so "u" must be looked for
// first. A save has no key of its own to test and comes last; an object of no known kind fails
// there on a missing field.
std::optional<HistoryLine> Decode(const nlohmann::json& line) {
    if (line.contains("run")) {
        RunLine run;
        run.run = RunOf(line, "run");
        const auto time = ParseUserTime(line.at("t").get<std::string>());
        if (!time)
            return std::nullopt;
        run.timeMs = *time;
        run.action = line.at("a").get<std::string>();
        if (run.action.empty() || run.action.size() > kLongestAction)
            return std::nullopt;
        // Printable ASCII only. Bytes above 0x7F fail whether char is signed (below 0x20) or not
        // (above 0x7E).
        for (const char c : run.action)
            if (c < 0x20 || c > 0x7E)
                return std::nullopt;
        return run;
    }
    const std::string run = RunOf(line, "r");
    if (line.contains("dir")) {
        FolderLine folder;
        folder.run = run;
        folder.folder = static_cast<std::uint32_t>(Number(line, "dir"));
        // ReadName has refused an empty path before front() is called.
        if (!ReadName(line, "p", folder.path) || folder.path.front() != '/')
            return std::nullopt;
        return folder;
    }
    if (line.contains("u")) {
        UndoLine undo;
        undo.run = run;
        undo.n = static_cast<std::uint32_t>(Number(line, "u"));
        undo.of = RunOf(line, "of");
        undo.save = static_cast<std::uint32_t>(Number(line, "n"));
        undo.fileKey = Hash(line.at("k"));
        // "g" must be present even when nothing was restored: null says so, while a missing key
        // throws.
        if (const auto& g = line.at("g"); !g.is_null()) {
            undo.restoredHash = Hash(g);
            undo.restoredSize =
                static_cast<std::uint32_t>(Number(line, "l", id3v2::kLargestRegionShown));
        }
        // A reason goes only with a null "g". An empty word is refused too, since the encoder
        // leaves the key out instead.
        if (const auto why = line.find("why"); why != line.end()) {
            undo.settled = why->get<std::string>();
            if (undo.restoredHash || undo.settled.empty() || undo.settled.size() > 20 ||
                undo.settled.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos)
                return std::nullopt;
        }
        return undo;
    }
    if (line.contains("ok") || line.contains("no")) {
        DoneLine done;
        done.run = run;
        if (const auto ok = line.find("ok"); ok != line.end()) {
            for (const auto& item : *ok) {
                // The array and size tests must come before item[0], which is undefined past the
                // end of a const array.
                if (!item.is_array() || item.size() < 2 || item.size() > 3 ||
                    !item[0].is_number_unsigned() || item[0].get<std::uint64_t>() > kLargestNumber)
                    return std::nullopt;
                Completion c;
                c.n = static_cast<std::uint32_t>(item[0].get<std::uint64_t>());
                c.changed = true;
                c.version = Hash(item[1]);
                if (item.size() == 3)
                    c.fileKey = Hash(item[2]);
                done.completions.push_back(c);
            }
        }
        if (const auto no = line.find("no"); no != line.end()) {
            for (const auto& item : *no) {
                if (!item.is_number_unsigned() || item.get<std::uint64_t>() > kLargestNumber)
                    return std::nullopt;
                // `changed` stays false. These follow all the "ok" entries, so saves 1, 2, 3 with
                // only 2 unchanged are read back as 1, 3, 2.
                Completion c;
                c.n = static_cast<std::uint32_t>(item.get<std::uint64_t>());
                done.completions.push_back(c);
            }
        }
        return done;
    }
    SaveLine save;
    save.run = run;
    save.n = static_cast<std::uint32_t>(Number(line, "n"));
    save.folder = static_cast<std::uint32_t>(Number(line, "d"));
    // The name must be a single entry directly in its folder, so it cannot lead elsewhere when
    // joined to the path.
    if (!ReadName(line, "f", save.name) || save.name.find('/') != std::string::npos ||
        save.name == "." || save.name == "..")
        return std::nullopt;
    // Needs a wider limit than the other numbers: 0x7FFFFFFF milliseconds is under 25 days.
    save.sinceMs = static_cast<std::int64_t>(Number(line, "t", 1ull << 50));
    save.fileKey = Hash(line.at("k"));
    save.lengthAfter = static_cast<std::int64_t>(Number(line, "s"));
    if (line.contains("o"))
        save.offset = static_cast<std::uint32_t>(Number(line, "o"));
    save.regionSize =
        static_cast<std::uint32_t>(Number(line, "l", id3v2::kLargestRegionShown));
    save.regionHash = Hash(line.at("h"));
    if (const auto& x = line.at("x"); !x.is_null()) {
        const std::string text = x.get<std::string>();
        // Bounds the text before any decoding. Were the limit 10 bytes, 20 characters would be
        // allowed and 16 needed.
        if (text.size() > kLargestDelta / 3 * 4 + 8)
            return std::nullopt;
        const auto delta = FromBase64(text);
        if (!delta)
            return std::nullopt;
        save.delta = std::vector<std::uint8_t>(delta->begin(), delta->end());
    }
    // The region must lie within the file as saved, and the sum is made in 64 bits so it cannot
    // wrap. Offset 100 with size 50 needs a length of at least 150.
    if (std::int64_t{save.offset} + save.regionSize > save.lengthAfter)
        return std::nullopt;
    return save;
}

// One overload for each kind of record. The keys set here must match what Decode looks for.
struct Encoder {
    Json operator()(const RunLine& l) const {
        Json j;
        j["run"] = l.run;
        j["t"] = UtcTimeText(l.timeMs);
        j["a"] = l.action;
        return j;
    }
    Json operator()(const FolderLine& l) const {
        Json j;
        j["r"] = l.run;
        j["dir"] = l.folder;
        PutName(j, "p", l.path);
        return j;
    }
    Json operator()(const SaveLine& l) const {
        Json j;
        j["r"] = l.run;
        j["n"] = l.n;
        j["d"] = l.folder;
        PutName(j, "f", l.name);
        j["t"] = l.sinceMs;
        j["k"] = HashText(l.fileKey);
        j["s"] = l.lengthAfter;
        if (l.offset != 0)
            j["o"] = l.offset;
        j["l"] = l.regionSize;
        j["h"] = HashText(l.regionHash);
        // An empty delta becomes "" and reads back as an empty delta; null is kept for having
        // none. The key is written either way because Decode requires it.
        if (l.delta)
            j["x"] = Base64(std::string_view(reinterpret_cast<const char*>(l.delta->data()),
                                             l.delta->size()));
        else
            j["x"] = nullptr;
        return j;
    }
    Json operator()(const UndoLine& l) const {
        Json j;
        j["r"] = l.run;
        j["u"] = l.n;
        j["of"] = l.of;
        j["n"] = l.save;
        j["k"] = HashText(l.fileKey);
        j["g"] = l.restoredHash ? Json(HashText(*l.restoredHash)) : Json(nullptr);
        if (l.restoredHash)
            j["l"] = l.restoredSize;
        if (!l.settled.empty())
            j["why"] = l.settled;
        return j;
    }
    Json operator()(const DoneLine& l) const {
        Json j;
        j["r"] = l.run;
        Json ok = Json::array();
        Json no = Json::array();
        for (const Completion& c : l.completions) {
            if (!c.changed) {
                no.push_back(c.n);
                continue;
            }
            Json item = Json::array({c.n, HashText(c.version)});
            if (c.fileKey)
                item.push_back(HashText(*c.fileKey));
            ok.push_back(std::move(item));
        }
        // Empty lists are left out, so a done line needs at least one completion: with neither key
        // it would not be read back.
        if (!ok.empty())
            j["ok"] = std::move(ok);
        if (!no.empty())
            j["no"] = std::move(no);
        return j;
    }
};

} // namespace

// Capital letters are refused, and so is an empty id.
bool IsRunId(std::string_view text) {
    if (text.empty() || text.size() > kLongestRunId)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    return true;
}

std::string NameText(std::string_view bytes) {
    bool exact = true;
    return TextOf(bytes, exact);
}

std::string EncodeHistoryLine(const HistoryLine& line) {
    // The writer escapes newlines inside strings, so the one added here is the only one. Names
    // have passed through TextOf; the other strings go in as they are and must be valid UTF-8, or
    // dump throws.
    return std::visit(Encoder{}, line).dump() + '\n';
}

std::optional<HistoryLine> DecodeHistoryLine(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and
    // fails the next test. A trailing newline is accepted as whitespace.
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object())
        return std::nullopt;
    // Missing keys, wrong types and the helpers' own throws all end here as nullopt.
    try {
        return Decode(line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace cadmira::history
