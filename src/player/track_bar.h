#pragma once
// The player's position bar: a horizontal slider over the stream's bytes, without tick
// marks. A slider of this toolkit has no selection range, so none can ever be drawn on it;
// the class only fixes the bar's look in one place.

#include <QSlider>

namespace cadmira::player {

class TMyTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TMyTrackBar(QWidget* parent = nullptr);
};

} // namespace cadmira::player
