/*
 * Converts paths between the bytes of the command line and text that can be shown. Bytes that are
 * not UTF-8 travel inside the QString as lone surrogates, and both output functions find them with
 * IsEscapedByte.
 */
#include "cli/path_arguments.h"

#include "platform/directory_listing.h"

#include <QStringView>
#include <cstdio>

namespace cadmira::cli {

namespace {

// Whether the unit at i is a byte of a non-UTF-8 name, kept as a lone surrogate
// (platform::DecodeFileName), not half of a real character.
bool IsEscapedByte(const QString& path, qsizetype i) {
    // A low surrogate after a high one belongs to a real character: U+1F480 is D83D DC80, and its
    // second unit must not count as a byte.
    const char16_t unit = path[i].unicode();
    return unit >= 0xDC80 && unit <= 0xDCFF && (i == 0 || !path[i - 1].isHighSurrogate());
}

} // namespace

QString PathFromArgument(const std::string& argument) {
    return platform::DecodeFileName(argument);
}

std::string PathForOutput(const QString& path) {
    std::string shown;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!IsEscapedByte(path, i))
            continue;
        // The valid text before the byte is converted as one run, which keeps surrogate pairs
        // together.
        shown += QStringView(path).mid(runStart, i - runStart).toUtf8().toStdString();
        char escape[8];
        // The low eight bits are the original byte: DCE9 is written as \xE9.
        std::snprintf(escape, sizeof escape, "\\x%02X",
                      static_cast<unsigned>(path[i].unicode() & 0xFF));
        shown += escape;
        runStart = i + 1;
    }
    shown += QStringView(path).mid(runStart).toUtf8().toStdString();
    return shown;
}

void PutPath(nlohmann::ordered_json& record, const std::string& key, const QString& path) {
    record[key] = PathForOutput(path);
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (IsEscapedByte(path, i)) {
            // One such byte is enough, as the whole path is encoded at once.
            record[key + "_bytes"] = platform::EncodeFileName(path).toBase64().toStdString();
            return;
        }
    }
}

} // namespace cadmira::cli
