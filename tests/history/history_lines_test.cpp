// The history's lines read back as written, and nothing else read as a line.

#include "history/history_lines.h"

#include <gtest/gtest.h>

namespace cadmira::history {
namespace {

TEST(HistoryLines, EveryKindOfLineReadsBackAsWritten) {
    SaveLine save;
    save.run = "mj0q3x2b-2dx-1";
    save.n = 12;
    save.folder = 3;
    // The lone byte E9 is not valid UTF-8 and 01 is a control character, so neither can stand in
    // JSON text as it is.
    save.name = std::string("caf\xE9 \x01.mp3"); // not UTF-8
    save.sinceMs = 1234;
    // This key is odd and above 2^53, so passing through a double would change it. The region hash
    // below also has its top bit set, which no signed 64-bit number can hold.
    save.fileKey = 0x0123456789ABCDEFull;
    save.lengthAfter = 5'234'567;
    save.offset = 0;
    save.regionSize = 4096;
    save.regionHash = 0xFEDCBA9876543210ull;
    save.delta = std::vector<std::uint8_t>{4, 0, 0, 4};
    UndoLine undo;
    undo.run = "u-1";
    undo.n = 1;
    undo.of = save.run;
    undo.save = 12;
    undo.fileKey = 7;
    undo.settled = "replaced";
    const HistoryLine lines[] = {
        RunLine{"mj0q3x2b-2dx-1", 1'797'568'512'123, "Save BPM"},
        FolderLine{"mj0q3x2b-2dx-1", 3, "/home/ann/Music/\xC3\xA9t\xC3\xA9"},
        save,
        undo,
        DoneLine{"u-1", {{1, true, 99, 5}, {2, false, 0, {}}}},
    };
    for (const HistoryLine& line : lines) {
        const std::string text = EncodeHistoryLine(line);
        // The newline that ends the text must be its first, since one inside would split the entry
        // in two for a reader that goes line by line.
        ASSERT_EQ(text.find('\n'), text.size() - 1) << text;
        const auto back = DecodeHistoryLine(text.substr(0, text.size() - 1));
        ASSERT_TRUE(back) << text;
        // Comparing texts works for each kind of line, but a field the encoder dropped would be
        // missing from both, so some of the save's fields are compared directly below.
        EXPECT_EQ(EncodeHistoryLine(*back), text);
    }
    // The newline is left on here, so decoding has to accept a line with it as well as without.
    const auto back = DecodeHistoryLine(EncodeHistoryLine(save));
    ASSERT_TRUE(back);
    const SaveLine& read = std::get<SaveLine>(*back);
    EXPECT_EQ(read.name, save.name);
    EXPECT_EQ(read.fileKey, save.fileKey);
    EXPECT_EQ(read.regionHash, save.regionHash);
    EXPECT_EQ(read.delta, save.delta);
}

TEST(HistoryLines, WhatIsNotAWholeLineOfTheHistoryIsNone) {
    // In a raw string \n stays a backslash and an n, so that entry is well-formed JSON and the
    // break appears only in the decoded value.
    const char* bad[] = {
        "",
        "not json",
        "{}",
        "[1,2]",
        R"({"run":"UPPER","t":"2026-12-18T04:35:12.123Z","a":"Save BPM"})",
        R"({"run":"r","t":"yesterday","a":"Save BPM"})",
        R"({"run":"r","t":"2026-12-18T04:35:12.123Z","a":"line\nbreak"})",
        R"({"r":"r","dir":1,"p":"relative/folder"})",
        R"({"r":"r","dir":-1,"p":"/music"})",
        // A name with a slash reaches outside its folder.
        R"({"r":"r","n":1,"d":1,"f":"../x.mp3","t":0,"k":"AAAAAAAAAAA","s":10,"l":4,"h":"AAAAAAAAAAA","x":null})",
        // A region larger than any the history keeps, or past the file's end.
        R"({"r":"r","n":1,"d":1,"f":"x.mp3","t":0,"k":"AAAAAAAAAAA","s":99999999,"l":99999999,"h":"AAAAAAAAAAA","x":null})",
        R"({"r":"r","n":1,"d":1,"f":"x.mp3","t":0,"k":"AAAAAAAAAAA","s":10,"l":11,"h":"AAAAAAAAAAA","x":null})",
        R"({"r":"r","n":1,"d":1,"f":"x.mp3","t":0,"k":"short","s":10,"l":4,"h":"AAAAAAAAAAA","x":null})",
        R"({"r":"r","n":1,"d":1,"f":"x.mp3","t":0,"k":"AAAAAAAAAAA","s":10,"l":4,"h":"AAAAAAAAAAA","x":"not base64!"})",
        R"({"r":"r","u":1,"of":"s","n":1,"k":"AAAAAAAAAAA","g":"AAAAAAAAAAA","why":"changed"})",
        R"({"r":"r","ok":[[1]]})",
        R"({"r":"r","no":["one"]})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(DecodeHistoryLine(text)) << text;
}

} // namespace
} // namespace cadmira::history
