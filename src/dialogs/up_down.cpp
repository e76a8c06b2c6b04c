/*
 * Steps a whole number within a range and shows it in a line edit. Clicks on the two arrow buttons
 * and the Up and Down keys pressed in the edit both go through step(), which starts from the
 * number the edit shows. It hands the result to setPosition(), which clamps it, rewrites the text
 * and emits positionChanged.
 */
#include "dialogs/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace cadmira::dialogs {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(17, 11);
        layout->addWidget(button);
    }
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    setFixedWidth(17);
}

// A maximum below the minimum narrows the range to the minimum alone. The position is clamped here
// without rewriting the edit or emitting positionChanged.
void UpDown::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
}

void UpDown::setAssociate(QLineEdit* edit) {
    if (edit_ != nullptr) {
        edit_->removeEventFilter(this);
    }
    edit_ = edit;
    if (edit_ != nullptr) {
        edit_->installEventFilter(this);
        setFixedHeight(edit_->sizeHint().height());
    }
}

void UpDown::setPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
    if (edit_ != nullptr) {
        edit_->setText(QString::number(position_));
    }
    emit positionChanged(position_);
}

// With a range of 0 to 100 and 150 in the edit, a step down starts from 100 and gives 99. Text
// that is not a number is passed over for the last position.
void UpDown::step(int steps) {
    int from = position_;
    if (edit_ != nullptr) {
        bool isNumber = false;
        const int shown = edit_->text().toInt(&isNumber);
        if (isNumber) {
            from = std::clamp(shown, minimum_, maximum_);
        }
    }
    setPosition(from + steps);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            // The key ends here, so the edit does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cadmira::dialogs
