/*
 * Checks Tid3v2tag from its defaults through reading text to writing it. The reading tests mostly
 * fill frames by hand through Add and Data, so the exact bytes are known; frames are numbered from
 * 1. GetText yields Latin-1, while GetUnicodeText yields UTF-8 and replaces what it cannot decode;
 * both return a code beside the text. A frame has two sets of flags: the data flags tell what
 * state its bytes are in now, the plain flags what is wished for them.
 */
#include "id3v2/tag.h"
#include "tag_bytes.h"

#include <gtest/gtest.h>

namespace cadmira::id3v2 {
namespace {

using testing::B;
using testing::Bytes;
using testing::Str;

TEST(Tag, FreshTagDefaults) {
    const Tid3v2tag tag;
    EXPECT_EQ(tag.MajorVersion, 3);
    EXPECT_EQ(tag.Revision, 0);
    EXPECT_EQ(tag.Frames.Count(), 0u);
    EXPECT_EQ(tag.CompressionLevel, 2);
    EXPECT_EQ(tag.PaddingMode, 1);
    EXPECT_EQ(tag.PaddingBlock, 4096u);
    EXPECT_EQ(tag.PaddingLimit, 4096u);
    EXPECT_TRUE(tag.AcceptRevision);
    EXPECT_TRUE(tag.NormalizeFrames);
    EXPECT_FALSE(tag.DropUnsupportedFlags);
    EXPECT_EQ(tag.LastResult, 0);
}

TEST(Tag, FlagPropertiesChangeOnlyTheirBit) {
    Tid3v2tag tag;
    // The low four bits start set so that a setter touching them would show: 0x0F with 0x80 and
    // 0x10 added is 0x9F, and without 0x80 it is 0x1F.
    tag.HeaderFlags = 0x0F;
    tag.SetUnsync(true);
    tag.SetFooter(true);
    EXPECT_EQ(tag.HeaderFlags, 0x9F);
    tag.SetUnsync(false);
    EXPECT_EQ(tag.HeaderFlags, 0x1F);
    tag.SetCrcPresent(true);
    tag.SetHasRestrictions(true);
    EXPECT_EQ(tag.ExtFlags, 0x30);
    EXPECT_TRUE(tag.CrcPresent() && tag.HasRestrictions() && !tag.IsUpdate());
}

// The expected text is Latin-1, one byte per character, so an e-acute is the single byte 0xE9
// whatever the encoding of the data.
struct TextCase {
    const char* name;
    Bytes data;
    TextResult code;
    std::string text;
};

TEST(GetText, DecodesEveryEncoding) {
    // Code 4 marks a character above 0xFF and keeps the text before it: C5 82 is U+0142, so "a"
    // remains, while C3 A9 is U+00E9 and fits. Code 8 does not settle what the text holds: a
    // control character empties it, a cut UTF-8 pair keeps what came before. The literal for
    // "latin1 high" is split because a hex escape would otherwise take in the letter a.
    const TextCase cases[] = {
        {"latin1", B({0, '1', '2', '8'}), 0, "128"},
        {"latin1 terminated", B({0, '1', '2', '8', 0, 'x'}), 0, "128"},
        {"latin1 high", B({0, 0xE9, 'a'}), 0,
         "\xE9"
         "a"},
        {"latin1 CR ends", B({0, 'a', 'b', 0x0D, 'c'}), 0, "ab"},
        {"latin1 LF ends", B({0, 'a', 0x0A}), 0, "a"},
        {"latin1 bell", B({0, 'a', 'b', 0x07, 'c', 'd'}), 8, ""},
        {"encoding only", B({0}), 2, ""},
        {"utf16 LE bom", B({1, 0xFF, 0xFE, '1', 0, '2', 0}), 0, "12"},
        {"utf16 BE bom", B({1, 0xFE, 0xFF, 0, '1', 0, '2'}), 0, "12"},
        {"utf16 no bom", B({1, 'A', 'B'}), 8, ""},
        {"utf16 short bom", B({1, 0xFF}), 8, ""},
        {"utf16 wide char", B({1, 0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0, 0x3A, 0x04}), 4, "abc"},
        {"utf16 control", B({1, 0xFF, 0xFE, 'a', 0, 0x09, 0}), 8, ""},
        {"utf16 terminator", B({1, 0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}), 0, "a"},
        {"utf16 odd byte", B({1, 0xFF, 0xFE, 'a', 0, 'b'}), 0, "a"},
        {"utf16 BE", B({2, 0, 'x', 0, 0xFC}), 0, "x\xFC"},
        {"utf16 LE", B({9, 'x', 0, 0xFC, 0}), 0, "x\xFC"},
        {"utf8 e-acute", B({3, 'a', 0xC3, 0xA9}), 0, "a\xE9"},
        {"utf8 beyond latin1", B({3, 'a', 0xC5, 0x82}), 4, "a"},
        {"utf8 cut pair", B({3, 'a', 0xC3}), 8, "a"},
        {"utf8 control", B({3, 'a', 0x01}), 8, ""},
        {"unknown encoding", B({4, 'a'}), 5, ""},
    };
    for (const auto& c : cases) {
        Tid3v2tag tag;
        tag.Frames.Add("TBPM");
        tag.Frames.Data(1) = c.data;
        // Old content shows that GetText replaces the string even when it fails.
        std::string text = "stale";
        EXPECT_EQ(tag.GetText("TBPM", text), c.code) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(GetText, RefusesNonTextIdentifiersAndMissingFrames) {
    Tid3v2tag tag;
    tag.SetText("TBPM", "120");
    std::string text = "x";
    // The first letter must be a capital T and the length exactly four. TXXX is refused in either
    // case, whereas "Tbpm" below passes this check and merely finds no frame.
    for (const char* id : {"TXXX", "Txxx", "TBP", "APIC", "tBPM", "TBPMX"}) {
        EXPECT_EQ(tag.GetText(id, text), 3) << id;
        EXPECT_EQ(text, "");
    }
    EXPECT_EQ(tag.GetText("TIT2", text), 1);
    EXPECT_EQ(tag.GetText("Tbpm", text), 1) << "identifiers compare exactly";
    tag.Frames.Add("TIT2");
    // The frame exists now but has no data, so the code is 2 and no longer 1.
    EXPECT_EQ(tag.GetText("TIT2", text), 2);
}

TEST(GetText, UndoesCompressionAndUnsyncButKeepsTheWishes) {
    Tid3v2tag tag;
    // 0xFF followed by 0xE0 is a pair that unsynchronisation has to split, so the round trip
    // really changes bytes. It is applied after compression, so reading must undo it first.
    tag.SetText("TIT2", "\xFF\xE0 title");
    ASSERT_EQ(tag.Frames.Compress(1, 2), 0);
    ASSERT_EQ(tag.Frames.ApplyUnsync(1), 0);
    tag.Frames.SetFlags(1, 2, 0x0B);
    std::string text;
    EXPECT_EQ(tag.GetText("TIT2", text), 0);
    EXPECT_EQ(text, "\xFF\xE0 title");
    // The data flags fall to zero because the bytes are plain again. The wishes stay at 0x0B, or a
    // later save would lose them.
    EXPECT_EQ(tag.Frames.GetDataFlags(1, 2), 0x00);
    EXPECT_EQ(tag.Frames.GetFlags(1, 2), 0x0B);

    // The encryption flag alone is enough for code 9, although the bytes are plain by now.
    tag.Frames.SetFlags(1, 2, 0x04);
    EXPECT_EQ(tag.GetText("TIT2", text), 9);
    EXPECT_EQ(text, "");

    // Corrupt compressed data is no text at all.
    tag.Frames.SetFlags(1, 2, 0x08);
    // The earlier GetText left plain text in the frame, so claiming that it is compressed makes
    // inflating fail.
    tag.Frames.SetDataFlags(1, 2, 0x08);
    EXPECT_EQ(tag.GetText("TIT2", text), 8);
}

// A UTF-16 body: encoding byte, optional byte order mark, the units.
Bytes Utf16(int encoding, std::u16string_view text, bool bigEndian, bool mark) {
    // The braces make one element holding the encoding; parentheses would make that many zero
    // bytes. Encoding and byte order are independent, so a case can contradict them, as "utf16 BE
    // with a mark" does.
    Bytes out{static_cast<std::uint8_t>(encoding)};
    auto put = [&](char16_t unit) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    };
    // The mark goes through the same function as the text, so it matches the byte order: FF FE for
    // little-endian, FE FF for big-endian.
    if (mark)
        put(0xFEFF);
    for (const char16_t unit : text)
        put(unit);
    return out;
}

Bytes Utf8Body(std::string_view text) {
    return B({3}) + Str(text);
}

// The version is part of a case because a zero separates values in version 4 but ends the text in
// version 3.
struct UnicodeCase {
    const char* name;
    Bytes data;
    int majorVersion;
    TextResult code;
    std::string text; // UTF-8
};

// The text as written, whatever its script and encoding, and no stop on what
// does not decode: it is replaced and the rest is kept.
TEST(GetUnicodeText, ReadsEveryScriptInEveryEncoding) {
    // Strings with zeros inside are given their length, since a plain literal would stop at the
    // first one. "A\0B\0\0" becomes "A / B": the trailing empty values add no separator. CR, LF
    // and tab each turn into one space. Code 8 here comes with the full text, U+FFFD standing for
    // each broken piece: C0 AF gives two, the surrogate ED A0 80 only one.
    const UnicodeCase cases[] = {
        {"latin1", B({0, 'Z', 'o', 0xEB}), 3, 0, "Zo\u00EB"},
        {"utf16 LE mark", Utf16(1, u"Zo\u00EB & the \u017Dlut\u00FD", false, true), 3, 0,
         "Zo\u00EB & the \u017Dlut\u00FD"},
        {"utf16 BE mark", Utf16(1, u"\u039C\u03AF\u03BA\u03B7\u03C2", true, true), 3, 0,
         "\u039C\u03AF\u03BA\u03B7\u03C2"},
        {"utf16 no mark LE", Utf16(1, u"Kino \u041A\u0438\u043D\u043E", false, false), 3, 0,
         "Kino \u041A\u0438\u043D\u043E"},
        {"utf16 no mark BE", Utf16(1, u"Kino \u041A\u0438\u043D\u043E", true, false), 3, 0,
         "Kino \u041A\u0438\u043D\u043E"},
        {"utf16 BE", Utf16(2, u"\u5742\u672C\u9F8D\u4E00", true, false), 4, 0,
         "\u5742\u672C\u9F8D\u4E00"},
        {"utf16 BE with a mark", Utf16(2, u"\u00E9t\u00E9", false, true), 4, 0, "\u00E9t\u00E9"},
        {"utf16 LE", Utf16(9, u"\u00C5sa", false, false), 4, 0, "\u00C5sa"},
        {"utf16 emoji pair", Utf16(1, u"\U0001F3A7 mix", false, true), 3, 0, "\U0001F3A7 mix"},
        {"utf8", Utf8Body("\U0001F3A7 \u0416\u0443\u043A \u6771\u4EAC"), 4, 0,
         "\U0001F3A7 \u0416\u0443\u043A \u6771\u4EAC"},
        {"utf8 mark",
         Utf8Body("\xEF\xBB\xBF"
                  "abc"),
         4, 0, "abc"},
        {"v4 values", Utf8Body(std::string("A\0B\0\0", 5)), 4, 0, "A / B"},
        {"v4 utf16 values", Utf16(1, std::u16string(u"A\0\uFEFFB", 4), true, true), 4, 0, "A / B"},
        {"v3 ends at the terminator", B({0, 'A', 0, 'j', 'u', 'n', 'k'}), 3, 0, "A"},
        {"line breaks and tabs", B({0, 'a', 0x0D, 0x0A, 'b', 0x09, 'c'}), 3, 0, "a  b c"},
        {"control", B({0, 'a', 0x07, 'b'}), 3, 8, "a\uFFFDb"},
        {"utf8 broken", Utf8Body("a\xC3(b"), 4, 8, "a\uFFFD(b"},
        {"utf8 cut at the end", Utf8Body("a\xF0\x9F\x8E"), 4, 8, "a\uFFFD"},
        {"utf8 overlong", Utf8Body("\xC0\xAF!"), 4, 8, "\uFFFD\uFFFD!"},
        {"utf8 surrogate", Utf8Body("\xED\xA0\x80x"), 4, 8, "\uFFFDx"},
        {"utf16 lone surrogate",
         Utf16(1,
               u"a\xD83D"
               u"b",
               false, true),
         3, 8, "a\uFFFDb"},
        {"utf16 odd last byte", B({9, 'a', 0, 'b'}), 4, 8, "a\uFFFD"},
        {"utf16 mark only", B({1, 0xFF, 0xFE}), 3, 0, ""},
        {"encoding only", B({1}), 3, 2, ""},
        {"unknown encoding", B({4, 'a'}), 3, 5, ""},
    };
    for (const auto& c : cases) {
        Tid3v2tag tag;
        tag.MajorVersion = static_cast<std::uint8_t>(c.majorVersion);
        tag.Frames.Add("TPE1");
        tag.Frames.Data(1) = c.data;
        std::string text = "stale";
        EXPECT_EQ(tag.GetUnicodeText("TPE1", text), c.code) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    Tid3v2tag tag;
    std::string text;
    EXPECT_EQ(tag.GetUnicodeText("TXXX", text), 3);
    EXPECT_EQ(tag.GetUnicodeText("TPE1", text), 1);
}

// A compressed frame that inflates far beyond its text is read from its start
// and left compressed; and no more than a budget of inflated frames is kept.
TEST(GetText, InflatesOnlyWhatATextNeeds) {
    Tid3v2tag tag;
    // The zeros added by resize end the text right after "120", so a reader can stop there without
    // inflating the rest.
    Bytes bomb = B({0}) + Bytes{'1', '2', '0'};
    bomb.resize(32 * 1024 * 1024, 0); // 32 MiB of which the text is three letters
    for (const char* id : {"TIT2", "TPE1"}) {
        const std::uint32_t i = tag.Frames.Add(id);
        tag.Frames.Data(i) = bomb;
        ASSERT_EQ(tag.Frames.Compress(i, 3), 0);
        tag.Frames.SetFlags(i, 2, kFormatCompression);
    }
    // The packed size is kept to prove that reading leaves the stored bytes alone.
    const std::uint32_t packed = tag.Frames.DataSize(1);
    std::string text;
    EXPECT_EQ(tag.GetText("TIT2", text), 0);
    EXPECT_EQ(text, "120");
    EXPECT_TRUE(tag.Frames.IsCompressed(1));
    EXPECT_EQ(tag.Frames.DataSize(1), packed);
    // Declaring less than it holds makes it no text, as it did when inflated whole.
    tag.Frames.SetDataLength(2, 1000);
    EXPECT_EQ(tag.GetText("TPE1", text), 8);

    // Forty frames of 1 MiB: each is read, the first sixteen stay inflated.
    Tid3v2tag many;
    // There is no terminator, so the whole frame is text and must be inflated. Sixteen such frames
    // come to 1,600 bytes less than 16 MiB; a seventeenth would pass it.
    Bytes large = B({0}) + Bytes{'x'};
    large.resize(1024 * 1024 - 100, 'x');
    for (int n = 0; n < 40; ++n) {
        // Counting from 100 gives T100 to T139, four characters each as a text identifier needs.
        const std::uint32_t i = many.Frames.Add("T" + std::to_string(100 + n));
        many.Frames.Data(i) = large;
        ASSERT_EQ(many.Frames.Compress(i, 1), 0);
    }
    int inflated = 0;
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(many.GetText("T" + std::to_string(100 + n), text), 0);
        EXPECT_EQ(text.size(), large.size() - 1);
        // A frame counts as inflated when GetText has left its data uncompressed. Those past the
        // budget still return their full text.
        inflated += many.Frames.IsCompressed(static_cast<std::uint32_t>(n + 1)) ? 0 : 1;
    }
    EXPECT_EQ(inflated, 16);
}

TEST(SetText, WritesDeletesAndAppends) {
    Tid3v2tag tag;
    // Empty text means deletion, and with no such frame there is nothing to do: the code is 0 and
    // no frame is added.
    EXPECT_EQ(tag.SetText("TBPM", ""), 0);
    EXPECT_EQ(tag.Frames.Count(), 0u);
    EXPECT_EQ(tag.SetText("TIT2", "x"), 0);
    EXPECT_EQ(tag.SetText("TBPM", "120"), 0);
    ASSERT_EQ(tag.Frames.Count(), 2u);
    EXPECT_EQ(tag.Frames.GetID(2), "TBPM");
    EXPECT_EQ(tag.Frames.Data(2), B({0, '1', '2', '0'}));

    // The lookup is exact, but the new frame stores its identifier in capitals, which leaves two
    // TBPM frames in the list.
    EXPECT_EQ(tag.SetText("Tbpm", "99"), 0) << "not found, so appended";
    ASSERT_EQ(tag.Frames.Count(), 3u);
    EXPECT_EQ(tag.Frames.GetID(3), "TBPM");
    EXPECT_EQ(tag.SetText("TBPM", "130"), 0);
    std::string text;
    tag.GetText("TBPM", text);
    EXPECT_EQ(text, "130");
    EXPECT_EQ(tag.Frames.Data(3), B({0, '9', '9'})) << "only the first is changed";

    // 255 reports that a frame was deleted. Only the first TBPM goes, and the second moves from
    // place 3 to 2.
    EXPECT_EQ(tag.SetText("TBPM", ""), 255);
    EXPECT_EQ(tag.Frames.Count(), 2u);
    EXPECT_EQ(tag.Frames.GetID(2), "TBPM");
    EXPECT_EQ(tag.Frames.Data(2), B({0, '9', '9'}));
}

TEST(SetText, RefusedIdentifiersLeaveTheListUnchanged) {
    Tid3v2tag tag;
    // "T-PM" has the right length and first letter but holds a character no identifier may have.
    // The count shows that no empty frame is left behind.
    for (const char* id : {"TXXX", "T-PM", "TBP", "WXXX"}) {
        EXPECT_EQ(tag.SetText(id, "1"), 3) << id;
        EXPECT_EQ(tag.Frames.Count(), 0u) << id;
    }
}

TEST(SetText, ResetsTheStateAndTheOldDataLength) {
    Tid3v2tag tag;
    tag.Frames.Add("TBPM");
    tag.Frames.SetFlags(1, 2, 0x0B);
    // Data flags and data length describe the old bytes. SetText writes plain ones, so both must
    // go back to zero, or the next read would try to undo a state the data is not in.
    tag.Frames.SetDataFlags(1, 2, 0x0B);
    tag.Frames.SetDataLength(1, 999);
    tag.Frames.Data(1) = B({1, 2, 3});
    EXPECT_EQ(tag.SetText("TBPM", "128"), 0);
    EXPECT_EQ(tag.Frames.GetDataFlags(1, 2), 0);
    EXPECT_EQ(tag.Frames.GetFlags(1, 2), 0x0B);
    EXPECT_EQ(tag.Frames.GetDataLength(1), 0u);
    EXPECT_EQ(tag.Frames.Data(1), B({0, '1', '2', '8'}));
}

} // namespace
} // namespace cadmira::id3v2
