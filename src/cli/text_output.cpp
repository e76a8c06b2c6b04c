/*
 * Converts text between the command line's UTF-8 and the tag's Latin-1, and makes strings fit to
 * print. The functions keep no state and can be called in any order.
 */
#include "cli/text_output.h"

#include "id3v2/save/journal_folder.h"
#include "id3v2/text_codec.h"

#include <cstdio>
#include <optional>

namespace cadmira::cli {

namespace {

// Decodes the whole text as UTF-8; nothing when it is not valid UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return std::nullopt;
        }
        // i + extra is the sequence's last byte: a lone 0xC3 at the end gives 0 + 1 >= 1 and is
        // refused before the loop reads past the text.
        if (i + static_cast<std::size_t>(extra) >= text.size())
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            // Each following byte adds six bits: C3 A9 gives 0x03, then 0xC0 | 0x29 = 0xE9.
            cp = (cp << 6) | (c & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

} // namespace

// Text that is not valid UTF-8 is returned byte for byte, as if already Latin-1. Otherwise each
// code point gives one byte, with '?' for those above U+00FF.
std::string Utf8ToLatin1(std::string_view utf8) {
    const auto decoded = DecodeUtf8(utf8);
    if (!decoded)
        return std::string(utf8);
    std::string out;
    out.reserve(decoded->size());
    for (const char32_t cp : *decoded)
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    return out;
}

// Tabs and line breaks are escaped too, so callers must add their own separators after this call,
// not before.
std::string ForTerminal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    auto escape = [&](unsigned value) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", value);
        out += buffer;
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x20 || b == 0x7F) {
            escape(b);
        } else if (b == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080..U+009F: the C1 controls, among them a one-character CSI.
            escape(static_cast<unsigned char>(utf8[i + 1]));
            // Skips the second byte, already shown: C2 9B becomes the single escape \x9B.
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

std::string JournalSetAsideNote(id3v2::TagResult result) {
    if ((result & id3v2::kWarnJournalSetAside) == 0)
        return {};
    return "the journal of an earlier save of this file that was cut short no longer matched "
           "it (another program changed the file since); the file was left as it is and the "
           "journal set aside, unapplied, in " +
           id3v2::JournalFolderPath();
}

// `digits` is a minimum: Hex(5, 2) gives 0x05, but Hex(300, 2) gives 0x12C.
std::string Hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

} // namespace cadmira::cli
