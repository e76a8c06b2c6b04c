#include "id3v2/text_codec.h"

namespace cadmira::id3v2 {
namespace {

enum class Step { Go, End, Fail };

// One decoded character: appended, or the end of the text, or a control
// character that makes the string malformed.
Step Emit(std::uint32_t value, std::string& text, TextResult& result) {
    if (value == 0)
        return Step::End;
    if (value < 0x20) {
        text.clear();
        result = kTextMalformed;
        return Step::Fail;
    }
    text.push_back(static_cast<char>(value));
    return Step::Go;
}

TextResult DecodeLatin1(std::span<const std::uint8_t> s, std::string& text) {
    for (const std::uint8_t b : s) {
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
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const std::uint8_t high = bigEndian ? s[i] : s[i + 1];
        const std::uint8_t low = bigEndian ? s[i + 1] : s[i];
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
