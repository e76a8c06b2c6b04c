#pragma once
// A label that looks and acts like a link: link colour, hand cursor, underlined while the
// mouse is over it, and a click signal.

#include <QLabel>

namespace cadmira::dialogs {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setUnderline(bool on);
};

} // namespace cadmira::dialogs
