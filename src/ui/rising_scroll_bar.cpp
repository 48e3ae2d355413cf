#include "ui/rising_scroll_bar.h"

namespace nettoria {

// The bar runs over the negated numbers: its minimum (at the top) is the highest number.
RisingScrollBar::RisingScrollBar(int lowest, int highest, int step, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent) {
    setRange(-highest, -lowest);
    setSingleStep(step);
    setPageStep(step);
    connect(this, &QScrollBar::valueChanged, this, [this](int v) { emit numberChanged(-v); });
}

} // namespace nettoria
