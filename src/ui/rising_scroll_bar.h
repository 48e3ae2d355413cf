#pragma once

#include <QScrollBar>

namespace nettoria {

// A vertical scroll bar whose top end is its highest number, so that the up arrow raises it.
// It runs over the negated numbers: `number` goes from the lowest of its range (bottom) to
// the highest (top).
class RisingScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit RisingScrollBar(QWidget* parent = nullptr) : QScrollBar(Qt::Vertical, parent) {}

    void setNumberRange(int lowest, int highest) { setRange(-highest, -lowest); }
    int number() const { return -value(); }
    void setNumber(int number) { setValue(-number); }
};

} // namespace nettoria
