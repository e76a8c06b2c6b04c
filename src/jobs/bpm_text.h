#pragma once
// How a measured tempo is shown in the "BPM" cell, what Save BPM writes for it, and what
// the command line prints for it.

#include "jobs/job_types.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <optional>

namespace cadmira::jobs {

// `value` formatted with a digits mask such as "###", "###.#" or "###.##": rounded to
// the mask's decimals (an exact half rounds away from zero), no leading or trailing
// zeros (0.5 gives ".5"), the locale's decimal separator, no thousands separator; a
// value that rounds to zero gives an empty text. An empty mask gives the general
// number format: up to 15 significant digits, no trailing zeros.
QString FormatWithMask(double value, const QString& mask, const QLocale& locale);

// The cell's text for a measured value: "0" for 0 and for a value that formats to
// nothing, else the masked text.
QString BpmCellText(float value, const QString& mask, const QLocale& locale = QLocale());

// The TBPM text for a measured value: the cell's text with the same mask, but always
// with "." as the decimal separator and plain digits, whatever the locale shows in the
// list. A tag is read by other programs in other locales.
QByteArray BpmTagText(float value, const QString& mask);

// A row's tempo as machine-readable output gives it: a measured value as the tag gets it
// (BpmTagText with the row's mask), "0" for a failed measurement (as the cell shows it),
// empty when there is none. Scripts parse it, so it never depends on the locale.
QByteArray BpmRecordText(const RowBpm& bpm);

// What Save BPM writes into the row's TBPM: the measured value as the tag gets it
// (BpmTagText), or the cell's own text when it was never measured. nullopt when the row
// must be left alone: the listing has not measured it yet, or its measurement failed
// (`why` then says which).
std::optional<QByteArray> BpmTextToSave(const RowSnapshot& row, SaveStatus* why = nullptr);

} // namespace cadmira::jobs
