// A run stopped half-way (Ctrl+C, SIGTERM) prints the files it finished and no others,
// in every format: a file it never reached must not look like a file that failed.

#include "support/mp3_encoder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace cadmira;

// One printed file: its fields as text, null as "".
using Record = std::map<std::string, std::string>;

// std::getline drops an empty last field, so the check after the loop puts it back: "a,b," gives
// "a", "b" and "". Without it a row whose last column is empty would lose that column. Empty text
// gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Strings are taken with get() because dump() would keep their JSON quotes. Numbers and booleans
// go through dump(), so a JSON 0 becomes "0" and the test can compare it the same way as a field
// read from text.
Record FromJson(const nlohmann::json& object) {
    Record record;
    for (const auto& [key, value] : object.items())
        record[key] = value.is_null()     ? ""
                      : value.is_string() ? value.get<std::string>()
                                          : value.dump();
    return record;
}

// The records of an output in `format` ("" for the readable listing).
std::vector<Record> Records(const std::string& out, const std::string& format, bool detect) {
    std::vector<Record> records;
    if (format == "--json") {
        for (const auto& object : nlohmann::json::parse(out))
            records.push_back(FromJson(object));
        return records;
    }
    std::vector<std::string> lines = Split(out, '\n');
    // Output that ends in a newline splits into one empty line too many, which would otherwise
    // reach the JSON parser or become an empty record.
    std::erase(lines, std::string());
    if (format == "--jsonl") {
        for (const std::string& line : lines)
            records.push_back(FromJson(nlohmann::json::parse(line)));
        return records;
    }
    std::vector<std::string> names;
    if (format == "--csv") {
        for (std::string& line : lines)
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
        // The first line names the columns, so fields are found by name whatever their order.
        // at(0) throws when the run printed nothing.
        names = Split(lines.at(0), ',');
    } else if (detect) {
        names = {"bpm", "file"};
        lines.insert(lines.begin(), "");
    } else {
        // BPM, Tag BPM, Artist, Title, Filename, Saved.
        names = {"bpm", "tag_bpm", "artist", "title", "filename", "saved"};
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Split(lines[i], format == "--csv" ? ',' : '\t');
        Record record;
        // Stops at the shorter of the two lists, so a short row only lacks its last keys. A "-"
        // becomes "", the same as a JSON null, which lets one check cover a missing value in all
        // formats.
        for (std::size_t f = 0; f < fields.size() && f < names.size(); ++f)
            record[names[f]] = fields[f] == "-" ? "" : fields[f];
        records.push_back(record);
    }
    return records;
}

// The status is the raw value from waitpid, to be read with WIFSIGNALED and WTERMSIG, not an exit
// code.
struct StoppedRun {
    std::string out;
    int status = 0;
};

// Runs cadmira-cli with `arguments` and stops it with `signal` once `printed` lines are
// out (for --json, which prints at the end: after `wait`), then reads what it prints.
StoppedRun StopHalfWay(const std::vector<std::string>& arguments, int signal, int printed,
                       std::chrono::milliseconds wait) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    // A small pipe: the run cannot print far ahead of what is read.
    ::fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipeEnds[1], STDOUT_FILENO);
    // The child needs no read end. With a copy of its own, the pipe would still count as having a
    // reader after the parent closed its end.
    posix_spawn_file_actions_addclose(&files, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {CADMIRA_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `words`, so that vector must not change until the
    // child is started. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    StoppedRun run;
    EXPECT_EQ(posix_spawn(&child, CADMIRA_CLI, &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipeEnds[1]);
    char buffer[4096];
    // Counts line ends, not reads, since one read can bring several lines or a part of one. A run
    // that ends early gives end of file and leaves the loop instead of hanging. With `printed` 0
    // nothing is read before the signal.
    while (std::count(run.out.begin(), run.out.end(), '\n') < printed) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(wait);
    ::kill(child, signal);
    // Empties the pipe before waitpid: a child blocked on a full pipe could not finish, and both
    // sides would wait for each other. End of file can come only because the parent closed its own
    // write end after the spawn.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}

TEST(StoppedRun, PrintsOnlyTheFilesDoneInEveryFormat) {
    const testsupport::TempDir dir;
    const auto audio = testsupport::encodeMp3(testsupport::clickTrack(120.0, 12.0, 22050, 1));
    constexpr int kFiles = 300;
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        // Starting at 1000 gives each number four digits, "song 1000.mp3" to "song 1299.mp3", so
        // text order is number order. The order check below compares names as text.
        const auto file = dir / "music" / ("song " + std::to_string(1000 + i) + ".mp3");
        std::filesystem::create_directories(file.parent_path());
        testsupport::writeBytes(file, audio);
        list += file.string() + '\n';
    }
    const std::string folder = (dir / "music").string(), listFile = (dir / "list.txt").string();
    testsupport::writeBytes(listFile, std::vector<std::uint8_t>(list.begin(), list.end()));

    struct Case {
        std::vector<std::string> command;
        std::string format;
        int signal;
    };
    // The loop reads these by position: the first word tells scan from detect, and the second
    // tells whether files are saved, so --save has to stay right after scan.
    const std::vector<std::string> scan = {"scan", "--jobs", "1"},
                                   save = {"scan", "--save", "--jobs", "1"},
                                   detect = {"detect", "--jobs", "1", "--files-from", listFile};
    const Case cases[] = {
        {scan, "--jsonl", SIGINT},   {scan, "--csv", SIGINT},     {scan, "", SIGTERM},
        {scan, "--json", SIGINT},    {save, "--jsonl", SIGTERM},  {save, "", SIGINT},
        {save, "--json", SIGINT},    {detect, "--jsonl", SIGINT}, {detect, "", SIGINT},
        {detect, "--json", SIGTERM},
    };
    // The files are written once for all cases, so a later save case can meet files that an
    // earlier one already saved.
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.command;
        if (!c.format.empty())
            arguments.push_back(c.format);
        if (c.command[0] == "scan")
            arguments.push_back(folder);
        std::string shown;
        for (const std::string& argument : arguments)
            shown += argument + ' ';
        SCOPED_TRACE(shown);
        const bool detecting = c.command[0] == "detect";
        // A header counts as a printed line. For --csv and the scan listing the signal is sent
        // after 9 lines, otherwise after 8, so about eight files are out either way.
        const bool header = c.format == "--csv" || (c.format.empty() && !detecting);
        const bool saving = c.command[1] == "--save";
        const StoppedRun run =
            c.format == "--json"
                ? StopHalfWay(arguments, c.signal, 0, std::chrono::milliseconds(1000))
                : StopHalfWay(arguments, c.signal, (header ? 1 : 0) + 8, {});

        // The run has to die from the signal itself; catching it and then exiting with a code of
        // its own fails here.
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
        EXPECT_EQ(WTERMSIG(run.status), c.signal);
        // For --json this also shows that the stopped run closed its array, as parsing a cut-off
        // document throws.
        const std::vector<Record> records = Records(run.out, c.format, detecting);
        // The two bounds keep the case meaningful: with all 300 files printed the run was not cut
        // short, and with none the checks in the loop would pass without looking at anything.
        EXPECT_LT(records.size(), static_cast<std::size_t>(kFiles))
            << "the stop came too late to test anything";
        EXPECT_GT(records.size(), 0u);
        std::string last;
        std::vector<std::string> notDone;
        for (const Record& record : records) {
            const std::string name =
                record.count("file") ? record.at("file") : record.at("filename");
            // Strictly greater catches a repeated name as well as a wrong order. `last` starts
            // empty, so the first name passes.
            EXPECT_GT(name, last) << "out of order or twice";
            last = name;
            // Measured, and with --save saved: a file that was not reached is not printed.
            if (record.at("bpm").empty() || record.at("bpm") == "0" ||
                (saving && record.at("saved") != "0"))
                notDone.push_back(name);
        }
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(notDone.empty())
            << notDone.size() << " printed but not done, such as " << notDone.front();
    }
}

} // namespace
