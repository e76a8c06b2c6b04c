#pragma once
// The texts of the main window's status bar panels 0-2.

#include <QString>

namespace cadmira::app {

inline QString FilesPanelText(int rows) {
    return QLatin1Char(' ') + QString::number(rows) + QStringLiteral(" file(s)");
}

inline QString SelectedPanelText(int checkedRows) {
    return QLatin1Char(' ') + QString::number(checkedRows) + QStringLiteral(" selected");
}

inline QString AutoScanPanelText(bool autoScan) {
    return autoScan ? QStringLiteral("AutoScan: ON") : QStringLiteral("AutoScan: OFF");
}

} // namespace cadmira::app
