// cadmira-cli undo [--since TIME] [--dry-run] [--json|--jsonl|--csv] [LOG]: puts back the
// TBPM that saves replaced, from the undo log.

#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/path_arguments.h"
#include "cli/record_output.h"
#include "cli/text_output.h"
#include "jobs/save_log.h"
#include "jobs/undo_saves.h"
#include "platform/quit_signals.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace cadmira::cli {

namespace {

struct UndoArguments {
    std::string since;
    bool dryRun = false;
    OutputFormat format = OutputFormat::Text;
    std::string log;
};

const char* StatusName(jobs::UndoStatus status) {
    switch (status) {
    case jobs::UndoStatus::Restored:
        return "restored";
    case jobs::UndoStatus::WouldRestore:
        return "would_restore";
    case jobs::UndoStatus::Skipped:
        return "skipped";
    case jobs::UndoStatus::Failed:
        return "failed";
    }
    return "";
}

int RunUndo(const UndoArguments& arguments) {
    std::optional<std::int64_t> since;
    if (!arguments.since.empty()) {
        since = jobs::ParseUserTime(arguments.since);
        if (!since) {
            std::cerr << "cadmira-cli: --since " << ForTerminal(arguments.since)
                      << ": not a time (YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], optionally with Z "
                         "or +HH:MM)\n";
            return 2;
        }
    }
    std::string error;
    const std::string logName = arguments.log.empty() ? jobs::SaveLogPath() : arguments.log;
    const std::vector<jobs::SaveLogEntry> log = jobs::ReadSaveLog(arguments.log, &error);
    if (!error.empty()) {
        std::cerr << "cadmira-cli: " << ForTerminal(logName) << ": " << error << '\n';
        return 1;
    }
    const std::vector<jobs::SaveLogEntry> saves = jobs::SavesToUndo(log, since);
    if (saves.empty())
        std::cerr << "cadmira-cli: nothing to undo in " << ForTerminal(logName) << '\n';

    RecordWriter writer(arguments.format, {"file", "result", "bpm", "reason", "saved"}, {},
                        [](const nlohmann::ordered_json& record) {
                            const auto& bpm = record["bpm"];
                            return record["result"].get<std::string>() + '\t' +
                                   (bpm.is_null() ? std::string("-")
                                                  : ForTerminal(bpm.get<std::string>())) +
                                   '\t' + ForTerminal(record["file"].get<std::string>());
                        });
    platform::InstallQuitSignalHandlers();
    const IgnoreBrokenPipe brokenPipe;
    jobs::UndoChoices choices;
    choices.dryRun = arguments.dryRun;
    choices.run = jobs::NewSaveRun();
    int status = 0;
    for (const jobs::SaveLogEntry& entry : saves) {
        if (platform::CaughtQuitSignal() != 0 || writer.closed())
            break;
        const jobs::UndoOutcome outcome = jobs::UndoSave(entry, choices);
        const QString path = PathFromArgument(entry.path);
        if (outcome.status == jobs::UndoStatus::Skipped ||
            outcome.status == jobs::UndoStatus::Failed) {
            std::cerr << "cadmira-cli: " << ForTerminal(PathForOutput(path)) << ": "
                      << (outcome.status == jobs::UndoStatus::Skipped ? "not undone: "
                                                                      : "could not undo: ")
                      << ForTerminal(outcome.reason) << '\n';
            status = 1;
        }
        nlohmann::ordered_json record;
        PutPath(record, "file", path);
        record["result"] = StatusName(outcome.status);
        record["bpm"] =
            entry.before ? nlohmann::ordered_json(Latin1ToUtf8(*entry.before)) : nullptr;
        record["reason"] =
            outcome.reason.empty() ? nullptr : nlohmann::ordered_json(outcome.reason);
        record["saved"] = outcome.status == jobs::UndoStatus::Restored ||
                                  outcome.status == jobs::UndoStatus::Failed
                              ? nlohmann::ordered_json(outcome.result)
                              : nullptr;
        writer.write(record);
    }
    writer.finish();
    if (writer.closed())
        brokenPipe.endAsClosedPipe();
    EndIfInterrupted();
    return status;
}

} // namespace

void AddUndoCommand(CLI::App& app, int& exitCode) {
    auto arguments = std::make_shared<UndoArguments>();
    CLI::App* command = app.add_subcommand(
        "undo", "Put back the BPM that saves replaced: by default those of the last run that "
                "saved, from the log of saves");
    command->add_option("--since", arguments->since,
                        "Undo every save made from TIME on (YYYY-MM-DD [HH:MM[:SS]], local "
                        "time unless it ends in Z or +HH:MM)");
    command->add_flag("--dry-run", arguments->dryRun,
                      "Report what would be put back and write nothing");
    AddOutputOptions(*command, arguments->format);
    command->add_option("LOG", arguments->log,
                        "The log to read (default: $XDG_STATE_HOME/cadmira/saves.jsonl and "
                        "its older part)");
    command->callback([arguments, &exitCode] { exitCode = RunUndo(*arguments); });
}

} // namespace cadmira::cli
