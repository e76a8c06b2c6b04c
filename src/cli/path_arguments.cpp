#include "cli/path_arguments.h"

#include "platform/directory_listing.h"

namespace cadmira::cli {

QString PathFromArgument(const std::string& argument) {
    return platform::DecodeFileName(argument);
}

std::string PathForOutput(const QString& path) {
    // Escaped bytes of a non-UTF-8 name become U+FFFD for display.
    QString shown = path;
    for (QChar& unit : shown)
        if (unit.isLowSurrogate())
            unit = QChar::ReplacementCharacter;
    for (qsizetype i = 0; i + 1 < path.size(); ++i)
        if (path[i].isHighSurrogate() && path[i + 1].isLowSurrogate()) {
            shown[i] = path[i];
            shown[i + 1] = path[i + 1];
        }
    return shown.toStdString();
}

} // namespace cadmira::cli
