/*
 * Decodes a text frame's body, whose first byte selects the encoding, in two separate ways.
 * DecodeText yields one byte per character and gives up at the first character it cannot hold.
 * DecodeTextUtf8 yields UTF-8 and carries on past damage: its per-encoding readers turn bytes into
 * code points and push them into one Utf8Text, which handles terminators, separators and
 * replacements and remembers whether anything was malformed. A reader stops as soon as put returns
 * false.
 */
#include "id3v2/text_codec.h"

#include <string_view>

namespace cadmira::id3v2 {
namespace {

// End and Fail both stop the decoder; they differ in what Emit has done to the text and the
// result.
enum class Step { Go, End, Fail };

// One decoded character: appended, or the end of the text, or a control
// character that makes the string malformed.
Step Emit(std::uint32_t value, std::string& text, TextResult& result) {
    if (value == 0)
        return Step::End;
    // Unlike an unrepresentable character, a control character also discards the text gathered so
    // far.
    if (value < 0x20) {
        text.clear();
        result = kTextMalformed;
        return Step::Fail;
    }
    // The cast loses nothing, since both callers pass at most 0xFF.
    text.push_back(static_cast<char>(value));
    return Step::Go;
}

TextResult DecodeLatin1(std::span<const std::uint8_t> s, std::string& text) {
    for (const std::uint8_t b : s) {
        // A line break ends the text here just as a terminator does, and the result stays kTextOk.
        if (b == 0x00 || b == 0x0A || b == 0x0D)
            break;
        if (b < 0x20) {
            text.clear();
            return kTextMalformed;
        }
        text.push_back(static_cast<char>(b));
    }
    return kTextOk;
}

TextResult DecodeUtf16(std::span<const std::uint8_t> s, bool bigEndian, std::string& text) {
    TextResult result = kTextOk;
    // Stepping by whole units leaves an odd last byte unread.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const std::uint8_t high = bigEndian ? s[i] : s[i + 1];
        const std::uint8_t low = bigEndian ? s[i + 1] : s[i];
        // A non-zero high byte means a character above 0xFF, surrogates included; the text before
        // it stays.
        if (high != 0)
            return kTextUnrepresentable;
        if (Emit(low, text, result) != Step::Go)
            return result;
    }
    return result;
}

TextResult DecodeUtf8(std::span<const std::uint8_t> s, std::string& text) {
    TextResult result = kTextOk;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::uint8_t b = s[i];
        std::uint32_t value = 0;
        if (b < 0x80) {
            value = b;
        } else if (b < 0xC0) {
            // A stray continuation byte stands for its low bits.
            value = b & 0x3Fu;
        } else if (b < 0xC4) {
            if (i + 1 >= s.size())
                return kTextMalformed;
            // Leads 0xC0 to 0xC3 hold the top two bits of a value up to 0xFF: C3 A9 gives (3 << 6)
            // | 0x29 = 0xE9. The increment consumes the second byte, so the loop does not see it
            // again.
            value = ((b & 0x03u) << 6) | (s[++i] & 0x3Fu);
        } else {
            return kTextUnrepresentable;
        }
        if (Emit(value, text, result) != Step::Go)
            return result;
    }
    return result;
}

} // namespace

TextResult DecodeText(std::span<const std::uint8_t> body, std::string& text) {
    text.clear();
    const std::uint8_t encoding = body[0];
    const std::span<const std::uint8_t> s = body.subspan(1);
    // The encoding is checked before the length, so a lone unknown encoding byte reports
    // kTextUnknownEncoding rather than kTextEmpty.
    switch (encoding) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 9:
        break;
    default:
        return kTextUnknownEncoding;
    }
    if (s.empty())
        return kTextEmpty;
    switch (encoding) {
    case 0:
        return DecodeLatin1(s, text);
    // The mark is mandatory here and is cut off before decoding; without it the text stays empty.
    case 1:
        if (s.size() >= 2 && s[0] == 0xFF && s[1] == 0xFE)
            return DecodeUtf16(s.subspan(2), false, text);
        if (s.size() >= 2 && s[0] == 0xFE && s[1] == 0xFF)
            return DecodeUtf16(s.subspan(2), true, text);
        return kTextMalformed;
    case 2:
        return DecodeUtf16(s, true, text);
    case 9:
        return DecodeUtf16(s, false, text);
    default:
        return DecodeUtf8(s, text);
    }
}

} // namespace cadmira::id3v2

namespace cadmira::id3v2 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kValueSeparator = " / ";

// Collects the characters of a text as UTF-8, one value after another.
class Utf8Text {
public:
    Utf8Text(bool multipleValues, std::string& out) : multipleValues_(multipleValues), out_(out) {}

    // False once the text has ended (a terminator without multiple values).
    bool put(char32_t c) {
        // A terminator only closes the value. The separator waits for the next character, so empty
        // values and trailing terminators leave no trace: A, 0, 0, B gives "A / B", and A, 0 gives
        // "A".
        if (c == 0) {
            valueOpen_ = false;
            return multipleValues_;
        }
        if (c == 0x09 || c == 0x0A || c == 0x0D) {
            // Surrogates and values above 0x10FFFF are caught here for all the readers, so Append
            // only gets code points that UTF-8 can encode.
            c = U' ';
        } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = kReplacement;
            malformed_ = true;
        }
        if (!valueOpen_) {
            if (!out_.empty())
                out_ += kValueSeparator;
            valueOpen_ = true;
        }
        Append(c);
        return true;
    }
    void bad() {
        // The replacement goes through put so that it opens a value and gets its separator like
        // any other character.
        put(kReplacement);
        malformed_ = true;
    }
    // Whether the next character starts a value (where a byte order mark may stand).
    [[nodiscard]] bool atValueStart() const { return !valueOpen_; }
    [[nodiscard]] TextResult result() const { return malformed_ ? kTextMalformed : kTextOk; }

private:
    // Splits the code point into six-bit groups behind a lead byte that tells the length: 0x20AC
    // becomes E2 82 AC.
    void Append(char32_t c) {
        if (c < 0x80) {
            out_.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out_.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out_.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out_.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out_.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    bool multipleValues_;
    std::string& out_;
    bool valueOpen_ = false;
    bool malformed_ = false;
};

void Latin1AsWritten(std::span<const std::uint8_t> s, Utf8Text& text) {
    for (const std::uint8_t b : s)
        if (!text.put(b))
            return;
}

// Without a byte order mark, text in the Latin range has its zero bytes on the
// high side of each unit; more zeros at even offsets mean high byte first.
bool LooksBigEndian(std::span<const std::uint8_t> s) {
    // A 00 00 terminator adds one to both counts and so does not sway the outcome. A tie, such as
    // text without zero bytes, reads as low byte first.
    std::size_t evenZeros = 0;
    std::size_t oddZeros = 0;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        evenZeros += s[i] == 0 ? 1 : 0;
        oddZeros += s[i + 1] == 0 ? 1 : 0;
    }
    return evenZeros > oddZeros;
}

void Utf16AsWritten(std::span<const std::uint8_t> s, bool bigEndian, Utf8Text& text) {
    // Captures bigEndian by reference, so a byte order mark met later changes how the following
    // units are read.
    auto unitAt = [&](std::size_t i) {
        return bigEndian ? static_cast<char16_t>((s[i] << 8) | s[i + 1])
                         : static_cast<char16_t>((s[i + 1] << 8) | s[i]);
    };
    std::size_t i = 0;
    while (i + 1 < s.size()) {
        // Marks are consumed only before a value's first character; elsewhere FE FF is an ordinary
        // U+FEFF. The order a mark sets also holds for later values that have none of their own.
        if (text.atValueStart()) {
            if (s[i] == 0xFF && s[i + 1] == 0xFE) {
                bigEndian = false;
                i += 2;
                continue;
            }
            if (s[i] == 0xFE && s[i + 1] == 0xFF) {
                bigEndian = true;
                i += 2;
                continue;
            }
        }
        const char16_t unit = unitAt(i);
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < s.size()) {
            const char16_t low = unitAt(i);
            // Only a matching low half is consumed: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600. Otherwise i still points at the second unit, which is then read on its
            // own.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                if (!text.put(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                              (low - 0xDC00)))
                    return;
                continue;
            }
        }
        if (!text.put(unit)) // a lone surrogate is replaced there
            return;
    }
    // One byte is left over when the length is odd; a zero one is ignored as padding.
    if (i < s.size() && s[i] != 0)
        text.bad();
}

void Utf8AsWritten(std::span<const std::uint8_t> s, Utf8Text& text) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t lead = s[i];
        if (text.atValueStart() && lead == 0xEF && i + 2 < s.size() && s[i + 1] == 0xBB &&
            s[i + 2] == 0xBF) {
            i += 3; // a byte order mark
            continue;
        }
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest value that needs this length; a lower result means an overlong form, such
        // as E0 80 80.
        char32_t least = 0;
        // Bytes 0x80 to 0xC1 and 0xF5 upwards match no branch, keep length 0 and are replaced one
        // by one.
        if (lead < 0x80) {
            length = 1, c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07u, least = 0x10000;
        }
        // Starts at one so that even an invalid lead is consumed and the loop always advances.
        std::size_t taken = 1;
        while (length != 0 && taken < length && i + taken < s.size() &&
               (s[i + taken] & 0xC0u) == 0x80) {
            c = (c << 6) | (s[i + taken] & 0x3Fu);
            ++taken;
        }
        // A cut, overlong or out-of-range sequence is one replacement for the
        // bytes it spans; the byte that broke it starts the next character.
        const bool whole = length != 0 && taken == length && c >= least;
        i += taken;
        if (!whole) {
            text.bad();
            continue;
        }
        if (!text.put(c))
            return;
    }
}

} // namespace

TextResult DecodeTextUtf8(std::span<const std::uint8_t> body, bool multipleValues,
                          std::string& utf8) {
    utf8.clear();
    const std::uint8_t encoding = body[0];
    const std::span<const std::uint8_t> s = body.subspan(1);
    if (encoding != 0 && encoding != 1 && encoding != 2 && encoding != 3 && encoding != 9)
        return kTextUnknownEncoding;
    if (s.empty())
        return kTextEmpty;
    // Utf8Text tells from an empty output that no value came before, so utf8 has to be cleared by
    // this point.
    Utf8Text text(multipleValues, utf8);
    switch (encoding) {
    case 0:
        Latin1AsWritten(s, text);
        break;
    case 1:
        // The guess is only the starting order; a byte order mark at the front overrides it.
        Utf16AsWritten(s, LooksBigEndian(s), text);
        break;
    case 2:
        Utf16AsWritten(s, true, text);
        break;
    case 9:
        Utf16AsWritten(s, false, text);
        break;
    default:
        Utf8AsWritten(s, text);
        break;
    }
    return text.result();
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        // char may be signed, so the comparison and the shift need the unsigned value: 0xE9
        // becomes C3 A9.
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return utf8;
}

} // namespace cadmira::id3v2
