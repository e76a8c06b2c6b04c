// cadmira-cli tags [--json] FILE...: what the tag library reads from each file.

#include "cli/commands.h"
#include "cli/path_arguments.h"
#include "cli/text_output.h"
#include "id3v2/result_text.h"
#include "id3v2/tag.h"
#include "jobs/row_tag.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace cadmira::cli {

namespace {

using nlohmann::ordered_json;

// A file without a tag, or an empty one, is an answer, not a failure.
bool IsFailure(id3v2::TagResult result) {
    // Bits outside kErrorMask are dropped first, so a note carried there neither makes a failure
    // nor hides the two codes excused below.
    const id3v2::TagResult error = result & id3v2::kErrorMask;
    return error != 0 && error != id3v2::kErrorNoTag && error != id3v2::kErrorOffsetOutsideFile;
}

// What GetText gives for frame `i` itself. GetText finds a frame by its identifier, so in
// a tag that holds two frames of one kind it would answer for the first one both times;
// a tag holding a copy of this frame alone answers for it.
id3v2::TextResult TextOfFrame(const id3v2::TFrameIndex& frames, std::uint32_t i,
                              std::string& text) {
    id3v2::Tid3v2tag alone;
    alone.Frames.Add("TXXX"); // a place for the copy, which brings its own identifier
    // Frames count from 1, so Record(1) is the place just added, and the lookup below must use the
    // copied frame's identifier, not TXXX.
    alone.Frames.Record(1) = frames.Record(i);
    return alone.GetText(frames.GetID(i), text);
}

// Builds the one record that both output forms are made from. A failed load does not end it early:
// the result is stored unmasked, with its warning bits, and each key is still written, so readers
// of the record need not test for missing ones.
ordered_json DescribeFile(const std::string& path) {
    id3v2::Tid3v2tag tag;
    const id3v2::TagResult result = tag.LoadFromFile(path, 0);
    ordered_json out;
    PutPath(out, "file", PathFromArgument(path));
    out["result"] = result;
    out["major_version"] = tag.MajorVersion;
    out["revision"] = tag.Revision;
    out["header_flags"] = tag.HeaderFlags;
    out["ext_flags"] = tag.ExtFlags;
    out["tag_size"] = tag.TagSize;
    out["ext_header_size"] = tag.ExtHeaderSize;
    out["padding_size"] = tag.PaddingSize;
    out["crc32"] = tag.Crc32;
    out["restrictions"] = tag.Restrictions;
    ordered_json frames = ordered_json::array();
    // Sizes and flags are taken before any text is decoded: decoding may
    // decompress or restore a frame's data in memory.
    for (std::uint32_t i = 1; i <= tag.Frames.Count(); ++i) {
        ordered_json frame;
        frame["id"] = tag.Frames.GetID(i);
        frame["data_size"] = tag.Frames.DataSize(i);
        frame["status_flags"] = tag.Frames.GetFlags(i, 1);
        frame["format_flags"] = tag.Frames.GetFlags(i, 2);
        frame["data_flags"] = tag.Frames.GetDataFlags(i, 2);
        frame["data_length"] = tag.Frames.GetDataLength(i);
        frames.push_back(std::move(frame));
    }
    // Frames count from 1 but the JSON array from 0, so frame 3 is completed in frames[2]. This
    // relies on the first loop having pushed one object for each frame, in the same order.
    for (std::uint32_t i = 1; i <= tag.Frames.Count(); ++i) {
        if (!id3v2::IsTextFrameId(tag.Frames.GetID(i))) {
            // Null, not an empty string, marks a frame that is not text; PrintReadable tests for
            // it to leave the text part out.
            frames[i - 1]["text"] = nullptr;
            frames[i - 1]["text_code"] = nullptr;
            continue;
        }
        std::string text;
        const id3v2::TextResult code = TextOfFrame(tag.Frames, i, text);
        // JSON strings must be UTF-8, so the Latin-1 text is converted before it is stored.
        frames[i - 1]["text"] = Latin1ToUtf8(text);
        frames[i - 1]["text_code"] = code;
    }
    out["frames"] = std::move(frames);
    // The file is read a second time here, through the row reader of the jobs, so these three
    // values are that reader's answer and are not picked from the frames above.
    const jobs::RowTagFields row = jobs::ReadRowTag(path);
    out["bpm"] = row.bpm;
    out["artist"] = row.artist;
    out["title"] = row.title;
    return out;
}

// Two digits fit a flag byte: 128 is shown as 0x80.
std::string Flags(const ordered_json& value) {
    return Hex(value.get<unsigned>(), 2);
}

// Reads back the keys DescribeFile wrote. The record is const, and indexing a const JSON object
// with a missing key is undefined, so a key renamed or dropped there must be changed here too.
void PrintReadable(const ordered_json& file) {
    std::cout << ForTerminal(file["file"].get<std::string>()) << '\n';
    const auto result = file["result"].get<id3v2::TagResult>();
    std::cout << "  result " << Hex(result, 4);
    // Only the header details depend on success; the frames and the BPM line below are printed
    // after a failed load as well.
    if (!id3v2::Succeeded(result)) {
        std::cout << " (" << id3v2::DescribeTagError(result) << ")\n";
    } else {
        std::cout << ", ID3v2." << file["major_version"].get<int>() << '.'
                  << file["revision"].get<int>() << ", tag size " << file["tag_size"]
                  << ", padding " << file["padding_size"] << ", header flags "
                  << Flags(file["header_flags"]) << ", extended flags " << Flags(file["ext_flags"])
                  << ", extended header " << file["ext_header_size"] << ", CRC-32 "
                  << Hex(file["crc32"].get<unsigned>(), 8) << ", restrictions "
                  << Flags(file["restrictions"]) << '\n';
    }
    for (const auto& frame : file["frames"]) {
        // Streaming a JSON string would print it with its quotes, hence get for the identifier;
        // numbers such as data_size can be streamed as they are.
        std::cout << "  " << frame["id"].get<std::string>() << "  " << frame["data_size"]
                  << " bytes, status " << Flags(frame["status_flags"]) << ", format "
                  << Flags(frame["format_flags"]) << ", data " << Flags(frame["data_flags"])
                  << ", length " << frame["data_length"];
        if (!frame["text"].is_null())
            std::cout << ", text \"" << ForTerminal(frame["text"].get<std::string>()) << "\" (code "
                      << frame["text_code"] << ')';
        std::cout << '\n';
    }
    std::cout << "  BPM: " << ForTerminal(file["bpm"].get<std::string>())
              << "  Artist: " << ForTerminal(file["artist"].get<std::string>())
              << "  Title: " << ForTerminal(file["title"].get<std::string>()) << '\n';
}

} // namespace

// The callback runs during parsing, after this function has returned, so the flag and the file
// list live in shared pointers that it holds. It keeps only a reference to exitCode, which must
// outlive the parsing. A failure sets it to 1 and the remaining files are still handled; nothing
// here sets it back to 0.
void AddTagsCommand(CLI::App& app, int& exitCode) {
    auto* command = app.add_subcommand(
        "tags", "Show what the tag library reads from each file (fresh load at offset 0)");
    auto json = std::make_shared<bool>(false);
    auto files = std::make_shared<std::vector<std::string>>();
    command->add_flag("--json", *json, "Print a JSON array");
    command->add_option("FILE", *files, "MP3 files")->required();
    command->callback([json, files, &exitCode] {
        ordered_json all = ordered_json::array();
        for (const std::string& path : *files) {
            ordered_json file = DescribeFile(path);
            // Taken out before the record is moved into the array below, after which `file` must
            // not be read.
            const auto result = file["result"].get<id3v2::TagResult>();
            if (IsFailure(result)) {
                std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(PathFromArgument(path)))
                          << ": " << id3v2::DescribeTagError(result) << '\n';
                exitCode = 1;
            }
            // Tested apart from the failure above, because the note is a separate bit of the
            // result: a file can get both messages, or this one alone.
            if (const std::string note = JournalSetAsideNote(result); !note.empty())
                std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(PathFromArgument(path)))
                          << ": " << note << '\n';
            if (*json)
                all.push_back(std::move(file));
            else
                PrintReadable(file);
        }
        // The array is printed once, after the last file, while the readable form appears file by
        // file. With the replace handler, bytes that are not valid UTF-8, as a path may hold, come
        // out as U+FFFD; the default handler would throw and lose the whole output.
        if (*json)
            std::cout << all.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
    });
}

} // namespace cadmira::cli
