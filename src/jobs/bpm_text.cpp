/*
 * Turns measured tempos into text for the list, the tag and machine-readable output.
 * FormatWithMask does the number work on scaled integers; BpmCellText adds the "0" fallback, and
 * BpmTagText fixes the locale to C. BpmRecordText and BpmTextToSave choose by the row's state and
 * share BpmTagText, so both give the same text for a measured row.
 */
#include "jobs/bpm_text.h"

#include <cmath>
#include <cstdint>

namespace cadmira::jobs {

namespace {

// Decimals the mask asks for: the digit places after its decimal point.
int MaskDecimals(const QString& mask) {
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    int decimals = 0;
    // Other characters after the point are passed over without ending the count.
    for (qsizetype i = point + 1; i < mask.size(); ++i)
        if (mask[i] == QLatin1Char('#') || mask[i] == QLatin1Char('0'))
            ++decimals;
    return decimals;
}

} // namespace

QString FormatWithMask(double value, const QString& mask, const QLocale& locale) {
    // Infinities and NaN must leave here, as the integer conversion below is undefined for them.
    if (!std::isfinite(value))
        return locale.toString(value);
    if (mask.isEmpty()) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        return plain.toString(value, 'g', 15);
    }
    const int decimals = std::min(MaskDecimals(mask), 9);
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;
    // std::round rounds halves away from zero.
    const double scaled = std::round(std::fabs(value) * scale);
    // Keeps the cast below within the 64-bit range.
    if (scaled >= 9.0e18)
        return locale.toString(value, 'f', decimals);
    // 127.456 with "###.##" scales to 12746, which splits into whole 127 and fraction 46.
    const auto units = static_cast<std::uint64_t>(scaled);
    const auto divisor = static_cast<std::uint64_t>(scale);
    const std::uint64_t whole = units / divisor;
    // The padding keeps inner zeros: 120.05 leaves a remainder of 5, which must become "05", not
    // "5".
    QString fraction = QString::number(units % divisor).rightJustified(decimals, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (decimals == 0)
        fraction.clear();

    QString text;
    if (whole > 0)
        text = QString::number(whole);
    if (!fraction.isEmpty())
        text += locale.decimalPoint() + fraction;
    // A negative value that rounds to nothing stays empty instead of becoming a lone minus sign.
    if (!text.isEmpty() && value < 0)
        text.prepend(locale.negativeSign());
    return text;
}

QString BpmCellText(float value, const QString& mask, const QLocale& locale) {
    if (value == 0.0f)
        return QStringLiteral("0");
    const QString text = FormatWithMask(static_cast<double>(value), mask, locale);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QByteArray BpmTagText(float value, const QString& mask) {
    return BpmCellText(value, mask, QLocale::c()).toLatin1();
}

QByteArray BpmRecordText(const RowBpm& bpm) {
    switch (bpm.state) {
    case BpmState::Measured:
        return BpmTagText(bpm.value, bpm.mask);
    case BpmState::Failed:
        return QByteArrayLiteral("0");
    case BpmState::None:
    case BpmState::Pending:
        break;
    }
    return {};
}

std::optional<QByteArray> BpmTextToSave(const RowSnapshot& row, SaveStatus* why) {
    switch (row.bpm.state) {
    case BpmState::Measured:
        return BpmTagText(row.bpm.value, row.bpm.mask);
    case BpmState::None:
        // An empty cell yields an empty array, which differs from nullopt: the row is still to be
        // written.
        return row.bpmText.toLatin1();
    case BpmState::Pending:
        if (why != nullptr)
            *why = SaveStatus::SkippedNotMeasuredYet;
        return std::nullopt;
    case BpmState::Failed:
        if (why != nullptr)
            *why = SaveStatus::SkippedMeasurementFailed;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace cadmira::jobs
