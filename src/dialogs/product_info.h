#pragma once
// The program's name, version and the maker's addresses, shown by the about box and the
// main window and used by the links to the maker's pages.

#include "cadmira_version.h"

#include <QString>

namespace cadmira::dialogs {

inline const QString kProgramTitle = QStringLiteral("Orvantis Cadmira");
inline const QString kVersion = QString::fromLatin1(cadmira::kShortVersion);
inline const QString kBuildVersion = QString::fromLatin1(cadmira::kFullVersion);
inline const QString kNotice = QStringLiteral("Copyright \u00A9 2026 Orvantis");
inline const QString kSupportAddress = QStringLiteral("support@orvantis.example");
inline const QString kSiteAddress = QStringLiteral("https://orvantis.example/");

} // namespace cadmira::dialogs
