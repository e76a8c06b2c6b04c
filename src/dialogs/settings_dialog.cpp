/*
 * Edits an Options object that belongs to the caller. FormShow copies it into the widgets at each
 * show, and btnOKClick is the one place that copies them back, so closing in another way changes
 * nothing. The BPM range passes through showBpmRange, bpmRangeChosen and setBpmBoxes. There a
 * combo box index is also an index into kBpmRangePresets, and the index after the last preset
 * means Custom. A preset limit of 0 stands for the estimator's own limit and is shown as 50 or
 * 220.
 */
#include "dialogs/settings_dialog.h"

#include "dialogs/up_down.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace cadmira::dialogs {

namespace {
// The estimator's own range, shown for the first preset and as the custom range's start.
constexpr int kOwnMinBpm = 50;
constexpr int kOwnMaxBpm = 220;
constexpr int kPresetCount = static_cast<int>(std::size(kBpmRangePresets));
// "Custom" is added to the combo box after the presets, so its index equals their count. It is no
// valid index into kBpmRangePresets and must be tested for before the table is read.
const int kCustomChoice = kPresetCount;

QSpinBox* MakeBpmBox(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(kLowestRangeBpm, kHighestRangeBpm);
    box->setAlignment(Qt::AlignRight);
    return box;
}

// Read-only, so the user changes the number by the arrows and not by typing. QLineEdit cuts a text
// longer than `maxLength`, which FormShow has to allow for.
QLineEdit* MakeReadOnlyEdit(QWidget* parent, const char* name, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setMaxLength(maxLength);
    edit->setFixedWidth(40);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

UpDown* MakeUpDown(QWidget* parent, const char* name, int maximum, QLineEdit* edit) {
    auto* upDown = new UpDown(parent);
    upDown->setObjectName(QString::fromLatin1(name));
    upDown->setRange(0, maximum);
    upDown->setAssociate(edit);
    return upDown;
}
} // namespace

// Keeps a reference to `options`, which must therefore outlive the dialog. The widgets get their
// stored values only in FormShow.
TfrmSettings::TfrmSettings(Options& options, QWidget* parent) : QDialog(parent), options_(options) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Settings"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    chkAutoScan_ = new QCheckBox(tr("Auto scan folders"), this);
    chkAutoScan_->setObjectName(QStringLiteral("chkAutoScan"));
    chkIncludeSubfolders_ = new QCheckBox(tr("Include subfolders"), this);
    chkIncludeSubfolders_->setObjectName(QStringLiteral("chkIncludeSubfolders"));
    chkOnlyMissingBpm_ = new QCheckBox(tr("Only files without a BPM"), this);
    chkOnlyMissingBpm_->setObjectName(QStringLiteral("chkOnlyMissingBpm"));
    chkOnlyMissingBpm_->setToolTip(
        tr("Files whose tag holds a BPM are listed unchecked and are not measured."));
    chkListProblems_ = new QCheckBox(tr("Don't stop for files that fail; list them"), this);
    chkListProblems_->setObjectName(QStringLiteral("chkListProblems"));
    chkListProblems_->setToolTip(
        tr("A file that cannot be loaded or saved is listed under Problems with the reason,\n"
           "and the job goes on without a message box."));

    edtScanFirst_ = MakeReadOnlyEdit(this, "edtScanFirst", 3);
    upDownScanFirst_ = MakeUpDown(this, "TntUpDown1", kMaxScanFirstInDialog, edtScanFirst_);
    edtDigits_ = MakeReadOnlyEdit(this, "TntEdit1", 2);
    upDownDigits_ = MakeUpDown(this, "TntUpDown2", kMaxDigits, edtDigits_);
    // A starting value for the case where FormShow does not recognise the stored mask and leaves
    // the position alone.
    upDownDigits_->setPosition(kMaxDigits);
    edtParallel_ = MakeReadOnlyEdit(this, "edtParallelAnalyses", 2);
    upDownParallel_ = MakeUpDown(this, "udParallelAnalyses", kMaxParallelAnalyses, edtParallel_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    // Puts the edit and its arrows into one cell without spacing, so that they look like a single
    // control between the two labels.
    auto addRow = [this, grid](int row, const QString& before, QLineEdit* edit, UpDown* upDown,
                               const QString& after) {
        grid->addWidget(new QLabel(before, this), row, 0);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(edit);
        pair->addWidget(upDown);
        grid->addLayout(pair, row, 1);
        grid->addWidget(new QLabel(after, this), row, 2);
    };
    addRow(0, tr("Scan first"), edtScanFirst_, upDownScanFirst_, tr("sec"));
    addRow(1, tr("Show"), edtDigits_, upDownDigits_, tr("digits after decimal point"));
    addRow(2, tr("Parallel analyses"), edtParallel_, upDownParallel_, tr("(0 = one per core)"));

    cbBpmRange_ = new QComboBox(this);
    cbBpmRange_->setObjectName(QStringLiteral("cbBpmRange"));
    // The items must be added in table order, since the index of the chosen item is used to read
    // the same table later. A preset with minBpm 0 is labelled with the estimator's own limits.
    for (const BpmRangePreset& preset : kBpmRangePresets) {
        cbBpmRange_->addItem(preset.minBpm == 0
                                 ? tr("%1\u2013%2 (default)").arg(kOwnMinBpm).arg(kOwnMaxBpm)
                                 : tr("%1\u2013%2").arg(preset.minBpm).arg(preset.maxBpm));
    }
    cbBpmRange_->addItem(tr("Custom"));
    cbBpmRange_->setToolTip(tr("Every measured tempo is given within this range. A range one "
                               "octave wide that holds your music\navoids tempi at half or "
                               "twice the beat."));
    auto* rangeLabel = new QLabel(tr("BPM range"), this);
    rangeLabel->setBuddy(cbBpmRange_);
    grid->addWidget(rangeLabel, 3, 0);
    grid->addWidget(cbBpmRange_, 3, 1, 1, 2, Qt::AlignLeft);

    seMinBpm_ = MakeBpmBox(this, "seMinBpm");
    seMaxBpm_ = MakeBpmBox(this, "seMaxBpm");
    auto* custom = new QHBoxLayout;
    custom->addWidget(seMinBpm_);
    custom->addWidget(new QLabel(tr("to"), this));
    custom->addWidget(seMaxBpm_);
    custom->addWidget(new QLabel(tr("BPM"), this));
    custom->addStretch(1);
    grid->addLayout(custom, 4, 1, 1, 2);
    // The minimum stays below the maximum, so the boxes always hold a range.
    connect(seMinBpm_, &QSpinBox::valueChanged, this,
            [this](int value) { seMaxBpm_->setMinimum(value + 1); });
    // The counterpart of the connection above. With 90 and 180 in the boxes, the minimum can rise
    // to 179 at most and the maximum can fall to 91.
    connect(seMaxBpm_, &QSpinBox::valueChanged, this,
            [this](int value) { seMinBpm_->setMaximum(value - 1); });
    // `activated` is emitted for the user's choice only, not when showBpmRange sets the index.
    connect(cbBpmRange_, &QComboBox::activated, this, &TfrmSettings::bpmRangeChosen);
    grid->setColumnStretch(2, 1);

    chkKeepFileLength_ = new QCheckBox(
        tr("When the new tag fits the old one's space, keep the file's length"), this);
    chkKeepFileLength_->setObjectName(QStringLiteral("chkKeepFileLength"));
    chkKeepFileLength_->setToolTip(
        tr("Only the tag's changed bytes are written. Off, each save rounds the file's length "
           "to 4 KiB,\nwhich rewrites the whole file the first time."));
    chkSaveEachMeasured_ = new QCheckBox(tr("Save each file as soon as it is measured"), this);
    chkSaveEachMeasured_->setObjectName(QStringLiteral("chkSaveEachMeasured"));
    chkSaveEachMeasured_->setToolTip(
        tr("For a job over many folders (files dropped from several, or Include subfolders): "
           "each file's BPM is written into its tag as "
           "soon as it is measured,\nso a stop or a crash loses only the files in hand. Detect "
           "BPM and Save BPM are not affected."));

    btnOK_ = new QPushButton(tr("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(tr("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(chkAutoScan_);
    layout->addWidget(chkIncludeSubfolders_);
    layout->addWidget(chkOnlyMissingBpm_);
    layout->addWidget(chkListProblems_);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(chkKeepFileLength_);
    layout->addWidget(chkSaveEachMeasured_);
    layout->addStretch(1);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // The designed size, grown where the desktop's font needs more room.
    setFixedSize(sizeHint().expandedTo(QSize(285, 190)));

    connect(btnOK_, &QPushButton::clicked, this, &TfrmSettings::btnOKClick);
    // Cancel, Esc and the close box close without touching the options.
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSettings::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// The widgets keep what was entered before a Cancel, so filling them again at each show is what
// discards it.
void TfrmSettings::FormShow() {
    setWindowTitle(tr("Settings"));
    chkAutoScan_->setChecked(options_.AutoScan);
    chkIncludeSubfolders_->setChecked(options_.IncludeSubfolders);
    chkOnlyMissingBpm_->setChecked(options_.OnlyMissingBpm);
    chkListProblems_->setChecked(options_.ListProblems);
    // Shown as stored, even outside the arrows' range.
    edtScanFirst_->setMaxLength(
        std::max(3, static_cast<int>(QString::number(options_.ScanFirst).size())));
    // The length limit is raised first because the edit would cut a longer text: a stored 12345
    // needs max(3, 5) = 5 characters and would otherwise show as 123.
    edtScanFirst_->setText(QString::number(options_.ScanFirst));
    // A mask that is none of the three leaves the digits where they were.
    if (const int digits = DigitsOfMask(options_.DigitsMask); digits >= 0) {
        // Moves the arrows only; btnOKClick turns the position back into a mask.
        upDownDigits_->setPosition(digits);
    }
    // Unlike the scan time, a stored number outside the arrows' range is brought into it here, and
    // OK then stores the changed number.
    upDownParallel_->setPosition(
        std::clamp<int>(options_.ParallelAnalyses, 0, kMaxParallelAnalyses));
    showBpmRange();
    chkKeepFileLength_->setChecked(options_.KeepFileLength);
    chkSaveEachMeasured_->setChecked(options_.SaveEachMeasured);
    btnOK_->setFocus();
}

// Finds the item that stands for the stored range. Both limits must equal a preset's; a valid
// range that matches none is shown as Custom.
void TfrmSettings::showBpmRange() {
    const std::int32_t minBpm = options_.MinBpm;
    const std::int32_t maxBpm = options_.MaxBpm;
    int choice = kCustomChoice;
    for (int i = 0; i < kPresetCount; ++i) {
        const BpmRangePreset& preset = kBpmRangePresets[i];
        if (preset.minBpm == minBpm && preset.maxBpm == maxBpm)
            choice = i;
    }
    // Anything else that is no range (the settings never hold one) shows the default.
    if (choice == kCustomChoice && !IsBpmRange(minBpm, maxBpm))
        choice = 0;
    // This does not emit `activated`, so bpmRangeChosen is called directly at the end to set the
    // boxes' state.
    cbBpmRange_->setCurrentIndex(choice);
    // Custom values have to be put in here, because bpmRangeChosen leaves the boxes' numbers alone
    // for Custom.
    if (choice == kCustomChoice)
        setBpmBoxes(minBpm, maxBpm);
    bpmRangeChosen(choice);
}

// Expects minBpm below maxBpm, as the connections between the boxes keep them at least one apart.
void TfrmSettings::setBpmBoxes(int minBpm, int maxBpm) {
    // Widened first, so neither value is clamped by the other's old one.
    seMinBpm_->setRange(kLowestRangeBpm, kHighestRangeBpm);
    seMaxBpm_->setRange(kLowestRangeBpm, kHighestRangeBpm);
    // Going from 60–90 to 100–200, setting 100 pushes the other box up to 101, and setting 200
    // then lets the minimum go up to 199. Without the widening, the first box would still stop at
    // 89.
    seMinBpm_->setValue(minBpm);
    seMaxBpm_->setValue(maxBpm);
}

// For a preset the boxes are disabled but still show its range, which is what a later switch to
// Custom starts from.
void TfrmSettings::bpmRangeChosen(int choice) {
    const bool custom = choice == kCustomChoice;
    seMinBpm_->setEnabled(custom);
    seMaxBpm_->setEnabled(custom);
    if (custom)
        return; // starts from the range shown before
    const BpmRangePreset& preset = kBpmRangePresets[choice];
    // Only the boxes show 50 and 220 in place of 0; btnOKClick stores the preset's own values.
    setBpmBoxes(preset.minBpm == 0 ? kOwnMinBpm : preset.minBpm,
                preset.maxBpm == 0 ? kOwnMaxBpm : preset.maxBpm);
}

// Copies each widget into its option before accept(), so a caller that sees the dialog accepted
// finds the options complete.
void TfrmSettings::btnOKClick() {
    options_.AutoScan = chkAutoScan_->isChecked();
    options_.IncludeSubfolders = chkIncludeSubfolders_->isChecked();
    options_.OnlyMissingBpm = chkOnlyMissingBpm_->isChecked();
    options_.ListProblems = chkListProblems_->isChecked();
    bool isNumber = false;
    // Read from the edit and not from the arrows, so a stored value beyond their range survives OK
    // when it was not changed. A text that is no number gives the fallback.
    const int scanFirst = edtScanFirst_->text().toInt(&isNumber);
    options_.ScanFirst = isNumber ? scanFirst : kFallbackScanFirst;
    options_.DigitsMask = DigitsMaskFor(upDownDigits_->position());
    options_.ParallelAnalyses = upDownParallel_->position();
    options_.KeepFileLength = chkKeepFileLength_->isChecked();
    options_.SaveEachMeasured = chkSaveEachMeasured_->isChecked();
    // A preset is stored from the table and not from the boxes; otherwise a limit of 0 would be
    // saved as the 50 or 220 shown for it, and would no longer match its preset at the next show.
    if (const int choice = cbBpmRange_->currentIndex(); choice == kCustomChoice) {
        options_.MinBpm = seMinBpm_->value();
        options_.MaxBpm = seMaxBpm_->value();
    } else {
        // The combo box gives -1 when nothing is selected; max(-1, 0) turns that into the first
        // preset instead of an index before the table.
        options_.MinBpm = kBpmRangePresets[std::max(choice, 0)].minBpm;
        options_.MaxBpm = kBpmRangePresets[std::max(choice, 0)].maxBpm;
    }
    accept();
}

} // namespace cadmira::dialogs
