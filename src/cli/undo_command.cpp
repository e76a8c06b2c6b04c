// cadmira-cli undo [--list] [--run ID | --since TIME] [--dry-run] [--json|--jsonl|--csv]
// [HISTORY]: the runs of saves in the history, and taking them back.

#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/path_arguments.h"
#include "cli/record_output.h"
#include "cli/text_output.h"
#include "history/history.h"
#include "history/history_file.h"
#include "history/history_time.h"
#include "history/take_back.h"
#include "platform/quit_signals.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <iostream>
#include <optional>
#include <string>

namespace cadmira::cli {

namespace {

// Files taken back at once: each waits mostly for the disk.
constexpr int kUndoSideBySide = 4;

// Filled by the options that AddUndoCommand binds to these fields, and read by RunUndo. An empty
// `run`, `since` or `log` stands for "not given"; there is no separate flag for it.
struct UndoArguments {
    bool list = false;
    std::string run;
    std::string since;
    bool dryRun = false;
    OutputFormat format = OutputFormat::Text;
    std::string log;
};

// Gives the word for the "result" field, which is also the first column of the text line, so
// scripts may depend on the spelling. The switch has no default, which lets the compiler warn when
// a new status gets no word; a value outside the enum falls through to the empty string.
const char* StatusName(history::TakeBackStatus status) {
    switch (status) {
    case history::TakeBackStatus::kRestored:
        return "restored";
    case history::TakeBackStatus::kWouldRestore:
        return "would_restore";
    case history::TakeBackStatus::kNothingToDo:
        return "nothing_to_do";
    case history::TakeBackStatus::kSkipped:
        return "skipped";
    case history::TakeBackStatus::kFailed:
        return "failed";
    }
    return "";
}

// The user's local time, for the readable list only.
std::string LocalTimeText(std::int64_t timeMs) {
    // Whole seconds are enough for a text that ends at the minute; the division drops the rest, so
    // 61999 ms becomes 61 s.
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The pattern gives 16 characters for a four-digit year, plus the terminator, so 32 bytes
    // leave room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The order of the tests matters: nothing left open means "undone", whatever the other counts are.
// With 2 open and 1 taken back the run is "partly undone", and so it is when a take-back has only
// begun; 2 open with neither gives "saved".
const char* StateOf(const history::RunCounts& counts) {
    if (counts.open == 0)
        return "undone";
    return counts.takenBack + counts.begun == 0 ? "saved" : "partly undone";
}

// Writes one record per run that has files and returns 0 even when there are none to list.
int ListRuns(const history::History& history, OutputFormat format) {
    RecordWriter writer(format, {"run", "time", "action", "files", "undone", "to_undo", "state", "next"},
                        {}, [](const nlohmann::ordered_json& r) {
                            // Reads "local_time", which is not among the columns above and which
                            // only the text branch of the loop adds. On a const record, operator[]
                            // needs the key to exist, so each field named here must be set before
                            // write().
                            std::string line = r["run"].get<std::string>() + '\t' +
                                               r["local_time"].get<std::string>() + '\t' +
                                               r["action"].get<std::string>() + '\t' +
                                               std::to_string(r["files"].get<int>()) +
                                               " files\t" + r["state"].get<std::string>();
                            if (r["next"].get<bool>())
                                line += "\t<- undo takes this back next";
                            return line;
                        });
    // The same call picks the run for a plain undo in RunUndo, so the marked line and what the
    // command then does agree.
    const history::RunRecord* next = history.NewestOpenRun();
    // Iterated by reference because "next" is decided by comparing addresses with `next`; a copy
    // of the run would never match.
    for (const history::RunRecord& run : history.runs) {
        const history::RunCounts counts = history.Counts(run);
        if (counts.files == 0)
            continue; // a run whose saves all failed changed nothing
        // ordered_json keeps the order of insertion, so the order of these assignments is the
        // order of the record's keys.
        nlohmann::ordered_json record;
        record["run"] = run.run;
        record["time"] = history::UtcTimeText(run.timeMs);
        record["action"] = history::ActionShown(run.action);
        record["files"] = counts.files;
        record["undone"] = counts.takenBack;
        record["to_undo"] = counts.open;
        record["state"] = StateOf(counts);
        record["next"] = &run == next;
        if (format == OutputFormat::Text) {
            // Local time is for people; every other format keeps the UTC time alone.
            nlohmann::ordered_json shown = record;
            shown["local_time"] = LocalTimeText(run.timeMs);
            writer.write(shown);
        } else {
            writer.write(record);
        }
    }
    writer.finish();
    return 0;
}

// Returns 2 for arguments that cannot be used, 1 when the history cannot be read or a file was
// skipped or failed, and otherwise 0, also when there was nothing to undo. The arguments are
// checked before the history is read, so a bad --since ends with 2 even together with --list.
int RunUndo(const UndoArguments& arguments) {
    if (!arguments.run.empty() && !arguments.since.empty()) {
        std::cerr << "cadmira-cli: undo: --run and --since cannot be given together\n";
        return 2;
    }
    // An optional keeps "no --since" apart from a time whose value is 0, which still selects
    // PlanSince below.
    std::optional<std::int64_t> since;
    if (!arguments.since.empty()) {
        since = history::ParseUserTime(arguments.since);
        if (!since) {
            std::cerr << "cadmira-cli: --since " << ForTerminal(arguments.since)
                      << ": not a time (YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], optionally with Z "
                         "or +HH:MM)\n";
            return 2;
        }
    }
    // Used in messages only. The reader gets `arguments.log` as it is, empty when the default
    // history is meant.
    const std::string logName = arguments.log.empty() ? history::HistoryPath() : arguments.log;
    std::vector<std::string> parts;
    std::string error;
    if (!history::ReadHistoryText(arguments.log, parts, error)) {
        std::cerr << "cadmira-cli: " << ForTerminal(logName) << ": " << ForTerminal(error) << '\n';
        return 1;
    }
    // The variable has the namespace's name. A name in front of :: is looked up among namespaces
    // and types only, so history::PlanRun below still means the namespace.
    history::History history = history::ParseHistory(parts);
    if (history.damagedLines > 0)
        std::cerr << "cadmira-cli: " << ForTerminal(logName) << ": " << history.damagedLines
                  << " line(s) are not lines of the history and were passed over\n";
    // Leaves before a plan is made, so --list takes nothing back whatever else was given.
    if (arguments.list)
        return ListRuns(history, arguments.format);

    // Stays empty when no option chose a run and no run is open; the message further down covers
    // that case.
    history::TakeBackPlan plan;
    if (since) {
        plan = history::PlanSince(history, *since);
    } else if (!arguments.run.empty()) {
        // An unknown ID counts as a wrong argument (2), apart from a known run that has nothing
        // left to undo, which is no error.
        if (history.FindRun(arguments.run) == nullptr) {
            std::cerr << "cadmira-cli: no run " << ForTerminal(arguments.run) << " in "
                      << ForTerminal(logName) << " (undo --list shows them)\n";
            return 2;
        }
        plan = history::PlanRun(history, arguments.run);
    } else if (const history::RunRecord* newest = history.NewestOpenRun()) {
        // Here the command chose the run itself, so it names it before a file is touched. The text
        // goes to stderr and leaves stdout to the records.
        const history::RunCounts counts = history.Counts(*newest);
        std::cerr << "cadmira-cli: " << (arguments.dryRun ? "would undo " : "undoing ")
                  << history::ActionShown(newest->action) << " of "
                  << LocalTimeText(newest->timeMs) << " (run " << newest->run << ", "
                  << counts.open << " file(s))\n";
        plan = history::PlanRun(history, newest->run);
    }
    if (plan.empty())
        std::cerr << "cadmira-cli: nothing to undo in " << ForTerminal(logName) << '\n';

    RecordWriter writer(arguments.format, {"file", "result", "bpm", "reason", "saved", "run"}, {},
                        [](const nlohmann::ordered_json& record) {
                            // The callback below sets "bpm" for each record, as null when there is
                            // none, because this const lookup needs the key. A text line reads
                            // "restored", tab, "128", tab, the path, with "-" for a missing BPM;
                            // reasons go to stderr instead.
                            const auto& bpm = record["bpm"];
                            return record["result"].get<std::string>() + '\t' +
                                   (bpm.is_null() ? std::string("-")
                                                  : ForTerminal(bpm.get<std::string>())) +
                                   '\t' + ForTerminal(record["file"].get<std::string>());
                        });
    platform::InstallQuitSignalHandlers();
    // Must be a named object: it lasts to the end of the function and so covers the whole output,
    // where an unnamed temporary would be gone at once.
    const IgnoreBrokenPipe brokenPipe;
    history::TakeBackChoices choices;
    choices.dryRun = arguments.dryRun;
    choices.sideBySide = kUndoSideBySide;
    // Stops the job for a quit signal and also when the reader of the output has gone. It holds
    // `writer` by reference, which outlives the TakeBack call.
    choices.stop = [&writer] { return platform::CaughtQuitSignal() != 0 || writer.closed(); };
    int status = 0;
    // The callback changes `status` and `writer` without a lock, so it relies on being called for
    // one file at a time, even though several files are worked on side by side.
    history::TakeBack(
        history, plan, choices,
        [&](const history::FilePlan& file, const std::vector<history::TakeBackOutcome>& outcomes) {
            const QString path = PathFromArgument(file.path);
            for (const history::TakeBackOutcome& outcome : outcomes) {
                const bool skipped = outcome.status == history::TakeBackStatus::kSkipped;
                // Both statuses make the command end with 1, and no later success resets it. The
                // other three leave the status alone, so a dry run in which no file is skipped or
                // fails ends with 0.
                if (skipped || outcome.status == history::TakeBackStatus::kFailed) {
                    std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(path)) << ": "
                              << (skipped ? "not undone: " : "could not undo: ")
                              << ForTerminal(outcome.reason) << '\n';
                    status = 1;
                }
                nlohmann::ordered_json record;
                PutPath(record, "file", path);
                record["result"] = StatusName(outcome.status);
                // Tag text is Latin-1 while JSON must be UTF-8: a byte E9 has to become C3 A9, or
                // the JSON library would refuse the string when writing it.
                record["bpm"] =
                    outcome.bpm ? nlohmann::ordered_json(Latin1ToUtf8(*outcome.bpm)) : nullptr;
                record["reason"] =
                    outcome.reason.empty() ? nullptr : nlohmann::ordered_json(outcome.reason);
                // A result value is given for restored and failed files only; the other statuses
                // get null, which cannot be mistaken for a value.
                record["saved"] = outcome.status == history::TakeBackStatus::kRestored ||
                                          outcome.status == history::TakeBackStatus::kFailed
                                      ? nlohmann::ordered_json(outcome.result)
                                      : nullptr;
                // `save` is an index into history.saves, so that list must keep its order from
                // planning until the last outcome is reported.
                record["run"] = history.saves[outcome.save].run;
                writer.write(record);
            }
        });
    writer.finish();
    // Asked after finish(), so a pipe found closed while the output was being completed counts
    // too.
    if (writer.closed())
        brokenPipe.endAsClosedPipe();
    EndIfInterrupted();
    return status;
}

} // namespace

// Only registers the command; RunUndo runs later, while the command line is parsed. `exitCode` is
// held by reference and must therefore outlive the parsing.
void AddUndoCommand(CLI::App& app, int& exitCode) {
    // Shared because the options keep references to these fields after this function has returned.
    // The copy captured by the callback keeps them alive as long as the command exists.
    auto arguments = std::make_shared<UndoArguments>();
    CLI::App* command = app.add_subcommand(
        "undo", "Take back runs of saves from the history of saves, newest first: each file "
                "back byte for byte, when it is provably the file that run wrote");
    command->add_flag("--list", arguments->list,
                      "List the runs of saves in the history, and what is left to undo of each");
    command->add_option("--run", arguments->run,
                        "Take back the run ID (as --list shows it) instead of the newest");
    command->add_option("--since", arguments->since,
                        "Take back every save made from TIME on (YYYY-MM-DD [HH:MM[:SS]], local "
                        "time unless it ends in Z or +HH:MM)");
    command->add_flag("--dry-run", arguments->dryRun,
                      "Report what would be taken back and write nothing");
    AddOutputOptions(*command, arguments->format);
    // A name without dashes makes this a positional argument.
    command->add_option("HISTORY", arguments->log,
                        "The history to read (default: $XDG_STATE_HOME/cadmira/history.jsonl "
                        "and its older part)");
    // A CLI11 callback returns nothing, so the status leaves through `exitCode`.
    command->callback([arguments, &exitCode] { exitCode = RunUndo(*arguments); });
}

} // namespace cadmira::cli
