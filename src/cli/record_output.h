#pragma once
// How the commands print their per-file results: a readable line each (the default),
// one JSON array (--json), one JSON object per line written as each file is done
// (--jsonl), or CSV with a header line (--csv). A command builds each file's record
// once, as a JSON object with its fields in a fixed order; every format is written
// from that record.

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace cadmira::cli {

enum class OutputFormat { Text, Json, JsonLines, Csv };

// Adds --json, --jsonl and --csv (at most one of them) to a command.
void AddOutputOptions(CLI::App& command, OutputFormat& format);

// One field as CSV: quoted (with quotes doubled) when it holds a comma, a quote or a
// line break; null is an empty field, numbers and booleans as JSON writes them.
std::string CsvField(const nlohmann::ordered_json& value);

class RecordWriter {
public:
    using TextLine = std::function<std::string(const nlohmann::ordered_json& record)>;

    // `fields`: the CSV columns, in record order. `textHeader` (may be empty) and
    // `textLine` give the readable format, without their line end. The CSV header
    // or the text header is written at once.
    RecordWriter(OutputFormat format, std::vector<std::string> fields, std::string textHeader,
                 TextLine textLine);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Writes one file's record; every format but --json is flushed at once, so a long
    // run can be followed (and resumed from what it printed).
    void write(const nlohmann::ordered_json& record);
    // Ends the output (the JSON array is written here).
    void finish();
    // True once standard output could not be written (a closed pipe, a full disk).
    [[nodiscard]] bool closed() const { return closed_; }
    // Called once, when standard output is found closed.
    std::function<void()> outputClosed;

private:
    void line(const std::string& text);

    OutputFormat format_;
    std::vector<std::string> fields_;
    TextLine textLine_;
    bool csvToTerminal_ = false;
    nlohmann::ordered_json all_ = nlohmann::ordered_json::array();
    bool closed_ = false;
};

// Hands rows on in list order as soon as each one and all before it are done, so the
// output follows a run that finishes rows in order, phase after phase.
class RowStream {
public:
    explicit RowStream(std::function<void(int row)> emitRow) : emit_(std::move(emitRow)) {}

    void done(int row);
    // Hands on the rows not handed on yet, up to `rowCount`: after a stop only those
    // done, in order; else every one, done or not.
    void finish(int rowCount, bool stopped);

private:
    std::function<void(int row)> emit_;
    std::vector<bool> done_;
    int next_ = 0;
};

} // namespace cadmira::cli
