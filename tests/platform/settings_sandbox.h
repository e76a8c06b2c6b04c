#pragma once
// Points every QSettings of the test at a fresh temporary folder, so tests never read or
// write the user's own settings, and gives raw access to the INI file behind them.

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>

namespace cadmira::testsupport {

class SettingsSandbox {
public:
    SettingsSandbox() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Folder());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Folder());
    }

    [[nodiscard]] QString Folder() const { return QString::fromStdString(dir_.path().string()); }
    // The file of organization "Orvantis", application "Cadmira".
    [[nodiscard]] QString IniPath(const QString& application = QStringLiteral("Cadmira")) const {
        return Folder() + QStringLiteral("/Orvantis/") + application + QStringLiteral(".conf");
    }

    // Replaces the file with `text` (an INI file as a user or another program left it).
    // QSettings keeps files it has read in a cache that it refreshes by size and time, so a
    // test that rewrites a file it has read already uses a new application name.
    void WriteIni(const QByteArray& text,
                  const QString& application = QStringLiteral("Cadmira")) const {
        QDir().mkpath(Folder() + QStringLiteral("/Orvantis"));
        QFile file(IniPath(application));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
    [[nodiscard]] QByteArray ReadIni() const {
        QFile file(IniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    [[nodiscard]] bool IniExists() const { return QFile::exists(IniPath()); }
    // A value as a fresh QSettings reads it back.
    [[nodiscard]] QVariant Value(const QString& name) const {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Orvantis"), QStringLiteral("Cadmira"));
        return settings.value(name);
    }

private:
    TempDir dir_;
};

} // namespace cadmira::testsupport
