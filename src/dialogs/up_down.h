#pragma once
// A pair of arrow buttons that steps a whole number within a range and writes it into the
// edit it is attached to. The edit itself is read-only: the value changes only through the
// arrows, clicked with the mouse or pressed as Up/Down keys in the edit. There is no
// wrapping at the ends.
//
// The edit may be given a value outside the range from elsewhere (a stored setting); it is
// shown as it is, and the first step starts from the nearest end of the range.

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace cadmira::dialogs {

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    // Attaches the edit: the position is written into it, and its arrow keys step.
    void setAssociate(QLineEdit* edit);

    [[nodiscard]] int position() const { return position_; }
    // Clamps into the range and writes the position into the edit.
    void setPosition(int position);
    // One step up (+1) or down (-1) from the value the edit shows.
    void step(int steps);

    [[nodiscard]] QToolButton* upButton() const { return up_; }
    [[nodiscard]] QToolButton* downButton() const { return down_; }

signals:
    void positionChanged(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QLineEdit* edit_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace cadmira::dialogs
