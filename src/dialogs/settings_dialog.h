#pragma once
// The settings dialog: edits the options in memory (they reach the settings store
// when the main window closes).
//
// How the main window uses it: create it once, hidden, over the window's options
//     settings_ = new dialogs::TfrmSettings(options_, this);
// and for actSettings (F12, tool bar, Edit menu)
//     settings_->exec();
//     UpdateStatusBar(); // whatever the result
// Each show loads the controls from the options; OK stores them back, Cancel and Esc
// leave the options as they were. The options are written on the UI thread; a running
// job sees the change from its next file on.

#include "platform/options.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace cadmira::dialogs {

class UpDown;

// The BPM ranges offered by name; the first, 0 to 0, is the estimator's own (50 to 220).
struct BpmRangePreset {
    std::int32_t minBpm;
    std::int32_t maxBpm;
};
inline constexpr BpmRangePreset kBpmRangePresets[] = {
    {0, 0}, {60, 120}, {70, 140}, {85, 170}, {100, 200},
};

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    // A scan length that is not a number reads as this.
    static constexpr std::int32_t kFallbackScanFirst = 30;
    // The most files the user can have measured side by side.

    explicit TfrmSettings(Options& options, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void btnOKClick();
    void showBpmRange();
    // The custom range's boxes follow the choice; only "Custom" lets the user edit them.
    void bpmRangeChosen(int choice);
    void setBpmBoxes(int minBpm, int maxBpm);

    Options& options_;
    QCheckBox* chkAutoScan_ = nullptr;
    QCheckBox* chkListProblems_ = nullptr;
    QCheckBox* chkIncludeSubfolders_ = nullptr;
    QCheckBox* chkOnlyMissingBpm_ = nullptr;
    QLineEdit* edtScanFirst_ = nullptr;
    UpDown* upDownScanFirst_ = nullptr;
    QLineEdit* edtDigits_ = nullptr;
    UpDown* upDownDigits_ = nullptr;
    QLineEdit* edtParallel_ = nullptr;
    UpDown* upDownParallel_ = nullptr;
    QComboBox* cbBpmRange_ = nullptr;
    QSpinBox* seMinBpm_ = nullptr;
    QSpinBox* seMaxBpm_ = nullptr;
    QCheckBox* chkKeepFileLength_ = nullptr;
    QCheckBox* chkSaveEachMeasured_ = nullptr;
    QPushButton* btnOK_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

} // namespace cadmira::dialogs
