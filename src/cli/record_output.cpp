/*
 * Writes result records as text, JSON, JSON lines or CSV, and puts rows that finish out of order
 * back into input order. Every format but the JSON array goes through line(), which flushes and
 * notices a closed output; the array is gathered in memory and printed by finish(). RowStream
 * knows nothing of formats and only decides when a row is passed to its callback.
 */
#include "cli/record_output.h"

#include "cli/text_output.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace cadmira::cli {

void AddOutputOptions(CLI::App& command, OutputFormat& format) {
    // The returned function keeps a reference to format and a copy of chosen, so format must
    // outlive the parsing.
    auto set = [&format](OutputFormat chosen) {
        return [&format, chosen](std::int64_t count) {
            if (count > 0)
                format = chosen;
        };
    };
    CLI::Option* json = command.add_flag_function("--json", set(OutputFormat::Json),
                                                  "A JSON array of one object per file");
    CLI::Option* lines = command.add_flag_function(
        "--jsonl", set(OutputFormat::JsonLines),
        "One JSON object per line, written as each file is done, in input order");
    CLI::Option* csv = command.add_flag_function("--csv", set(OutputFormat::Csv),
                                                 "CSV with a header line, one row per file");
    // Three exclusions cover each pair of the three flags, so at most one of them can set the
    // format.
    json->excludes(lines)->excludes(csv);
    lines->excludes(csv);
}

std::string CsvField(const nlohmann::ordered_json& value) {
    if (value.is_null())
        return {};
    // Numbers, booleans and nested values are written as their JSON text.
    if (!value.is_string())
        return value.dump();
    const std::string& text = value.get_ref<const std::string&>();
    // Only a comma, a quote or a line break makes quoting necessary. Quotes inside are doubled:
    // a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

RecordWriter::RecordWriter(OutputFormat format, std::vector<std::string> fields,
                           std::string textHeader, TextLine textLine)
    : format_(format), fields_(std::move(fields)), textLine_(std::move(textLine)),
      csvToTerminal_(format == OutputFormat::Csv && isatty(STDOUT_FILENO) == 1) {
    if (format_ == OutputFormat::Csv) {
        std::string text;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            text += (i == 0 ? "" : ",") + CsvField(fields_[i]);
        line(text);
    } else if (format_ == OutputFormat::Text && !textHeader.empty()) {
        line(textHeader);
    }
}

void RecordWriter::line(const std::string& text) {
    // CSV lines end in CR LF, as its standard has them.
    std::cout << text << (format_ == OutputFormat::Csv ? "\r\n" : "\n");
    // Flushing after each line lets a reader see it at once and makes a failed write show here,
    // not many lines later.
    std::cout.flush();
    // closed_ makes sure outputClosed is called once at most, though the stream stays failed for
    // later lines.
    if (!std::cout && !closed_) {
        closed_ = true;
        if (outputClosed)
            outputClosed();
    }
}

void RecordWriter::write(const nlohmann::ordered_json& record) {
    switch (format_) {
    case OutputFormat::Text:
        line(textLine_(record));
        break;
    case OutputFormat::Json:
        all_.push_back(record);
        break;
    case OutputFormat::JsonLines:
        // The -1 keeps the record on one line, and invalid UTF-8 is replaced where dump would
        // otherwise throw.
        line(record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        break;
    case OutputFormat::Csv: {
        std::string text;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const auto value = record.find(fields_[i]);
            // A field the record lacks becomes an empty column, so every row has as many columns
            // as the header.
            std::string field = CsvField(value == record.end() ? nullptr : *value);
            // Data for a file needs no escaping; a terminal must not act on a name.
            if (csvToTerminal_)
                field = ForTerminal(field);
            text += (i == 0 ? "" : ",") + field;
        }
        line(text);
        break;
    }
    }
}

void RecordWriter::finish() {
    // Without any record this still prints an array only if all_ is one, as dump writes the value
    // as it stands.
    if (format_ == OutputFormat::Json)
        std::cout << all_.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
    std::cout.flush();
}

void RowStream::done(int row) {
    // Rows below next_ have already been passed on, so a repeated report does not emit them twice.
    if (row < next_)
        return;
    if (static_cast<std::size_t>(row) >= done_.size())
        done_.resize(static_cast<std::size_t>(row) + 1, false);
    done_[static_cast<std::size_t>(row)] = true;
    // Emits the unbroken run of finished rows from next_ on. With next_ at 0, rows 1 and 2 wait
    // when they finish first; row 0 then releases 0, 1 and 2.
    while (static_cast<std::size_t>(next_) < done_.size() && done_[static_cast<std::size_t>(next_)])
        emit_(next_++);
}

void RowStream::finish(int rowCount, bool stopped) {
    // After a full run each remaining row is emitted, finished or not. After a stop only finished
    // ones are: with rows 0 and 2 of three done, row 0 is already out, 1 is passed over and 2
    // follows.
    for (; next_ < rowCount; ++next_) {
        const auto row = static_cast<std::size_t>(next_);
        if (!stopped || (row < done_.size() && done_[row]))
            emit_(next_);
    }
}

} // namespace cadmira::cli
