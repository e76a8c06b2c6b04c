/*
 * Words audio error codes for display; MeasureFailureText adds whether loading or measuring failed
 * and the number itself, so codes that share the general text can still be told apart.
 */
#include "jobs/failure_texts.h"

namespace cadmira::jobs {

QString DescribeAudioError(int code) {
    switch (code) {
    case audio::kErrorFileOpen:
        return QStringLiteral("the file cannot be opened or read");
    case audio::kErrorFileFormat:
        return QStringLiteral("not MP3 audio or a module");
    case audio::kErrorMemory:
        return QStringLiteral("out of memory");
    default:
        return QStringLiteral("the audio layer failed");
    }
}

QString MeasureFailureText(const TempoOutcome& outcome) {
    const QString what = outcome.loaded ? QStringLiteral("Could not be measured")
                                        : QStringLiteral("Could not be loaded");
    // The first arg call fills %1 and %2 together, leaving %3 for the number.
    return QStringLiteral("%1: %2 (audio error code %3)")
        .arg(what, DescribeAudioError(outcome.error))
        .arg(outcome.error);
}

} // namespace cadmira::jobs
