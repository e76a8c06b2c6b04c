/*
 * A horizontal slider without ticks, held at 0 until given a range.
 */
#include "player/track_bar.h"

namespace cadmira::player {

TMyTrackBar::TMyTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
    setRange(0, 0);
}

} // namespace cadmira::player
