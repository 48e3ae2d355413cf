#pragma once

#include <QScrollBar>

namespace nettoria {

// A vertical scroll bar whose top end is its highest number, so that the up arrow raises it.
// `number` runs from `lowest` (bottom) to `highest` (top).
class RisingScrollBar : public QScrollBar {
    Q_OBJECT
public:
    RisingScrollBar(int lowest, int highest, int step, QWidget* parent = nullptr);

    int number() const { return -value(); }
    void setNumber(int number) { setValue(-number); }

signals:
    void numberChanged(int number);
};

} // namespace nettoria
